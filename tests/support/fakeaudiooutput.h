// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "sound/audiooutput.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace Lepetaika {

// An output without a device, driven by the test: advance() lets device time pass, playing the
// open sound in device-sized blocks; what it plays counts as heard at once. Its reports reach
// the signals through the event loop, as a real output's do.
class FakeAudioOutput : public AudioOutput
{
public:
    // The largest block played at a time, as a real device's buffer.
    int blockFrames = 512;

    // Keeps every played sample in `samples`.
    bool keepSamples = false;
    std::vector<float> samples;

    // Makes the next open() or start() calls fail with this, until cleared.
    std::optional<AudioError> openError;
    std::optional<AudioError> startError;
    // The device takes the sound but plays none of it (a suspended sink): advance() does
    // nothing, and reports nothing.
    bool silent = false;

    // Lets `frames` frames of device time pass; plays only while open, started and not over.
    // Returns the frames played.
    int64_t advance(int64_t frames)
    {
        int64_t got = 0;
        while (frames > 0 && m_started && !m_over && !silent) {
            const int64_t n = std::min({frames, int64_t(blockFrames), m_frames - m_played});
            ++readCount;
            if (keepSamples)
                samples.insert(samples.end(), m_sound.frameData(m_played),
                               m_sound.frameData(m_played + n));
            got += n;
            m_played += n;
            frames -= n;
            if (n > 0)
                reportHeard();
            if (m_played == m_frames) {
                m_over = true;
                reportFinished();
            }
        }
        return got;
    }

    // As advance(), in time at the open format's rate.
    int64_t advance(std::chrono::milliseconds time)
    {
        return advance(time.count() * m_sound.format.sampleRate / 1000);
    }

    // The server or card went away while the sound played: it ends where it is, finished when
    // the output does not know why, failed for `reason` when it does (as waveOut's output).
    void loseDevice(const std::optional<AudioError> &reason = {})
    {
        m_over = true;
        if (reason)
            reportFailure(*reason);
        else
            reportFinished();
    }
    // The sound system tells, after open(), that the open sound cannot be played after all:
    // nothing of it is played.
    void failAfterOpen(const AudioError &reason)
    {
        m_started = false;
        m_over = true;
        reportFailure(reason);
    }

    bool isStarted() const { return m_started; }
    AudioFormat format() const { return m_sound.format; }
    int64_t playedFrames() const override { return m_played; }

    int openCount = 0;
    int startCount = 0;
    int readCount = 0;

protected:
    std::optional<AudioError> openSound(const AudioBuffer &sound) override
    {
        ++openCount;
        if (openError)
            return openError;
        m_sound = sound;
        m_frames = sound.frameCount();
        m_played = 0;
        m_over = false;
        return std::nullopt;
    }

    std::optional<AudioError> startSound() override
    {
        if (startError)
            return startError;
        ++startCount;
        m_started = true;
        return std::nullopt;
    }

    void closeSound() override
    {
        m_sound = {};
        m_frames = m_played = 0;
        m_started = false;
    }

private:
    AudioBuffer m_sound;
    int64_t m_frames = 0;
    int64_t m_played = 0;
    bool m_started = false;
    bool m_over = false;
};

} // namespace Lepetaika
