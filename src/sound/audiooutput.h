// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "sound/audiobuffer.h"
#include "sound/audioerror.h"
#include "sound/audioformat.h"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace Lepetaika {

// A sound device that plays one sound at a time, given whole at open(). It lives on the GUI
// thread, and so do all its public calls; what it learns later it tells through its signals.
//
// The contract, for every implementation:
// - No call waits for the sound system: each returns at once, whatever the sound server or
//   driver is doing (stalled, gone, slow to start). What is not known in time counts as a
//   failure, and each output keeps its own time limits.
// - open() and start() return the failure they know of at once, or nothing. A failure is not
//   final: once a device is there again, the next open() succeeds, without the caller doing
//   anything else.
// - Each sound that open() took ends in exactly one of finished() or failed(), unless close()
//   or the next open() comes first: after close() returns, nothing more is told of that sound.
//   heard() comes at most once per sound, before its end, as soon as frames of it have really
//   been played (the device took them from its buffer, by the sound system's own account;
//   written to a server or queued on a device is not enough). finished() implies heard() for a
//   sound that is not empty: heard() is sent before it if the backend did not say so itself.
// - failed() may come before start(): the sound system refused the sound only after open()
//   returned. Whether a failed sound was heard before it failed is told by heard() having come.
// - The signals are always delivered from the event loop, never inside a call of the output.
// - Destroying the output stops what plays at once; it waits for the sound system a fraction of
//   a second at most.
//
// A backend implements openSound(), startSound(), closeSound() and playedFrames(), and tells
// what happens with reportHeard(), reportFinished() and reportFailure(). Those may be called
// from any thread, as often as convenient (repeats are dropped), but only for the sound that is
// open now: a backend calls them under the same lock that closeSound() takes (or on the GUI
// thread), so that a report made after closeSound() returned is never one of an older sound.
// Its destructor ensures no report is under way or still to come.
class AudioOutput : public QObject
{
    Q_OBJECT
public:
    explicit AudioOutput(QObject *parent = nullptr);
    ~AudioOutput() override;

    // Closes what is open, then opens the device for `sound`, paused. UnsupportedFormat unless
    // its format is playable. An empty sound needs no device: it finishes as soon as it starts.
    [[nodiscard]] std::optional<AudioError> open(const AudioBuffer &sound);
    // Starts playing the open sound from its first frame; NotOpen when nothing is open.
    [[nodiscard]] std::optional<AudioError> start();
    // Stops at once and forgets the sound. Safe when nothing is open.
    void close();

    bool isOpen() const { return m_state != State::Closed; }
    // Frames of the open sound that have really been played so far: 0 when nothing is open,
    // all of them once it has finished. A plain query: it changes nothing and reports nothing.
    virtual int64_t playedFrames() const = 0;

signals:
    // Frames of the open sound have been played.
    void heard();
    // The open sound has been played to its end.
    void finished();
    // The open sound will not play (any further); it is over.
    void failed(const AudioError &error);

    // Reports wait for deliverReports(); emitted by whichever thread made the first of them.
    void reportsPending(QPrivateSignal);

protected:
    // On the GUI thread. The sound is not empty, its format playable, nothing else is open.
    virtual std::optional<AudioError> openSound(const AudioBuffer &sound) = 0;
    // On the GUI thread, once per open sound.
    virtual std::optional<AudioError> startSound() = 0;
    // On the GUI thread: the sound stops now, and nothing more is reported of it.
    virtual void closeSound() = 0;

    // From any thread, for the open sound.
    void reportHeard();
    void reportFinished();
    void reportFailure(const AudioError &error);

private:
    enum class State : std::uint8_t { Closed, Open, Started, Over };
    enum class Report : std::uint8_t { Heard, Finished, Failed };
    struct PendingReport
    {
        uint64_t sound;
        Report what;
        AudioError error;
    };

    void report(Report what, const AudioError &error = {});
    void deliverReports();
    void deliver(const PendingReport &report);

    State m_state = State::Closed;
    bool m_empty = false;
    bool m_heard = false;
    // Which sound is open: a report carries it, so that one that arrives after close() or the
    // next open() is dropped. Changed on the GUI thread, read by whoever reports.
    std::atomic<uint64_t> m_sound = 0;
    // The reports made and not yet delivered, in their order. A queue of our own rather than
    // a functor per report posted through Qt: what a report carries is handed over under this
    // lock, which ThreadSanitizer sees, and many reports cost one event.
    std::mutex m_pendingLock;
    std::vector<PendingReport> m_pending;
};

// The system's default output: the default sink of the PulseAudio (or PipeWire) server on Linux,
// the wave mapper's device on Windows, the page's Web Audio context in the browser.
std::unique_ptr<AudioOutput> makeSystemAudioOutput();

} // namespace Lepetaika
