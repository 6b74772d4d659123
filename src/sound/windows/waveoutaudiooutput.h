// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "sound/audiooutput.h"

#include <memory>
#include <thread>

// AudioOutput on Windows' waveOut API, through the wave mapper (which converts rate and channels
// for the default device). One worker thread of its own makes every device call and pulls the
// source; the calls of the GUI thread only hand it requests and read what it has told, so none of
// them waits on the device.
class WaveOutAudioOutput final : public AudioOutput
{
public:
    // How long a sound may go without the news it is owed (the device's answer to the open, or,
    // once started, a buffer played) before it counts as failed, or as lost once heard: a
    // healthy device plays a buffer every 50 ms.
    static constexpr int AnswerLimitMs = 1000;

    WaveOutAudioOutput();
    ~WaveOutAudioOutput() override;

    WaveOutAudioOutput(const WaveOutAudioOutput &) = delete;
    WaveOutAudioOutput &operator=(const WaveOutAudioOutput &) = delete;

    void open(const AudioFormat &format, AudioSource &source) override;
    void start() override;
    void close() override;

    int64_t playedFrames() const override;
    bool isFinished() const override;
    void setFailureHandler(FailureHandler handler) override;

    // What the worker and this object share; the worker may outlive this object when a device
    // call hangs, so it holds a reference of its own.
    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
    std::thread m_worker;
};
