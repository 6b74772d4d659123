// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace errortext {

// The text of an error report: the message, with a full stop added when it ends in a letter,
// a digit or any character above '.', but not after '.', a space or punctuation up to '-'.
QString withFullStop(const QString &message);

} // namespace errortext
