// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// Where an output pulls its frames from. Called from the output's own thread (or, for the fake,
// from whoever drives it); returns how many frames it wrote, fewer than asked only at the end.
class AudioSource
{
public:
    virtual ~AudioSource() = default;
    virtual int64_t read(float *frames, int64_t frameCount) = 0;
};
