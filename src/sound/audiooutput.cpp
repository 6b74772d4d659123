// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/audiooutput.h"

#include <QCoreApplication>

void AudioOutput::requirePlayable(const AudioFormat &format)
{
    if (!format.isPlayable())
        throw AudioError(
            QCoreApplication::translate("AudioOutput", "unsupported sample format").toStdString());
}
