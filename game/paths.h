// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

#include <cstdint>

// Paths are the file system's bytes, whatever their encoding: they are decoded only to be shown.
namespace paths {

// The directory part of an executable's path: everything before its last '/'. That separator
// stays where it is the root or follows another separator ("/lepetaika" gives "/").
QByteArray directoryOf(const QByteArray &executablePath);

// The voice of letter `number`: chars/char<number>.wav in `baseDir`, joined as it stands (at the
// root that gives "//chars/…", which the system reads like "/chars/…").
QByteArray soundFileOf(const QByteArray &baseDir, uint8_t number);

} // namespace paths
