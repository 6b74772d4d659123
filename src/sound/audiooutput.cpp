// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/audiooutput.h"

void AudioOutput::requirePlayable(const AudioFormat &format)
{
    if (!format.isPlayable())
        throw AudioError(AudioError::Kind::UnsupportedFormat);
}
