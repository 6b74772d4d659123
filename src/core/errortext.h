// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace errortext {

// The text of an error report: the message, with a full stop added when it ends in a letter,
// a digit or any character above '.', but not after '.', a space or punctuation up to '-'.
QString withFullStop(const QString &message);
// A library's or the system's message as the reason inside a report: trimmed, and without the
// full stops it may end in, since the report's own rule above decides on its end.
QString withoutFullStop(const QString &message);

// The C library's text for an errno value, in the language of the user's locale (Qt's own
// qt_error_string gives a few of them in its translation instead, and in English without one).
QString systemError(int errorCode);

} // namespace errortext
