// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <stdexcept>

// Raised when a voice cannot be opened or started; the message names the file and says why.
class VoiceError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};
