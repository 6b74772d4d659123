// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace errortext {

// The text of an error report: the message, with a full stop added when it ends in a letter,
// a digit or any character above '.', but not after '.', a space or punctuation up to '-'.
QString withFullStop(const QString &message);

// The C library's text for an errno value, in the language of the user's locale (Qt's own
// qt_error_string gives a few of them in its translation instead, and in English without one).
QString systemError(int errorCode);

} // namespace errortext
