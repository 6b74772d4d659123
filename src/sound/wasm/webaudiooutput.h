// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "sound/audiooutput.h"

#include <vector>

// Plays through the page's Web Audio context. A voice is a second at most, so start() reads the
// whole source, hands it to the browser as one buffer and schedules it at once; the browser's
// audio clock then tells how much of it has played. The browser lets a context run only when it
// is made or resumed in the handler of a tap, click or key: the page makes it there.
class WebAudioOutput : public AudioOutput
{
public:
    WebAudioOutput();
    ~WebAudioOutput() override;

    void open(const AudioFormat &format, AudioSource &source) override;
    void start() override;
    void close() override;

    int64_t playedFrames() const override;
    bool isFinished() const override;

private:
    AudioFormat m_format;
    AudioSource *m_source = nullptr;
    // The browser's handle of the scheduled sound: 0 until start(), -1 for an empty one.
    int m_sound = 0;
    int64_t m_frames = 0;
    // The failure handler has been told that the context cut the voice off.
    mutable bool m_cutOffTold = false;
};
