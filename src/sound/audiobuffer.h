// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "sound/audioformat.h"

#include <QList>

#include <cstdint>

namespace Lepetaika {

// A whole sound in memory: interleaved 32-bit float frames of `format`. The samples are
// implicitly shared and never written once made, so an output keeps a copy for nothing and
// reads it from any thread.
struct AudioBuffer
{
    AudioFormat format;
    QList<float> samples; // frameCount() * format.channels of them

    int64_t frameCount() const
    {
        return format.channels > 0 ? int64_t(samples.size()) / format.channels : 0;
    }
    // The samples of frame `frame` onwards.
    const float *frameData(int64_t frame) const
    {
        return samples.constData() + frame * format.channels;
    }
};

} // namespace Lepetaika
