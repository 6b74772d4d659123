// SPDX-License-Identifier: GPL-3.0-or-later
#include "errortext.h"

namespace errortext {

QString withFullStop(const QString &message)
{
    // The empty test must come first: back() needs a character, and empty text returns unchanged.
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + u'.';
    return message;
}

} // namespace errortext
