// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audiooutput.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <set>
#include <string>

struct pa_context;
struct pa_mainloop_api;
struct pa_operation;
struct pa_sink_info;
struct pa_stream;
struct pa_threaded_mainloop;
struct pa_time_event;
struct timeval;

// AudioOutput on PulseAudio's asynchronous API (PipeWire's pulse server speaks it too).
//
// One thread of libpulse's own keeps one connection to the server for the output's whole life,
// connecting again after a failure, and over it one playback stream, which serves voice after
// voice of the same format and is corked between them. The GUI thread takes that thread's lock
// only for bookkeeping and never waits for the server: what the server has not answered within
// its limit counts as a failure, and what is not known yet (a connection coming up) as well. The
// one wait is as the output goes, for the server to take back its stream, and that is short.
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

    void open(const AudioFormat &format, AudioSource &source) override;
    void start() override;
    void close() override;

    bool isOpen() const override;
    int64_t playedFrames() const override;
    bool isFinished() const override;
    void setFailureHandler(FailureHandler handler) override;

private:
    // Why the output cannot play now; Other carries the sound system's own words.
    enum class Fault { None, NoServer, NoAnswer, Lost, NoDevice, Other };
    struct Failure
    {
        Fault fault = Fault::None;
        std::string words;
    };
    static std::string textOf(const Failure &failure);
    [[noreturn]] static void raise(const Failure &failure);
    static Failure failureOf(int paError);

    class Locker;

    // All of these run with the loop's lock held, on its thread or under a Locker.
    void connect();
    void failConnection(Failure failure);
    void createStream(const AudioFormat &format);
    void dropStream();
    void endVoice(const Failure &failure);
    void fill(size_t bytes);
    void beginPlaying();
    void drain();
    void cancelDrain();
    void corkAndFlush();
    void armTimer(pa_time_event *&timer, std::chrono::microseconds delay,
                  void (*callback)(pa_mainloop_api *, pa_time_event *, const timeval *, void *));
    void disarm(pa_time_event *timer);
    void watchProgress();

    static void onContextState(pa_context *context, void *self);
    static void onSinkEvent(pa_context *context, int event, uint32_t index, void *self);
    static void onSinkInfo(pa_context *context, const pa_sink_info *info, int eol, void *self);
    static void onContextTimer(pa_mainloop_api *, pa_time_event *, const timeval *, void *self);
    static void onStreamState(pa_stream *stream, void *self);
    static void onWrite(pa_stream *stream, size_t bytes, void *self);
    static void onDrained(pa_stream *stream, int success, void *self);
    static void onStreamTimer(pa_mainloop_api *, pa_time_event *, const timeval *, void *self);

    const Limits m_limits;
    pa_threaded_mainloop *m_loop = nullptr;
    pa_mainloop_api *m_api = nullptr;

    // The connection. Not ready: m_failure says why, from the last attempt.
    pa_context *m_context = nullptr;
    bool m_connected = false;
    Failure m_failure {Fault::NoAnswer, {}};
    // The server's sinks, by index, once it has listed them; kept up to date by its events. The
    // server's default sink is no guide: PipeWire names one when there is none.
    std::set<uint32_t> m_sinks;
    bool m_sinksKnown = false;
    // The connect deadline while connecting, or the next attempt after a failure.
    pa_time_event *m_contextTimer = nullptr;
    bool m_retryDue = false;

    // The stream and its format; ready once the server has set it up.
    pa_stream *m_stream = nullptr;
    bool m_streamReady = false;
    AudioFormat m_streamFormat;
    // The server's deadline to set up the stream, or to ask for more while a voice plays.
    pa_time_event *m_streamTimer = nullptr;

    // The voice: its source until close(), and how far it has got.
    AudioSource *m_source = nullptr;
    bool m_started = false; // start() was called
    bool m_playing = false; // and the stream is uncorked
    bool m_dry = false;
    // It failed before it was heard, and the failure handler has been told.
    bool m_failed = false;
    pa_operation *m_drain = nullptr;
    // The output is going, and waits for the server to take back its stream.
    bool m_closing = false;

    // Written with the lock held, read by the GUI thread without it.
    std::atomic<int64_t> m_delivered = 0;
    std::atomic<int64_t> m_startedAtUs = 0; // rtclock; 0 until the voice plays
    std::atomic<int> m_rate = 0;
    std::atomic<bool> m_finished = false;
};
