// SPDX-License-Identifier: GPL-3.0-or-later
#include "game/paths.h"

namespace Lepetaika {

namespace Paths {

namespace {
// Cuts and joins paths as plain bytes, with the separator that the given style calls for, so
// either style can be worked out on any system.
char separatorOf(Style style)
{
    return style == Style::Windows ? '\\' : '/';
}
} // namespace

QByteArray directoryOf(const QByteArray &executablePath, Style style)
{
    const char separator = separatorOf(style);
    const qsizetype last = executablePath.lastIndexOf(separator);
    if (last < 0)
        return {};
    // Testing for 0 first keeps at(last - 1) in range. "/opt/game/lepetaika" has its last
    // separator at 9 and gives "/opt/game".
    const bool keepsSeparator = last == 0 || executablePath.at(last - 1) == separator
        || (style == Style::Windows && executablePath.at(last - 1) == ':');
    return executablePath.left(keepsSeparator ? last + 1 : last);
}

QByteArray soundFileOf(const QByteArray &baseDir, uint8_t number, Style style)
{
    const char separator = separatorOf(style);
    return baseDir + separator + "chars" + separator + "char" + QByteArray::number(number) + ".wav";
}

} // namespace Paths

} // namespace Lepetaika
