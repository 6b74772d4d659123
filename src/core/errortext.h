// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace Lepetaika {

namespace ErrorText {

// The text of an error report: the message, with a full stop added when it ends in a letter,
// a digit or any character above '.', but not after '.', a space or punctuation up to '-'.
QString withFullStop(const QString &message);
// A library's or the system's message as the reason inside a report: trimmed, and without the
// full stops it may end in, since the report's own rule above decides on its end.
QString withoutFullStop(const QString &message);

// The language the game speaks, as Translations::install chose it ("ru"); empty for English,
// the language its texts are written in.
void setLanguage(const QString &language);
QString language();

// The system's text for an errno value, in the game's language rather than the C library's:
// the C library follows LANGUAGE and LC_MESSAGES, which may name another language than the one
// the game found a translation for, and its text is in the locale's encoding. The values that
// opening a file can give have the game's own words; another is the C library's English text
// in an English game, its number otherwise.
QString systemError(int errorCode);

} // namespace ErrorText

} // namespace Lepetaika
