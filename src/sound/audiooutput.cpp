// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/audiooutput.h"

namespace Lepetaika {

AudioOutput::AudioOutput(QObject *parent) : QObject(parent)
{
    // Queued even when reported on the GUI thread: never inside a call of the caller's.
    connect(this, &AudioOutput::reportsPending, this, &AudioOutput::deliverReports,
            Qt::QueuedConnection);
}

// A backend has closed its sound in its own destructor; nothing is left to tell.
AudioOutput::~AudioOutput() = default;

std::optional<AudioError> AudioOutput::open(const AudioBuffer &sound)
{
    close();
    if (!sound.format.isPlayable())
        return AudioError(AudioError::Kind::UnsupportedFormat);
    ++m_sound;
    m_heard = false;
    m_empty = sound.frameCount() == 0;
    if (!m_empty) {
        if (auto error = openSound(sound)) {
            ++m_sound;
            return error;
        }
    }
    m_state = State::Open;
    return std::nullopt;
}

std::optional<AudioError> AudioOutput::start()
{
    if (m_state == State::Closed)
        return AudioError(AudioError::Kind::NotOpen);
    if (m_state != State::Open)
        return std::nullopt; // started already, or over
    m_state = State::Started;
    if (m_empty) {
        reportFinished();
        return std::nullopt;
    }
    return startSound();
}

void AudioOutput::close()
{
    if (m_state == State::Closed)
        return;
    // Before the backend lets go: a report it makes meanwhile carries a number that is gone.
    ++m_sound;
    if (!m_empty)
        closeSound();
    m_state = State::Closed;
}

void AudioOutput::reportHeard()
{
    report(Report::Heard);
}

void AudioOutput::reportFinished()
{
    report(Report::Finished);
}

void AudioOutput::reportFailure(const AudioError &error)
{
    report(Report::Failed, error);
}

void AudioOutput::report(Report what, const AudioError &error)
{
    bool first = false;
    {
        const std::lock_guard lock(m_pendingLock);
        first = m_pending.empty();
        m_pending.push_back({m_sound.load(), what, error});
    }
    if (first)
        emit reportsPending(QPrivateSignal());
}

void AudioOutput::deliverReports()
{
    std::vector<PendingReport> reports;
    {
        const std::lock_guard lock(m_pendingLock);
        reports.swap(m_pending);
    }
    // A receiver may close or open the output meanwhile: the reports after that are dropped.
    for (const PendingReport &each : reports)
        deliver(each);
}

void AudioOutput::deliver(const PendingReport &report)
{
    const uint64_t sound = report.sound;
    if (sound != m_sound.load() || m_state == State::Closed || m_state == State::Over)
        return;
    switch (report.what) {
    case Report::Heard:
        if (!m_heard && !m_empty) {
            m_heard = true;
            emit heard();
        }
        return;
    case Report::Finished:
        if (!m_heard && !m_empty) {
            m_heard = true;
            emit heard();
            if (sound != m_sound.load())
                return; // closed or opened again by a receiver of heard()
        }
        m_state = State::Over;
        emit finished();
        return;
    case Report::Failed:
        m_state = State::Over;
        emit failed(report.error);
        return;
    }
}

} // namespace Lepetaika
