// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "sound/audiooutput.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

struct pa_context;
struct pa_mainloop_api;
struct pa_operation;
struct pa_stream;
struct pa_threaded_mainloop;
struct pa_time_event;

// AudioOutput on PulseAudio's asynchronous API (PipeWire's pulse server speaks it too).
//
// One connection to the server for the output's whole life, made again after a failure, and over
// it one playback stream, which serves voice after voice of the same format and is corked between
// them. libpulse's callbacks only wake the output's own thread, which reads the state of the
// connection, the stream and its operations from libpulse and acts on it; it reads the voice
// from its source without the loop's lock, which libpulse's thread waits on. The GUI thread takes
// that lock only for bookkeeping and never waits for the server: what the server has not answered
// within its limit counts as a failure, and what is not known yet (a connection coming up) as
// well. The one wait is as the output goes, for the server to take back its stream, and that is
// short.
class PulseAudioOutput final : public AudioOutput
{
public:
    struct Limits
    {
        // From connecting to a ready connection.
        std::chrono::milliseconds connect {2000};
        // From creating a stream to a ready one, and between the server's requests for more
        // while a voice plays (beyond the sound already handed over): a voice that stops
        // advancing for longer is reported as the server not answering.
        std::chrono::milliseconds answer {2000};
        // From a failed or lost connection to the next attempt.
        std::chrono::milliseconds retry {200};
        // For the server to take back a stream as the output goes.
        std::chrono::milliseconds shutdown {300};
    };

    PulseAudioOutput();
    explicit PulseAudioOutput(Limits limits);
    ~PulseAudioOutput() override;

    PulseAudioOutput(const PulseAudioOutput &) = delete;
    PulseAudioOutput &operator=(const PulseAudioOutput &) = delete;

    int64_t playedFrames() const override;

protected:
    std::optional<AudioError> openSound(const AudioBuffer &sound) override;
    std::optional<AudioError> startSound() override;
    void closeSound() override;

private:
    bool isFinished() const;

    // Why the output cannot play now; libpulse's own words go with SystemError.
    struct Failure
    {
        AudioError::Kind kind = AudioError::Kind::ServerNotAnswering;
        const char *words = nullptr;
        AudioError error() const;
    };
    [[noreturn]] static void raise(const Failure &failure);
    static Failure failureOf(int paError);

    // What has been asked of the open voice and how it went: libpulse knows the stream, not the
    // voice on it. Due: start() came before the stream was ready or the voice written ahead.
    enum class Voice { None, Written, Due, Playing, Finished, Failed };

    class Locker;

    // The output's own thread: waits for the loop's signals, reads the state from libpulse and
    // acts on it, and reads the voice without the loop's lock.
    void run();
    // All of these run with the loop's lock held.
    void update();
    void updateStream(int64_t now);
    size_t bytesWanted() const;
    void write(size_t bytes);
    void connect();
    void failConnection(Failure failure);
    bool isConnected() const;
    bool isStreamReady() const;
    void createStream(const AudioFormat &format);
    void dropStream();
    void endVoice(const Failure &failure);
    void beginPlaying();
    void drain();
    void cancelDrain();
    void wakeAt(int64_t deadlineUs);

    const Limits m_limits;
    pa_threaded_mainloop *m_loop = nullptr;
    pa_mainloop_api *m_api = nullptr;
    // Wakes the output's thread at its next deadline.
    pa_time_event *m_wakeup = nullptr;
    std::thread m_thread;
    bool m_quitting = false; // the output is going: its thread stops

    pa_context *m_context = nullptr;
    // What to report while the connection is not ready. libpulse forgets it as the next attempt
    // begins; and it is cleared once a connection is ready, which is how a failure tells a lost
    // connection from a server never reached.
    std::optional<Failure> m_failure = Failure {};
    int64_t m_connectDeadlineUs = 0;
    int64_t m_retryAtUs = 0; // after a failure; 0 while an attempt is under way or up
    // The server's sinks, by index, once the listing is done; kept up to date by its events. The
    // server's default sink is no guide: PipeWire names one when there is none.
    std::set<uint32_t> m_sinks;
    pa_operation *m_sinkListing = nullptr;

    pa_stream *m_stream = nullptr;
    AudioFormat m_streamFormat;
    // The server's deadline to set up the stream, to ask for more, or to drain it.
    int64_t m_streamDeadlineUs = 0;
    pa_operation *m_drain = nullptr;

    // The voice. The source and its number change under both locks; the output's thread reads
    // the source under m_sourceLock alone, so that close() can wait for a read to end.
    std::mutex m_sourceLock;
    std::optional<AudioBuffer> m_source;
    int64_t m_readFrames = 0; // of the source, written to the stream
    uint64_t m_voiceNumber = 0;
    bool m_dry = false; // the source has given all it has: only it can say so
    std::vector<float> m_block;

    // Written with the loop's lock held, read by the GUI thread without it.
    std::atomic<Voice> m_voice = Voice::None;
    std::atomic<int64_t> m_delivered = 0;
    std::atomic<int64_t> m_startedAtUs = 0; // rtclock; 0 until the voice plays
    std::atomic<int> m_rate = 0;
};
