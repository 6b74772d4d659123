// SPDX-License-Identifier: GPL-3.0-or-later
#include "paths.h"

namespace paths {

// Cuts and joins paths as raw bytes, without touching the disk.
QByteArray directoryOf(const QByteArray &executablePath)
{
    const qsizetype last = executablePath.lastIndexOf('/');
    if (last < 0)
        return {};
    // "a//b" has last = 2 and keeps "a//"; "/a/b" gives "/a".
    if (last == 0 || executablePath.at(last - 1) == '/')
        return executablePath.left(last + 1);
    return executablePath.left(last);
}

QByteArray soundFileOf(const QByteArray &baseDir, uint8_t number)
{
    return baseDir + "/chars/char" + QByteArray::number(number) + ".wav";
}

} // namespace paths
