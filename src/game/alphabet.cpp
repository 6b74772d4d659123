// SPDX-License-Identifier: GPL-3.0-or-later
#include "game/alphabet.h"

#include <string_view>

namespace Lepetaika {

namespace Alphabet {

namespace {
// Looks letters up by their position in a table of capitals: 6 gives Ё, or ё through toLower().
// at() throws std::out_of_range for a number outside 0..32, negative ones included.
constexpr std::u16string_view letters = u"АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ";
constexpr std::u16string_view vowels = u"АЕЁИОУЫЭЮЯ";
static_assert(letters.size() == letterCount);
} // namespace

QChar letter(int number, bool lower)
{
    const QChar upper(letters.at(size_t(number)));
    return lower ? upper.toLower() : upper;
}

bool isVowel(int number)
{
    return vowels.find(letters.at(size_t(number))) != std::u16string_view::npos;
}

} // namespace Alphabet

} // namespace Lepetaika
