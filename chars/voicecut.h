// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// Turns a recording of a spoken letter name into the game's voice: the word cut out of the
// silence around it, faded in and out, at one peak level for every letter.
namespace voicecut {

// Samples [first, end) of a recording; empty when first == end.
struct Span
{
    size_t first = 0;
    size_t end = 0;
    bool isEmpty() const { return first >= end; }
};

// Where the word lies in `samples` (mono, `rate` Hz): from where it begins to sound to where the
// last of it dies away into the recording's own noise. Short clicks before and after the word
// are left out. Empty when nothing in the recording is sound.
Span findWord(std::span<const float> samples, int rate);

// The word found by findWord, with a short tail, faded in and out, scaled so that its highest
// sample is `peak` (of full scale 1) and rounded to 16 bits. Empty when there is no word.
std::vector<int16_t> makeVoice(std::span<const float> samples, int rate, float peak);

// The peak of every voice: -1 dBFS, so that no sample is at full scale.
inline constexpr float voicePeak = 0.891251f;

} // namespace voicecut
