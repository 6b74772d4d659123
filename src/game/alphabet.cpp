// SPDX-License-Identifier: GPL-3.0-or-later
#include "game/alphabet.h"

namespace alphabet {

namespace {
constexpr uint8_t yoNumber = 6;
constexpr uint8_t upperBase = 0xC0, lowerBase = 0xE0;
constexpr uint8_t upperYo = 0xA8, lowerYo = 0xB8;
} // namespace

uint8_t charCode(uint8_t number, bool lower)
{
    if (number == yoNumber)
        return lower ? lowerYo : upperYo;
    // From Ж on, each letter sits one below base + number, because Ё is not in the block.
    const uint8_t skip = number > yoNumber ? 1 : 0;
    return uint8_t((lower ? lowerBase : upperBase) + number - skip);
}

bool isVowel(uint8_t number)
{
    switch (number) {
    case 0:
    case 5:
    case 6:
    case 9:
    case 15:
    case 20:
    case 28:
    case 30:
    case 31:
    case 32:
        return true;
    default:
        return false;
    }
}

QChar toUnicode(uint8_t code)
{
    if (code >= upperBase) // А..я lie in the same order as U+0410..U+044F
        return QChar(char16_t(0x0410 + (code - upperBase)));
    if (code == upperYo)
        return QChar(u'\u0401');
    if (code == lowerYo)
        return QChar(u'\u0451');
    return QChar(QChar::ReplacementCharacter);
}

} // namespace alphabet
