// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "sound/audiooutput.h"

#include <chrono>
#include <memory>
#include <thread>

class QTimer;

namespace Lepetaika {

// AudioOutput on Windows' waveOut API, through the wave mapper (which converts rate and channels
// for the default device). One worker thread of its own makes every device call; the calls of
// the GUI thread only hand it requests and read what it has told, so none of them waits on the
// device.
class WaveOutAudioOutput final : public AudioOutput
{
public:
    // How long a sound may go without the news it is owed (the device's answer to the open, or,
    // once started, a buffer played) before it counts as failed: a healthy device plays a
    // buffer every 50 ms.
    static constexpr std::chrono::milliseconds answerLimit {1000};

    WaveOutAudioOutput();
    ~WaveOutAudioOutput() override;

    WaveOutAudioOutput(const WaveOutAudioOutput &) = delete;
    WaveOutAudioOutput &operator=(const WaveOutAudioOutput &) = delete;

    int64_t playedFrames() const override;

    // What the worker and this object share; the worker may outlive this object when a device
    // call hangs, so it holds a reference of its own.
    struct Shared;

protected:
    std::optional<AudioError> openSound(const AudioBuffer &sound) override;
    std::optional<AudioError> startSound() override;
    void closeSound() override;

private:
    void giveUpIfOverdue();

    std::shared_ptr<Shared> m_shared;
    std::thread m_worker;
    // Looks for a sound overdue while one is open: a worker stuck in a device call tells
    // nothing.
    QTimer *m_overdueCheck = nullptr;
};

} // namespace Lepetaika
