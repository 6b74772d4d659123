// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace Lepetaika {

// Turns a recording of a spoken letter name into the game's voice: the word cut out of the
// silence around it, faded in and out, at one loudness for every letter.
namespace VoiceCut {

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

// The word found by findWord, with a short tail, faded in and out, brought to voiceLoudness by
// gain alone and rounded to 16 bits. Empty when there is no word, or one too quiet or too short
// to measure.
std::vector<int16_t> makeVoice(std::span<const float> samples, int rate);

// Every voice's level in LUFS: the mean of its integrated loudness and its loudest 400 ms. A
// letter's name is a word or two of 0.4 to 0.9 s: its integrated loudness weighs a quiet ending
// or pause as much as the vowel, so that long names such as "мягкий знак" measure soft, while its
// loudest 400 ms hears the vowel alone. Either measure levelled alone leaves the other 3.5 LU
// apart over the 33 letters; levelled by their mean, both come within 1.7 LU. -15 is the middle
// of speech and streaming practice (-16 to -14).
inline constexpr double voiceLoudness = -15;
// No voice's true peak goes above this (dBTP), so that a resampler (PipeWire's to 48 kHz, say)
// does not clip it; a voice that would is made quieter rather than limited.
inline constexpr double truePeakCeiling = -1;

} // namespace VoiceCut

} // namespace Lepetaika
