// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QChar>

namespace Lepetaika {

// The 33 letters of the Russian alphabet, numbered 0 to 32 in the alphabet's order, Ё at 6.
namespace Alphabet {

inline constexpr int letterCount = 33;

// Letter `number` (0..32) in the given case.
QChar letter(int number, bool lower);

// True for А Е Ё И О У Ы Э Ю Я.
bool isVowel(int number);

} // namespace Alphabet

} // namespace Lepetaika
