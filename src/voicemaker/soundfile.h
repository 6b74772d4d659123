// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

namespace Lepetaika {

// Sound files as the voice maker and its tools read them, with libsndfile.
namespace SoundFile {

struct Mono
{
    std::vector<float> samples; // full scale 1
    int rate = 0;
    int channels = 0; // the file's, before the mixdown
    int format = 0; // the file's, as libsndfile's SF_FORMAT_* bits
};

// The sound of the file at `path` (the name's bytes), mixed down to one channel. Throws
// std::runtime_error, naming the file, when it cannot be read or holds no sound.
Mono readMono(const std::string &path);

} // namespace SoundFile

} // namespace Lepetaika
