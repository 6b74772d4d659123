// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

namespace Lepetaika {

// What differs between the systems the game runs on, beyond sound and file access.
namespace System {

// The running executable's full path in the system's own form: the file system's bytes, on
// Windows its UTF-16 name in UTF-8, with backslashes.
QByteArray executablePath();

// A path's bytes as text to show, and text as a path's bytes: the locale's encoding on POSIX
// systems, UTF-8 on Windows.
QString decodePath(const QByteArray &path);
QByteArray encodePath(const QString &path);

// Makes sure the fonts that the window's form names can be drawn: where the system lacks
// "Times New Roman", the Liberation Serif shipped beside the game stands in for it.
void provideGameFonts();

// Sends Qt's messages (the cycle log among them) to standard error where that leads somewhere:
// a Windows program without a console would otherwise give them to a debugger alone.
void routeMessagesToStandardError();

// What main() returns once the game's window and its sound are gone. On Windows the process ends
// right there, without the DLLs' own clean-up at exit: the sound DLLs (and Wine's sound drivers)
// wait in it forever for a sound server that answers nobody, and the game has nothing left to
// save. Elsewhere it returns `status`.
int endProcess(int status);

} // namespace System

} // namespace Lepetaika
