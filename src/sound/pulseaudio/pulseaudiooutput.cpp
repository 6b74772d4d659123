// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/pulseaudio/pulseaudiooutput.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <utility>

namespace Lepetaika {

namespace {

using namespace std::chrono_literals;
using std::chrono::microseconds;
using Kind = AudioError::Kind;

// Every format that an output takes, the server takes too.
static_assert(AudioFormat::maxSampleRate <= int(PA_RATE_MAX)
              && AudioFormat::maxChannels <= int(PA_CHANNELS_MAX));

// The server's buffer for a stream: how far ahead of the ear it keeps it filled, and how much it
// asks for at a time. A sound is written whole at once, beyond these, as far as the buffer's
// maximum length allows; they only matter for a sound longer than that.
constexpr microseconds bufferAhead = 300ms;
constexpr microseconds requestSize = 100ms;
// How often the progress of an open sound is checked; each check asks the server how far it has
// played.
constexpr microseconds checkInterval = 100ms;

microseconds now()
{
    return microseconds(pa_rtclock_now());
}

pa_usec_t usecOf(microseconds time)
{
    return pa_usec_t(time.count());
}

AudioError failureOf(int paError)
{
    switch (paError) {
    case PA_ERR_CONNECTIONREFUSED:
    case PA_ERR_INVALIDSERVER:
        return AudioError(Kind::NoServer);
    case PA_ERR_CONNECTIONTERMINATED:
        return AudioError(Kind::ServerLost);
    case PA_ERR_TIMEOUT:
        return AudioError(Kind::ServerNotAnswering);
    case PA_ERR_NOENTITY:
    case PA_ERR_KILLED:
        return AudioError(Kind::NoDevice);
    default:
        return AudioError(Kind::SystemError, QString::fromUtf8(pa_strerror(paError)));
    }
}

PulseAudioOutput *outputOf(void *userdata)
{
    return static_cast<PulseAudioOutput *>(userdata);
}

// Wakes the destructor's wait for the server.
void wakeWaiter(void *loop)
{
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(loop), 0);
}

// Forgets an operation that is still under way: its callback will not come.
void cancel(pa_operation *&operation)
{
    if (!operation)
        return;
    pa_operation_cancel(operation);
    pa_operation_unref(operation);
    operation = nullptr;
}

// Ends an operation whose callback has come.
void done(pa_operation *&operation)
{
    pa_operation_unref(operation);
    operation = nullptr;
}

} // namespace

// The loop's lock: libpulse's thread holds it while it runs the callbacks.
class PulseAudioOutput::Locker
{
public:
    explicit Locker(pa_threaded_mainloop *loop) : m_loop(loop)
    {
        pa_threaded_mainloop_lock(m_loop);
    }
    ~Locker() { pa_threaded_mainloop_unlock(m_loop); }
    Locker(const Locker &) = delete;
    Locker &operator=(const Locker &) = delete;

private:
    pa_threaded_mainloop *m_loop;
};

PulseAudioOutput::PulseAudioOutput() : PulseAudioOutput(Limits {}) { }

PulseAudioOutput::PulseAudioOutput(Limits limits) : m_limits(limits)
{
    m_loop = pa_threaded_mainloop_new();
    if (!m_loop) {
        m_failure = AudioError(Kind::NoSoundThread);
        return;
    }
    pa_threaded_mainloop_set_name(m_loop, "lepetaika-sound");
    m_api = pa_threaded_mainloop_get_api(m_loop);
    m_failure = AudioError(Kind::ServerNotAnswering); // until the first connection is ready
    connectToServer(); // the loop does not run yet: nothing to lock against
    if (pa_threaded_mainloop_start(m_loop) < 0) {
        dropConnection();
        pa_threaded_mainloop_free(m_loop);
        m_loop = nullptr;
        m_failure = AudioError(Kind::NoSoundThread);
    }
}

PulseAudioOutput::~PulseAudioOutput()
{
    if (!m_loop)
        return;
    {
        const Locker lock(m_loop);
        awaitStreamDropped();
        dropStream();
        dropConnection();
    }
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
}

// The server is told to drop the stream, and given a short while to say it has: closing the
// socket alone would leave a sound playing for as long as anything else still holds the socket
// (a helper that another library forked from this process, say).
void PulseAudioOutput::awaitStreamDropped()
{
    if (!m_stream || pa_stream_get_state(m_stream) != PA_STREAM_READY)
        return;
    // Taken from the sound first, so that no callback of the sound's reaches it meanwhile.
    pa_stream *stream = std::exchange(m_stream, nullptr);
    dropStream();
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    pa_stream_set_state_callback(
        stream, [](pa_stream *, void *loop) { wakeWaiter(loop); }, m_loop);
    const microseconds deadline = now() + m_limits.shutdown;
    pa_time_event *timer = pa_context_rttime_new(
        m_context, usecOf(deadline),
        [](pa_mainloop_api *, pa_time_event *, const timeval *, void *loop) { wakeWaiter(loop); },
        m_loop);
    if (pa_stream_disconnect(stream) == 0) {
        while (PA_STREAM_IS_GOOD(pa_stream_get_state(stream)) && now() < deadline)
            pa_threaded_mainloop_wait(m_loop);
    }
    m_api->time_free(timer);
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_unref(stream);
}

