// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace Lepetaika {

// One channel from many, as the player plays a file of more channels than an output takes and
// as the voice maker reads its recordings. Header-only, so that the voice maker needs nothing
// else of the game to use it.
namespace Mixdown {

// Writes to `mono` the mean of each of `frameCount` interleaved frames of `channels` samples.
inline void toMono(const float *frames, int64_t frameCount, int channels, float *mono)
{
    for (int64_t i = 0; i < frameCount; ++i) {
        const float *frame = frames + i * channels;
        float sum = 0;
        for (int c = 0; c < channels; ++c)
            sum += frame[c];
        mono[i] = sum / float(channels);
    }
}

} // namespace Mixdown

} // namespace Lepetaika
