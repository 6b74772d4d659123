// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <cstdint>

namespace paths {

// How the system writes a path: '/' alone, or '\' with drive letters.
enum class Style { Posix, Windows };
#ifdef Q_OS_WIN
inline constexpr Style nativeStyle = Style::Windows;
#else
inline constexpr Style nativeStyle = Style::Posix;
#endif

// The directory part of an executable's path: everything before its last separator. That
// separator stays where it is the root, follows another separator or, on Windows, a drive's
// colon ("/lepetaika" gives "/", "C:\lepetaika.exe" gives "C:\").
QString directoryOf(const QString &executablePath, Style style = nativeStyle);

// The voice of letter `number`: chars<sep>char<number>.wav in `baseDir`, joined as it stands (at
// the root that gives "//chars/…" or "C:\\chars\…", which the system reads like one separator).
QString soundFileOf(const QString &baseDir, uint8_t number, Style style = nativeStyle);

} // namespace paths
