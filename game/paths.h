// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <cstdint>

namespace paths {

// The directory part of an executable's path: everything before its last '/'. That separator
// stays where it is the root or follows another separator ("/lepetaika" gives "/").
QString directoryOf(const QString &executablePath);

// The voice of letter `number`: chars/char<number>.wav in `baseDir`, joined as it stands (at the
// root that gives "//chars/…", which the system reads like "/chars/…").
QString soundFileOf(const QString &baseDir, uint8_t number);

} // namespace paths
