// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFile>
#include <QString>

#include <sndfile.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace wavewriter {

// Writes a 16-bit PCM wave file of a 440 Hz tone at half scale; channel c carries the tone
// scaled by (c + 1) / channels, so that a mix-down can be told from one channel.
inline bool writeTone(const QString &path, sf_count_t frames, int rate = 22050, int channels = 1)
{
    SF_INFO info {};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file)
        return false;
    std::vector<float> frame(channels);
    bool ok = true;
    for (sf_count_t i = 0; i < frames && ok; ++i) {
        const float tone = 0.5f * float(std::sin(2 * std::numbers::pi * 440 * double(i) / rate));
        for (int c = 0; c < channels; ++c)
            frame[c] = tone * float(c + 1) / float(channels);
        ok = sf_writef_float(file, frame.data(), 1) == 1;
    }
    return sf_close(file) == 0 && ok;
}

} // namespace wavewriter
