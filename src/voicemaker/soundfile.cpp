// SPDX-License-Identifier: GPL-3.0-or-later
#include "voicemaker/soundfile.h"

#include "sound/mixdown.h"

#include <sndfile.h>

#include <memory>
#include <stdexcept>

namespace Lepetaika {

namespace SoundFile {

// Reads the whole file into memory as interleaved floats, then has Mixdown fill a buffer of one
// sample a frame. The file's rate, channel count and format are passed on as libsndfile reports
// them.
Mono readMono(const std::string &path)
{
    SF_INFO info {};
    const std::unique_ptr<SNDFILE, int (*)(SNDFILE *)> file(sf_open(path.c_str(), SFM_READ, &info),
                                                            sf_close);
    if (!file)
        throw std::runtime_error(path + ": " + sf_strerror(nullptr));
    if (info.channels < 1 || info.frames < 1)
        throw std::runtime_error(path + ": no sound in it");
    // One float for each channel of a frame: 1000 stereo frames take 2000 here and 1000 in the
    // result.
    std::vector<float> frames(size_t(info.frames * info.channels));
    // Fewer frames than announced count as a failure, not as a shorter sound.
    if (sf_readf_float(file.get(), frames.data(), info.frames) != info.frames)
        throw std::runtime_error(path + ": " + sf_strerror(file.get()));
    Mono sound {std::vector<float>(size_t(info.frames)), info.samplerate, info.channels,
                info.format};
    Mixdown::toMono(frames.data(), info.frames, info.channels, sound.samples.data());
    return sound;
}

} // namespace SoundFile

} // namespace Lepetaika