// ---- the connection

void PulseAudioOutput::connectToServer()
{
    pa_proplist *properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "ru.lepetaika.Lepetaika");
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ICON_NAME, "ru.lepetaika.Lepetaika");
    pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "game");
    m_context = pa_context_new_with_proplist(m_api, "Лепетайка", properties);
    pa_proplist_free(properties);
    if (!m_context) { // tried again at the next open
        m_failure = AudioError(Kind::NoSoundSystem);
        return;
    }
    m_retryTimer = pa_context_rttime_new(
        m_context, PA_USEC_INVALID,
        [](pa_mainloop_api *, pa_time_event *, const timeval *, void *self) {
            outputOf(self)->dropConnection();
            outputOf(self)->connectToServer();
        },
        this);
    m_checkTimer = pa_context_rttime_new(
        m_context, PA_USEC_INVALID,
        [](pa_mainloop_api *, pa_time_event *, const timeval *, void *self) {
            outputOf(self)->checkProgress();
        },
        this);
    pa_context_set_state_callback(
        m_context, [](pa_context *, void *self) { outputOf(self)->onContextState(); }, this);
    pa_context_set_subscribe_callback(
        m_context,
        [](pa_context *, pa_subscription_event_type_t event, uint32_t index, void *self) {
            outputOf(self)->onSinkEvent(event, index);
        },
        this);
    // No autospawn: starting a server would block the caller.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        onContextState();
}

// Written once for every way a connection goes: a retry, and the output going.
void PulseAudioOutput::dropConnection()
{
    cancel(m_sinkListing);
    cancel(m_ping);
    m_sinks.clear();
    if (!m_context)
        return;
    m_api->time_free(m_retryTimer);
    m_api->time_free(m_checkTimer);
    m_retryTimer = m_checkTimer = nullptr;
    pa_context_set_state_callback(m_context, nullptr, nullptr);
    pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
    m_context = nullptr;
}

void PulseAudioOutput::onContextState()
{
    switch (pa_context_get_state(m_context)) {
    case PA_CONTEXT_READY:
        m_failure.reset();
        // Subscribed before the list is asked for: a sink that comes or goes meanwhile is told
        // by an event, and a set does not mind hearing of one twice.
        pa_operation_unref(
            pa_context_subscribe(m_context, PA_SUBSCRIPTION_MASK_SINK, nullptr, nullptr));
        m_sinkListing = pa_context_get_sink_info_list(
            m_context,
            [](pa_context *, const pa_sink_info *info, int eol, void *self) {
                if (eol == 0 && info)
                    outputOf(self)->m_sinks.insert(info->index);
            },
            this);
        return;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED: {
        // A connection that was up and went is lost; one that never came up found no server.
        AudioError failure = failureOf(pa_context_errno(m_context));
        if (m_failure && failure.kind() == Kind::ServerLost)
            failure = AudioError(Kind::NoServer);
        m_failure = failure;
        if (m_stream)
            loseSound(failure);
        cancel(m_sinkListing);
        cancel(m_ping);
        m_sinks.clear();
        pa_context_rttime_restart(m_context, m_retryTimer, usecOf(now() + m_limits.retry));
        return;
    }
    default: // on its way
        return;
    }
}

