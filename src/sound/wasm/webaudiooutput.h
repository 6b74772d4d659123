// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "sound/audiooutput.h"

class QTimer;

namespace Lepetaika {

// Plays through the page's Web Audio context. A voice is a second at most, so start() hands it
// to the browser as one buffer and schedules it at once; the browser's audio clock then tells
// how much of it has played, which a timer on the GUI thread looks at (the page has no other
// thread). The browser lets a context run only when it is made or resumed in the handler of a
// tap, click or key: the page makes it there.
class WebAudioOutput : public AudioOutput
{
public:
    WebAudioOutput();
    ~WebAudioOutput() override;

    int64_t playedFrames() const override;

protected:
    std::optional<AudioError> openSound(const AudioBuffer &sound) override;
    std::optional<AudioError> startSound() override;
    void closeSound() override;

private:
    void checkSound();

    AudioBuffer m_buffer;
    // The browser's handle of the scheduled sound: 0 until start().
    int m_sound = 0;
    QTimer *m_check = nullptr;
};

} // namespace Lepetaika
