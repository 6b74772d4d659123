// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "sound/audiooutput.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>

struct pa_context;
struct pa_mainloop_api;
struct pa_operation;
struct pa_stream;
struct pa_threaded_mainloop;
struct pa_time_event;

namespace Lepetaika {

// AudioOutput on PulseAudio's asynchronous API (PipeWire's pulse server speaks it too).
//
// One connection to the server for the output's life, made again after it fails, and one
// playback stream per sound. The sound is handed to the server whole as soon as its stream is
// ready, so that it plays to its end even while the game itself does not run. Everything
// happens in libpulse's callbacks, under its loop's lock, which the GUI thread takes only to
// read and change the output's own members: no call waits for the server. While a sound is
// open, a check every `checkInterval` asks the server how far it has played and tells what it
// learns: heard, finished, or why the sound stopped advancing.
class PulseAudioOutput final : public AudioOutput
{
public:
    struct Limits
    {
        // For the server to answer a request (a stream, how far it has played, a drain), and
        // for a started sound that the server answers for to advance.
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
    class Locker;

    // The connection. All of these run with the loop's lock held, as do the callbacks.
    void connectToServer();
    void dropConnection();
    void onContextState();
    void onSinkEvent(uint32_t event, uint32_t index);
    std::optional<AudioError> connectionFailure() const;

    // The sound's stream.
    std::optional<AudioError> createStream();
    void dropStream();
    void awaitStreamDropped();
    void onStreamState();
    void writeSound(size_t bytes);
    void beginPlaying();
    void drain();
    void onDrained(bool success);
    void onTiming(bool success);
    void checkProgress();
    void ping();
    void finishSound();
    void loseSound(const AudioError &error);
    void failSound(const AudioError &error);

    const Limits m_limits;
    pa_threaded_mainloop *m_loop = nullptr;
    pa_mainloop_api *m_api = nullptr;

    // The connection, with the two timers made on it: the retry after it failed, and the
    // progress check of the open sound.
    pa_context *m_context = nullptr;
    pa_time_event *m_retryTimer = nullptr;
    pa_time_event *m_checkTimer = nullptr;
    // Why the connection is not up: set as an attempt fails, cleared once one is ready (which
    // is how a failure tells a lost connection from a server never reached).
    std::optional<AudioError> m_failure;
    // The server's sinks, by index, once the listing is done; kept up to date by its events.
    // The server's default sink is no guide: PipeWire names one when there is none.
    std::set<uint32_t> m_sinks;
    pa_operation *m_sinkListing = nullptr;
    // Asked once the server has let a request go unanswered past its limit; while it runs the
    // server is taken as stalled, and it ends as soon as the server answers again.
    pa_operation *m_ping = nullptr;

    // The open sound and its stream; the stream goes once the sound has finished or failed.
    AudioBuffer m_sound;
    pa_stream *m_stream = nullptr;
    bool m_started = false;
    int64_t m_written = 0; // frames handed to the server
    int64_t m_played = 0; // frames the server says it has played
    pa_operation *m_timing = nullptr;
    pa_operation *m_drain = nullptr;
    // The progress check: when it last ran, how long the server has left the oldest request
    // unanswered, and how long the sound has not advanced while the server answered.
    std::chrono::microseconds m_lastCheck {0};
    std::chrono::microseconds m_unanswered {0};
    std::chrono::microseconds m_stuck {0};
};

} // namespace Lepetaika
