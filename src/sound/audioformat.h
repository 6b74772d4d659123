// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace Lepetaika {

// Interleaved 32-bit float frames at this rate and channel count.
struct AudioFormat
{
    // What every output plays: mono or stereo (the player mixes other counts down), at rates up
    // to PulseAudio's PA_RATE_MAX, above which its server refuses the stream.
    static constexpr int maxChannels = 2;
    static constexpr int maxSampleRate = 384000;

    int sampleRate = 0;
    int channels = 0;

    bool isPlayable() const
    {
        return channels >= 1 && channels <= maxChannels && sampleRate > 0
            && sampleRate <= maxSampleRate;
    }
};

} // namespace Lepetaika
