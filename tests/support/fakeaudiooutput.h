// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "sound/audiooutput.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

// An output without a device, driven by the test: advance() lets frames of device time pass,
// pulling the source in device-sized blocks; what it pulls counts as played at once.
class FakeAudioOutput : public AudioOutput
{
public:
    // The largest pull, as a real device's buffer.
    int blockFrames = 512;

    // Keeps every pulled sample in `samples`.
    bool keepSamples = false;
    std::vector<float> samples;

    // Makes the next open() or start() calls throw this, until cleared.
    std::optional<AudioError> openError;
    std::optional<AudioError> startError;

    void open(const AudioFormat &format, AudioSource &source) override
    {
        close();
        ++openCount;
        if (openError)
            throw *openError;
        m_format = format;
        m_source = &source;
        m_played = 0;
        m_dry = false;
        m_lost = false;
    }

    void start() override
    {
        if (!m_source)
            throw AudioError(AudioError::Kind::NotOpen);
        if (startError)
            throw *startError;
        ++startCount;
        m_started = true;
    }

    void close() override
    {
        m_source = nullptr;
        m_started = false;
    }

    bool isOpen() const { return m_source != nullptr; }
    int64_t playedFrames() const override { return m_played; }
    bool isFinished() const override { return isOpen() && (m_dry || m_lost); }

    // Lets `frames` frames of device time pass; pulls only while open, started and not lost.
    // Returns the frames the source gave.
    int64_t advance(int64_t frames)
    {
        int64_t got = 0;
        const int channels = std::max(1, m_format.channels);
        while (frames > 0 && m_started && m_source && !m_dry && !m_lost) {
            const int64_t wanted = std::min<int64_t>(frames, blockFrames);
            // Reuses its capacity, so that a test can count what the player itself allocates.
            m_buffer.assign(wanted * channels, 0.0f);
            const int64_t n = m_source->read(m_buffer.data(), wanted);
            ++readCount;
            if (keepSamples)
                samples.insert(samples.end(), m_buffer.begin(), m_buffer.begin() + n * channels);
            got += n;
            m_played += n;
            if (n < wanted)
                m_dry = true;
            frames -= wanted;
        }
        return got;
    }

    // As advance(), in time at the open format's rate.
    int64_t advance(std::chrono::milliseconds time)
    {
        return advance(time.count() * m_format.sampleRate / 1000);
    }

    // The server or card went away: the sound counts as finished, nothing more is pulled. With
    // a reason the failure handler is told it afterwards, as waveOut's output does.
    void loseDevice(const std::optional<AudioError> &reason = {})
    {
        m_lost = true;
        if (reason)
            reportFailure(*reason);
    }
    // The sound system tells, after open(), that the open sound cannot be played after all:
    // nothing of it is pulled, and it does not finish.
    void failAfterOpen(const AudioError &reason)
    {
        m_started = false;
        m_source = nullptr;
        reportFailure(reason);
    }

    bool isStarted() const { return m_started; }
    AudioFormat format() const { return m_format; }

    int openCount = 0;
    int startCount = 0;
    int readCount = 0;

private:
    AudioFormat m_format;
    AudioSource *m_source = nullptr;
    bool m_started = false;
    bool m_dry = false;
    bool m_lost = false;
    int64_t m_played = 0;
    std::vector<float> m_buffer;
};
