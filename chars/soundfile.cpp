// SPDX-License-Identifier: GPL-3.0-or-later
#include "soundfile.h"

#include <sndfile.h>

#include <memory>
#include <stdexcept>

namespace soundfile {

// Reads the whole file as interleaved floats, then averages the channels of each frame; the sample
// rate is kept as it is.
Mono readMono(const std::string &path)
{
    SF_INFO info {};
    const std::unique_ptr<SNDFILE, int (*)(SNDFILE *)> file(sf_open(path.c_str(), SFM_READ, &info),
                                                            sf_close);
    if (!file)
        throw std::runtime_error(path + ": " + sf_strerror(nullptr));
    if (info.channels < 1 || info.frames < 1)
        throw std::runtime_error(path + ": no sound in it");
    std::vector<float> frames(size_t(info.frames * info.channels));
    // A short read counts as a failure, so a truncated sound is not returned with zeros at its
    // end.
    if (sf_readf_float(file.get(), frames.data(), info.frames) != info.frames)
        throw std::runtime_error(path + ": " + sf_strerror(file.get()));
    Mono sound {std::vector<float>(size_t(info.frames)), info.samplerate};
    for (size_t i = 0; i < sound.samples.size(); ++i) {
        float sum = 0;
        for (int c = 0; c < info.channels; ++c)
            sum += frames[i * size_t(info.channels) + size_t(c)];
        // The mean, unlike the sum, stays within full scale: 0.5 and 1.0 give 0.75, not 1.5.
        sound.samples[i] = sum / float(info.channels);
    }
    return sound;
}

} // namespace soundfile
