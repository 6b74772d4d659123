// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <span>

namespace Lepetaika {

// How loud a sound is by EBU R 128 (ITU-R BS.1770's K-weighted loudness), as libebur128, the
// reference implementation, measures it.
namespace Loudness {

struct Measure
{
    double integrated = 0; // LUFS, over the whole sound, gated
    double maxMomentary = 0; // LUFS, its loudest 400 ms
    double truePeak = 0; // dBTP: the highest level, between the samples too
};

// The loudness of `samples` (mono, full scale 1, `rate` Hz). Silence measures -inf throughout.
Measure of(std::span<const float> samples, int rate);

} // namespace Loudness

} // namespace Lepetaika
