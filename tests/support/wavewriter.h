// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFile>
#include <QString>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace Lepetaika {

namespace WaveWriter {

// Writes a wave file of a 440 Hz tone at half scale, 16-bit PCM unless `encoding` names another
// of libsndfile's subtypes; channel c carries the tone scaled by (c + 1) / channels, so that a
// mix-down can be told from one channel.
inline bool writeTone(const QString &path, sf_count_t frames, int rate = 22050, int channels = 1,
                      int encoding = SF_FORMAT_PCM_16)
{
    SF_INFO info {};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | encoding;
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file)
        return false;
    constexpr sf_count_t chunkFrames = 4096;
    std::vector<float> chunk(size_t(chunkFrames * channels));
    bool ok = true;
    for (sf_count_t done = 0; done < frames && ok; done += chunkFrames) {
        const sf_count_t count = std::min(chunkFrames, frames - done);
        for (sf_count_t i = 0; i < count; ++i) {
            const double t = double(done + i) / rate;
            const float tone = 0.5f * float(std::sin(2 * std::numbers::pi * 440 * t));
            for (int c = 0; c < channels; ++c)
                chunk[size_t(i * channels + c)] = tone * float(c + 1) / float(channels);
        }
        ok = sf_writef_float(file, chunk.data(), count) == count;
    }
    return sf_close(file) == 0 && ok;
}

} // namespace WaveWriter

} // namespace Lepetaika
