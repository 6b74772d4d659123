// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

#include <cstdint>

namespace Lepetaika {

// Paths are the file system's bytes, whatever their encoding: they are decoded only to be shown.
// On Windows they are UTF-8, turned back into UTF-16 only where the system is called.
namespace Paths {

// How the system writes a path: '/' alone, or '\' with drive letters.
enum class Style : std::uint8_t { Posix, Windows };
#ifdef Q_OS_WIN
inline constexpr Style nativeStyle = Style::Windows;
#else
inline constexpr Style nativeStyle = Style::Posix;
#endif

// The directory part of an executable's path: everything before its last separator. That
// separator stays where it is the root, follows another separator or, on Windows, a drive's
// colon ("/lepetaika" gives "/", "C:\lepetaika.exe" gives "C:\").
QByteArray directoryOf(const QByteArray &executablePath, Style style = nativeStyle);

// The voice of letter `number`: chars<sep>char<number>.wav in `baseDir`, joined as it stands (at
// the root that gives "//chars/…" or "C:\\chars\…", which the system reads like one separator).
QByteArray soundFileOf(const QByteArray &baseDir, uint8_t number, Style style = nativeStyle);

} // namespace Paths

} // namespace Lepetaika
