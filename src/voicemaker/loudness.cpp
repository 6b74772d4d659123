// SPDX-License-Identifier: GPL-3.0-or-later
#include "voicemaker/loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>

namespace Lepetaika {

namespace Loudness {

namespace {
// The loudest 400 ms is looked for every 10 ms: finer than libebur128's own 100 ms blocks,
// which can straddle a short word's loudest syllable.
constexpr std::chrono::milliseconds momentaryStep {10};
} // namespace

// Feeds the samples to one libebur128 state in 10 ms steps, asks for the momentary loudness after
// each step and keeps the largest. The integrated loudness and the true peak are read once at the
// end, when the state has taken in the whole sound. The state lives for one call, and a failure in
// the library throws std::runtime_error.
Measure of(std::span<const float> samples, int rate)
{
    const auto destroy = [](ebur128_state *state) { ebur128_destroy(&state); };
    const std::unique_ptr<ebur128_state, decltype(destroy)> state(
        ebur128_init(1, unsigned(rate), EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK), destroy);
    if (!state)
        throw std::runtime_error("libebur128 cannot measure a sound at this rate");
    Measure measure {0, -std::numeric_limits<double>::infinity(), 0};
    // At 44100 Hz a step is 441 frames, at 22050 Hz 220, the half dropped. The floor of 1 keeps
    // the loop below advancing at rates under 100 Hz.
    const size_t step
        = size_t(std::max<int64_t>(1, rate * momentaryStep / std::chrono::milliseconds(1000)));
    for (size_t from = 0; from < samples.size(); from += step) {
        const size_t count = std::min(step, samples.size() - from);
        double momentary = 0;
        if (ebur128_add_frames_float(state.get(), samples.data() + from, count) != EBUR128_SUCCESS
            || ebur128_loudness_momentary(state.get(), &momentary) != EBUR128_SUCCESS)
            throw std::runtime_error("libebur128 cannot measure the sound");
        measure.maxMomentary = std::max(measure.maxMomentary, momentary);
    }
    double peak = 0;
    if (ebur128_loudness_global(state.get(), &measure.integrated) != EBUR128_SUCCESS
        || ebur128_true_peak(state.get(), 0, &peak) != EBUR128_SUCCESS)
        throw std::runtime_error("libebur128 cannot measure the sound");
    // A peak of 0.5 gives about -6.02 dBTP; silence leaves it at 0, whose logarithm is -inf.
    measure.truePeak = 20 * std::log10(peak);
    return measure;
}

} // namespace Loudness

} // namespace Lepetaika
