// SPDX-License-Identifier: GPL-3.0-or-later
#include "paths.h"

namespace paths {

namespace {
QChar separatorOf(Style style)
{
    return style == Style::Windows ? u'\\' : u'/';
}
} // namespace

QString directoryOf(const QString &executablePath, Style style)
{
    const QChar separator = separatorOf(style);
    const qsizetype last = executablePath.lastIndexOf(separator);
    if (last < 0)
        return {};
    const bool keepsSeparator = last == 0 || executablePath.at(last - 1) == separator
        || (style == Style::Windows && executablePath.at(last - 1) == u':');
    return executablePath.left(keepsSeparator ? last + 1 : last);
}

QString soundFileOf(const QString &baseDir, uint8_t number, Style style)
{
    const QChar separator = separatorOf(style);
    return baseDir + separator + QStringLiteral("chars") + separator + QStringLiteral("char")
        + QString::number(number) + QStringLiteral(".wav");
}

} // namespace paths
