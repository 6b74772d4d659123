// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QChar>

#include <cstdint>

// The 33 letters of the Russian alphabet, numbered 0 to 32 with Ё at 6, and their Windows-1251
// codes. The codes follow from a rule rather than a table: the code page keeps 32 letters in a
// row and Ё apart.
namespace alphabet {

inline constexpr int letterCount = 33;

// Windows-1251 code of letter `number` (0..32) in the given case.
uint8_t charCode(uint8_t number, bool lower);

// True for А Е Ё И О У Ы Э Ю Я.
bool isVowel(uint8_t number);

// The Unicode character of a Windows-1251 Cyrillic letter code (А..я, Ё, ё); U+FFFD otherwise.
QChar toUnicode(uint8_t code);

} // namespace alphabet
