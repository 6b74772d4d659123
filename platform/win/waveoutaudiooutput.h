// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/audiooutput.h"

#include <memory>
#include <thread>

// AudioOutput on Windows' waveOut API, through the wave mapper (which converts rate and channels
// for the default device). One worker thread of its own makes every device call and pulls the
// source, so the GUI thread never waits on a device beyond a short bound (see open()).
class WaveOutAudioOutput final : public AudioOutput
{
public:
    // How long open() waits for the worker to say whether the device opened: a healthy device
    // answers in a few milliseconds; one that hangs is reported rather than waited for.
    static constexpr int OpenAnswerMs = 300;

    WaveOutAudioOutput();
    ~WaveOutAudioOutput() override;

    WaveOutAudioOutput(const WaveOutAudioOutput &) = delete;
    WaveOutAudioOutput &operator=(const WaveOutAudioOutput &) = delete;

    void open(const AudioFormat &format, AudioSource &source) override;
    void start() override;
    void close() override;

    bool isOpen() const override;
    int64_t playedFrames() const override;
    bool isFinished() const override;

    // What the worker and this object share; the worker may outlive this object when a device
    // call hangs, so it holds a reference of its own.
    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
    std::thread m_worker;
    bool m_open = false;
};
