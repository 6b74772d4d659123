// SPDX-License-Identifier: GPL-3.0-or-later
#include "paths.h"

namespace paths {

QString directoryOf(const QString &executablePath)
{
    const qsizetype last = executablePath.lastIndexOf(u'/');
    if (last < 0)
        return {};
    if (last == 0 || executablePath.at(last - 1) == u'/')
        return executablePath.left(last + 1);
    return executablePath.left(last);
}

QString soundFileOf(const QString &baseDir, uint8_t number)
{
    return baseDir + QStringLiteral("/chars/char") + QString::number(number)
        + QStringLiteral(".wav");
}

} // namespace paths
