// SPDX-License-Identifier: GPL-3.0-or-later
#include "voicemaker/voicecut.h"

#include "voicemaker/loudness.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

namespace Lepetaika {

namespace VoiceCut {

namespace {

using std::chrono::milliseconds;

// The sound's level: its mean square over 5 ms, once a millisecond. Short enough to place the
// start of a word to a few milliseconds, long enough to span a period of the voice.
constexpr milliseconds levelStep {1};
constexpr milliseconds levelWindow {5};
// Clicks of the lips or of a mouse are a few milliseconds long; the sounds of a word last longer.
constexpr milliseconds stretch {20};
// A sound goes on over dips shorter than this, as from the release of ч to its hiss.
constexpr milliseconds dip {15};
// The word has surely begun once the sound stays within 30 dB of its loudest for a stretch.
constexpr double loudBelowPeakDb = 30;
// Sound is what stands 10 dB above the recording's own noise, measured where it is quietest
// for 50 ms; at 50 dB below the loudest, sound is silence however clean the recording.
constexpr double soundAboveNoiseDb = 10;
constexpr double soundBelowPeakDb = 50;
constexpr milliseconds noiseWindow {50};
// Speech that is to be heard stands far above the room; anything less is no word.
constexpr double wordAboveNoiseDb = 20;
// A fade-in short enough to keep the burst of к, п, т sharp.
constexpr milliseconds fadeInTime {3};
// What is kept after the last sound, faded out: the fade then never touches the word itself.
constexpr milliseconds tail {20};
// Rounding to 16 bits moves the true peak by far less than this.
constexpr double roundingMarginDb = 0.01;

// How many levels, one a level step, `duration` spans.
constexpr size_t levelsIn(milliseconds duration)
{
    return size_t(duration / levelStep);
}

double powerRatio(double db)
{
    return std::pow(10.0, db / 10);
}

// The level around each block of `block` samples.
std::vector<double> levelsOf(std::span<const float> samples, size_t block, size_t window)
{
    std::vector<double> energy(samples.size() + 1);
    for (size_t i = 0; i < samples.size(); ++i)
        energy[i + 1] = energy[i] + double(samples[i]) * samples[i];
    std::vector<double> levels((samples.size() + block - 1) / block);
    for (size_t k = 0; k < levels.size(); ++k) {
        const size_t centre = k * block + block / 2;
        const size_t from = centre > window / 2 ? centre - window / 2 : 0;
        const size_t to = std::min(samples.size(), centre + window / 2);
        levels[k] = (energy[to] - energy[from]) / double(std::max<size_t>(1, to - from));
    }
    return levels;
}

// The mean level of the quietest `window` blocks in a row.
double noiseOf(const std::vector<double> &levels, size_t window)
{
    window = std::min(window, levels.size());
    double sum = 0;
    for (size_t k = 0; k < window; ++k)
        sum += levels[k];
    double quietest = sum;
    for (size_t k = window; k < levels.size(); ++k) {
        sum += levels[k] - levels[k - window];
        quietest = std::min(quietest, sum);
    }
    return quietest / double(window);
}

// Blocks [first, last] above the level of sound, dips bridged; loud if a stretch of it is.
struct Sound
{
    size_t first = 0;
    size_t last = 0;
    bool loud = false;
};

std::vector<Sound> soundsOf(const std::vector<double> &levels, double sound, double loud)
{
    std::vector<Sound> sounds;
    size_t loudRun = 0;
    for (size_t k = 0; k < levels.size(); ++k) {
        if (levels[k] <= sound) {
            loudRun = 0;
            continue;
        }
        if (sounds.empty() || k - sounds.back().last > levelsIn(dip))
            sounds.push_back({k, k});
        sounds.back().last = k;
        loudRun = levels[k] > loud ? loudRun + 1 : 0;
        sounds.back().loud = sounds.back().loud || loudRun >= levelsIn(stretch);
    }
    return sounds;
}

// Gain of a raised-cosine fade at sample `i` of `length`, rising from near 0 to near 1.
double fadeGain(size_t i, size_t length)
{
    const double s = std::sin(std::numbers::pi / 2 * (double(i) + 0.5) / double(length));
    return s * s;
}

} // namespace

Span findWord(std::span<const float> samples, int rate)
{
    // The samples of one level step.
    const size_t block = size_t(std::max(1, rate / 1000));
    const std::vector<double> levels = levelsOf(samples, block, levelsIn(levelWindow) * block);
    if (levels.empty())
        return {};
    const double peak = *std::max_element(levels.begin(), levels.end());
    const double noise = noiseOf(levels, levelsIn(noiseWindow));
    if (peak <= noise * powerRatio(wordAboveNoiseDb))
        return {};
    const double loud = peak / powerRatio(loudBelowPeakDb);
    // A recording too noisy for these margins has its word cut where it is loud.
    const double sound = std::min(
        loud, std::max(noise * powerRatio(soundAboveNoiseDb), peak / powerRatio(soundBelowPeakDb)));

    // The word runs from the first sound that grows loud to the end of the last sound that
    // lasts: a pause inside it stays, as the closure before the released к of "знак" does.
    const std::vector<Sound> sounds = soundsOf(levels, sound, loud);
    const auto word
        = std::find_if(sounds.begin(), sounds.end(), [](const Sound &s) { return s.loud; });
    if (word == sounds.end())
        return {};
    auto last = word;
    for (auto s = word; s != sounds.end(); ++s)
        if (s->last - s->first + 1 >= levelsIn(stretch))
            last = s;
    return {word->first * block, std::min(samples.size(), (last->last + 1) * block)};
}

std::vector<int16_t> makeVoice(std::span<const float> samples, int rate)
{
    const Span word = findWord(samples, rate);
    if (word.isEmpty())
        return {};
    // The samples of one level step, as findWord() counts them.
    const size_t perStep = size_t(std::max(1, rate / 1000));
    const size_t end = std::min(samples.size(), word.end + levelsIn(tail) * perStep);
    std::vector<float> voice(samples.begin() + std::ptrdiff_t(word.first),
                             samples.begin() + std::ptrdiff_t(end));

    const size_t fadeIn = std::min(voice.size(), levelsIn(fadeInTime) * perStep);
    for (size_t i = 0; i < fadeIn; ++i)
        voice[i] *= float(fadeGain(i, fadeIn));
    const size_t fadeOut = std::min(voice.size(), levelsIn(tail) * perStep);
    for (size_t i = 0; i < fadeOut; ++i)
        voice[voice.size() - 1 - i] *= float(fadeGain(i, fadeOut));

    // Below R 128's absolute gate (-70 LUFS) or shorter than its 400-ms block, a word has no
    // integrated loudness to level it by: it is no word.
    const Loudness::Measure measured = Loudness::of(voice, rate);
    if (!std::isfinite(measured.integrated))
        return {};
    const double gainDb
        = std::min(voiceLoudness - (measured.integrated + measured.maxMomentary) / 2,
                   truePeakCeiling - roundingMarginDb - measured.truePeak);
    // Rounded to the nearest step, without dither: the recordings' own noise lies some 40 dB
    // above that of the rounding, and the same recording always gives the same bytes.
    const double scale = 32767.0 * std::pow(10.0, gainDb / 20);
    std::vector<int16_t> pcm(voice.size());
    for (size_t i = 0; i < voice.size(); ++i)
        pcm[i] = int16_t(std::lround(double(voice[i]) * scale));
    return pcm;
}

} // namespace VoiceCut

} // namespace Lepetaika