void PulseAudioOutput::onSinkEvent(uint32_t event, uint32_t index)
{
    if ((event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK)
        return;
    if ((event & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_NEW)
        m_sinks.insert(index);
    else if ((event & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE)
        m_sinks.erase(index);
}

// Why a sound cannot be opened now, if it cannot.
std::optional<AudioError> PulseAudioOutput::connectionFailure() const
{
    if (!m_context || pa_context_get_state(m_context) != PA_CONTEXT_READY)
        return m_failure.value_or(AudioError(Kind::ServerLost));
    if (m_ping) // the server has not answered since it last let a request go unanswered
        return AudioError(Kind::ServerNotAnswering);
    if (!m_sinkListing || pa_operation_get_state(m_sinkListing) != PA_OPERATION_DONE)
        return AudioError(Kind::ServerNotAnswering); // the server's answer is on its way
    if (m_sinks.empty())
        return AudioError(Kind::NoDevice);
    return std::nullopt;
}

// ---- the sound's stream

std::optional<AudioError> PulseAudioOutput::createStream()
{
    const pa_sample_spec sampleSpec {PA_SAMPLE_FLOAT32NE, uint32_t(m_sound.format.sampleRate),
                                     uint8_t(m_sound.format.channels)};
    m_stream = pa_stream_new(m_context, "letters", &sampleSpec, nullptr);
    if (!m_stream)
        return failureOf(pa_context_errno(m_context));
    pa_stream_set_state_callback(
        m_stream, [](pa_stream *, void *self) { outputOf(self)->onStreamState(); }, this);
    pa_stream_set_write_callback(
        m_stream, [](pa_stream *, size_t bytes, void *self) { outputOf(self)->writeSound(bytes); },
        this);

    // A prebuffer of one frame: what is written plays as soon as the stream is uncorked. Corked
    // until the sound starts, so that it is handed over before.
    pa_buffer_attr buffer;
    buffer.maxlength = uint32_t(-1);
    buffer.tlength = uint32_t(pa_usec_to_bytes(usecOf(bufferAhead), &sampleSpec));
    buffer.prebuf = uint32_t(pa_frame_size(&sampleSpec));
    buffer.minreq = uint32_t(pa_usec_to_bytes(usecOf(requestSize), &sampleSpec));
    buffer.fragsize = uint32_t(-1);
    if (pa_stream_connect_playback(m_stream, nullptr, &buffer, PA_STREAM_START_CORKED, nullptr,
                                   nullptr)
        < 0) {
        const AudioError failure = failureOf(pa_context_errno(m_context));
        dropStream();
        return failure;
    }
    return std::nullopt;
}

void PulseAudioOutput::dropStream()
{
    cancel(m_timing);
    cancel(m_drain);
    if (m_context)
        pa_context_rttime_restart(m_context, m_checkTimer, PA_USEC_INVALID);
    if (!m_stream)
        return;
    pa_stream_set_state_callback(m_stream, nullptr, nullptr);
    pa_stream_set_write_callback(m_stream, nullptr, nullptr);
    pa_stream_disconnect(m_stream); // the server stops it at once
    pa_stream_unref(m_stream);
    m_stream = nullptr;
}

void PulseAudioOutput::onStreamState()
{
    switch (pa_stream_get_state(m_stream)) {
    case PA_STREAM_READY:
        writeSound(pa_stream_get_buffer_attr(m_stream)->maxlength);
        if (m_started)
            beginPlaying();
        return;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED: {
        // Its sink gone with no other to move to, or no device found for it. PipeWire takes a
        // stream first and then, finding no sink for it, fails it with an input/output error.
        // (A failed connection is told by the context first, which drops the stream.)
        const int error = pa_context_errno(m_context);
        loseSound(error == PA_ERR_IO ? AudioError(Kind::NoDevice) : failureOf(error));
        return;
    }
    default: // being set up
        return;
    }
}

// Hands the server as much of the rest of the sound as `bytes` holds: all of it that its buffer
// takes once the stream is ready, then what it asks for.
void PulseAudioOutput::writeSound(size_t bytes)
{
    const auto frameBytes = sizeof(float) * size_t(m_sound.format.channels);
    const int64_t frames
        = std::min<int64_t>(m_sound.frameCount() - m_written, int64_t(bytes / frameBytes));
    if (frames <= 0)
        return;
    pa_stream_write(m_stream, m_sound.frameData(m_written), size_t(frames) * frameBytes, nullptr, 0,
                    PA_SEEK_RELATIVE);
    m_written += frames;
    if (m_written < m_sound.frameCount())
        return;
    pa_stream_set_write_callback(m_stream, nullptr, nullptr);
    if (m_started)
        drain();
}

void PulseAudioOutput::beginPlaying()
{
    pa_operation_unref(pa_stream_cork(m_stream, 0, nullptr, nullptr));
    if (m_written == m_sound.frameCount())
        drain();
}

// Once the whole sound is written and playing, whichever comes last: the server answers once
// it has played it.
void PulseAudioOutput::drain()
{
    if (m_drain)
        return;
    m_drain = pa_stream_drain(
        m_stream, [](pa_stream *, int success, void *self) { outputOf(self)->onDrained(success); },
        this);
}

void PulseAudioOutput::onDrained(bool success)
{
    done(m_drain);
    if (success) {
        finishSound();
    } else if (pa_context_errno(m_context) == PA_ERR_TIMEOUT) {
        // libpulse gave up waiting for the answer while the game did not run to read it (the
        // server, had it stalled, would have failed the sound long before): asked again, the
        // server answers at once.
        drain();
    } else if (pa_stream_get_state(m_stream) == PA_STREAM_READY) {
        failSound(failureOf(pa_context_errno(m_context)));
    } // else the stream failed, and its state says why
}

void PulseAudioOutput::onTiming(bool success)
{
    done(m_timing);
    pa_usec_t played = 0;
    if (!success || pa_stream_get_time(m_stream, &played) < 0)
        return; // asked again at the next check
    const auto frames
        = std::min<int64_t>(int64_t(played * uint64_t(m_sound.format.sampleRate) / PA_USEC_PER_SEC),
                            m_sound.frameCount());
    if (frames <= m_played)
        return;
    if (m_played == 0)
        reportHeard();
    m_played = frames;
    m_stuck = microseconds::zero();
}

// Every `checkInterval` while a sound is open: tells a server that lets a request go unanswered
// past its limit, and a sound that the server answers for but does not play, and asks how far
// the sound has played.
void PulseAudioOutput::checkProgress()
{
    if (!m_stream)
        return;
    const microseconds time = now();
    // A check far later than asked for means that the game itself did not run (stopped, or the
    // machine asleep): that time is nobody's fault, and counts as two intervals at most.
    const microseconds since = std::min(time - m_lastCheck, 2 * checkInterval);
    m_lastCheck = time;
    pa_context_rttime_restart(m_context, m_checkTimer, usecOf(time + checkInterval));

    const bool playedAll = m_played == m_sound.frameCount();
    if (pa_stream_get_state(m_stream) != PA_STREAM_READY || m_timing || (m_drain && playedAll)) {
        m_unanswered += since;
        if (m_unanswered < m_limits.answer)
            return;
        // Stalled. The connection stays: a server that goes on answers it again, and one that
        // is gone closes it. Until the server answers the question asked now, opens fail.
        failSound(AudioError(Kind::ServerNotAnswering));
        if (!m_ping)
            ping();
        return;
    }
    m_unanswered = microseconds::zero();
    if (!m_started)
        return; // corked: nothing to ask
    if (!playedAll) {
        m_stuck += since;
        if (m_stuck >= m_limits.answer) {
            failSound(AudioError(pa_stream_is_suspended(m_stream) == 1 ? Kind::DeviceSuspended
                                                                       : Kind::DeviceNotAnswering));
            return;
        }
    }
    m_timing = pa_stream_update_timing_info(
        m_stream, [](pa_stream *, int success, void *self) { outputOf(self)->onTiming(success); },
        this);
}

void PulseAudioOutput::ping()
{
    m_ping = pa_context_get_server_info(
        m_context,
        [](pa_context *, const pa_server_info *info, void *self) {
            done(outputOf(self)->m_ping);
            if (!info) // libpulse's own limit passed (30 s): the server is asked again
                outputOf(self)->ping();
        },
        this);
}

void PulseAudioOutput::finishSound()
{
    m_played = m_sound.frameCount();
    reportFinished();
    dropStream();
}

// The sink or the connection went: a sound already heard counts as played to its end, as it
// does when a device goes mid-way; one not heard yet failed.
void PulseAudioOutput::loseSound(const AudioError &error)
{
    if (m_played > 0)
        finishSound();
    else
        failSound(error);
}

void PulseAudioOutput::failSound(const AudioError &error)
{
    reportFailure(error);
    dropStream();
}

// ---- the GUI thread's side

std::optional<AudioError> PulseAudioOutput::openSound(const AudioBuffer &sound)
{
    if (!m_loop)
        return m_failure;
    const Locker lock(m_loop);
    if (!m_context)
        connectToServer();
    if (auto failure = connectionFailure())
        return failure;
    m_sound = sound;
    m_started = false;
    m_written = m_played = 0;
    if (auto failure = createStream()) {
        m_sound = {};
        return failure;
    }
    m_unanswered = m_stuck = microseconds::zero();
    m_lastCheck = now();
    pa_context_rttime_restart(m_context, m_checkTimer, usecOf(m_lastCheck + checkInterval));
    return std::nullopt;
}

std::optional<AudioError> PulseAudioOutput::startSound()
{
    const Locker lock(m_loop);
    m_started = true;
    if (m_stream && pa_stream_get_state(m_stream) == PA_STREAM_READY)
        beginPlaying();
    return std::nullopt; // what the server makes of it comes later
}

void PulseAudioOutput::closeSound()
{
    const Locker lock(m_loop);
    dropStream();
    m_sound = {};
    m_started = false;
    m_written = m_played = 0;
}

int64_t PulseAudioOutput::playedFrames() const
{
    if (!m_loop)
        return 0;
    const Locker lock(m_loop);
    return m_played;
}

std::unique_ptr<AudioOutput> makeSystemAudioOutput()
{
    return std::make_unique<PulseAudioOutput>();
}

} // namespace Lepetaika
