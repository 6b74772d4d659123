// SPDX-License-Identifier: GPL-3.0-or-later
#include "pulseaudiooutput.h"

#include <QCoreApplication>

#include <pulse/pulseaudio.h>

#include <algorithm>

namespace {

using std::chrono::microseconds;

// What the server may buffer ahead of the ear, and how much it asks for at a time. A voice
// starts as soon as it is uncorked, since it is written before, and stops at once, since it is
// flushed: these only set how often the server asks for more, and each asking wakes both sides.
constexpr microseconds bufferAhead {300000};
constexpr microseconds requestSize {100000};

int64_t nowUs()
{
    return int64_t(pa_rtclock_now());
}

} // namespace

// The loop's lock, for the GUI thread: its thread holds it only while it runs our callbacks.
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
        m_failure = {Fault::Other, "cannot start the sound thread"};
        return;
    }
    m_api = pa_threaded_mainloop_get_api(m_loop);
    pa_threaded_mainloop_set_name(m_loop, "lepetaika-sound");
    connect(); // the thread is not running yet: nothing to lock against
    if (pa_threaded_mainloop_start(m_loop) < 0) {
        m_failure = {Fault::Other, "cannot start the sound thread"};
        if (m_context) {
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
            m_context = nullptr;
        }
        pa_threaded_mainloop_free(m_loop); // and the timers made on it
        m_loop = nullptr;
    }
}

PulseAudioOutput::~PulseAudioOutput()
{
    if (!m_loop)
        return;
    {
        Locker lock(m_loop);
        m_source = nullptr;
        // The server is told to drop the stream, and given a short while to say it has: closing
        // the socket alone would leave a voice playing for as long as anything else still holds
        // the socket (a helper that another library forked from this process, say).
        cancelDrain();
        if (m_stream && m_streamReady && m_connected) {
            pa_stream_set_write_callback(m_stream, nullptr, nullptr);
            if (pa_stream_disconnect(m_stream) == 0) {
                m_closing = true;
                armTimer(m_streamTimer, m_limits.shutdown, &PulseAudioOutput::onStreamTimer);
                // The loop's thread clears it, under the lock that the wait gives up meanwhile.
                do
                    pa_threaded_mainloop_wait(m_loop);
                // cppcheck-suppress knownConditionTrueFalse ; cleared by the loop's thread
                while (m_closing);
            }
        }
        dropStream();
        for (pa_time_event *timer : {m_contextTimer, m_streamTimer})
            if (timer)
                m_api->time_free(timer);
        if (m_context) {
            pa_context_set_state_callback(m_context, nullptr, nullptr);
            pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
        }
    }
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
}

std::string PulseAudioOutput::textOf(const Failure &failure)
{
    const char *text = nullptr;
    switch (failure.fault) {
    case Fault::NoServer:
        text = QT_TRANSLATE_NOOP("PulseAudioOutput", "no sound server");
        break;
    case Fault::NoAnswer:
        text = QT_TRANSLATE_NOOP("PulseAudioOutput", "the sound server does not answer");
        break;
    case Fault::Lost:
        text = QT_TRANSLATE_NOOP("PulseAudioOutput", "the connection to the sound server was lost");
        break;
    case Fault::NoDevice:
        text = QT_TRANSLATE_NOOP("PulseAudioOutput", "no audio output device");
        break;
    case Fault::None:
    case Fault::Other:
        return failure.words;
    }
    return QCoreApplication::translate("PulseAudioOutput", text).toStdString();
}

void PulseAudioOutput::raise(const Failure &failure)
{
    throw AudioError(textOf(failure));
}

PulseAudioOutput::Failure PulseAudioOutput::failureOf(int paError)
{
    switch (paError) {
    case PA_ERR_CONNECTIONREFUSED:
    case PA_ERR_INVALIDSERVER:
        return {Fault::NoServer, {}};
    case PA_ERR_CONNECTIONTERMINATED:
        return {Fault::Lost, {}};
    case PA_ERR_TIMEOUT:
        return {Fault::NoAnswer, {}};
    case PA_ERR_NOENTITY:
    case PA_ERR_KILLED:
        return {Fault::NoDevice, {}};
    default:
        return {Fault::Other, pa_strerror(paError)};
    }
}

// ---- the connection, on the loop's thread

void PulseAudioOutput::connect()
{
    if (m_context)
        pa_context_unref(m_context);
    m_connected = false;
    m_sinks.clear();
    m_sinksKnown = false;
    pa_proplist *properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "ru.lepetaika.Lepetaika");
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ICON_NAME, "ru.lepetaika.Lepetaika");
    pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "game");
    m_context = pa_context_new_with_proplist(m_api, "Лепетайка", properties);
    pa_proplist_free(properties);
    if (!m_context) {
        m_failure = {Fault::Other, "cannot reach the sound system"};
        return;
    }
    pa_context_set_state_callback(m_context, &PulseAudioOutput::onContextState, this);
    // No autospawn: starting a server would block this thread, and with it the GUI's lock.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        failConnection(failureOf(pa_context_errno(m_context)));
        return;
    }
    armTimer(m_contextTimer, m_limits.connect, &PulseAudioOutput::onContextTimer);
}

void PulseAudioOutput::failConnection(Failure failure)
{
    m_connected = false;
    m_sinks.clear();
    m_sinksKnown = false;
    m_failure = std::move(failure);
    dropStream();
    endVoice(m_failure);
    // The failed context stays until the next attempt replaces it: the timers are made on it.
    if (m_context) {
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        m_retryDue = true;
        armTimer(m_contextTimer, m_limits.retry, &PulseAudioOutput::onContextTimer);
    }
}

void PulseAudioOutput::onContextState(pa_context *context, void *self)
{
    auto *output = static_cast<PulseAudioOutput *>(self);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
        output->disarm(output->m_contextTimer);
        output->m_connected = true;
        output->m_failure = {};
        // Subscribed before the list is asked for: a sink that comes or goes meanwhile is
        // told by an event, and a set does not mind hearing of one twice.
        pa_context_set_subscribe_callback(
            context,
            [](pa_context *c, pa_subscription_event_type_t event, uint32_t index, void *self) {
                onSinkEvent(c, int(event), index, self);
            },
            output);
        pa_operation_unref(
            pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SINK, nullptr, nullptr));
        pa_operation_unref(
            pa_context_get_sink_info_list(context, &PulseAudioOutput::onSinkInfo, output));
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED: {
        // A connection that was up and went is lost; one that never came up found no server.
        Failure failure = failureOf(pa_context_errno(context));
        if (!output->m_connected && failure.fault == Fault::Lost)
            failure = {Fault::NoServer, {}};
        output->failConnection(std::move(failure));
        break;
    }
    default:
        break;
    }
}

void PulseAudioOutput::onSinkEvent(pa_context *, int event, uint32_t index, void *self)
{
    auto *output = static_cast<PulseAudioOutput *>(self);
    if ((event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK)
        return;
    switch (event & PA_SUBSCRIPTION_EVENT_TYPE_MASK) {
    case PA_SUBSCRIPTION_EVENT_NEW:
        output->m_sinks.insert(index);
        break;
    case PA_SUBSCRIPTION_EVENT_REMOVE:
        output->m_sinks.erase(index);
        break;
    default:
        break;
    }
}

void PulseAudioOutput::onSinkInfo(pa_context *, const pa_sink_info *info, int eol, void *self)
{
    auto *output = static_cast<PulseAudioOutput *>(self);
    if (eol != 0) // the end of the list, or a failure to give it (which the connection then says)
        output->m_sinksKnown = eol > 0;
    else if (info)
        output->m_sinks.insert(info->index);
}

void PulseAudioOutput::onContextTimer(pa_mainloop_api *, pa_time_event *, const timeval *,
                                      void *self)
{
    auto *output = static_cast<PulseAudioOutput *>(self);
    if (std::exchange(output->m_retryDue, false))
        output->connect();
    else if (!output->m_connected) // still connecting at its deadline
        output->failConnection({Fault::NoAnswer, {}});
}

// ---- the stream

void PulseAudioOutput::createStream(const AudioFormat &format)
{
    const pa_sample_spec sampleSpec {PA_SAMPLE_FLOAT32NE, uint32_t(format.sampleRate),
                                     uint8_t(format.channels)};
    m_stream = pa_stream_new(m_context, "letters", &sampleSpec, nullptr);
    if (!m_stream)
        raise(failureOf(pa_context_errno(m_context)));
    m_streamFormat = format;
    m_streamReady = false;
    pa_stream_set_state_callback(m_stream, &PulseAudioOutput::onStreamState, this);

    // A prebuffer of one frame: any write plays at once once uncorked. Corked until a voice
    // starts, so that it is written whole before it is heard.
    const auto frameBytes = uint32_t(pa_frame_size(&sampleSpec));
    pa_buffer_attr buffer;
    buffer.maxlength = uint32_t(-1);
    buffer.tlength = uint32_t(pa_usec_to_bytes(pa_usec_t(bufferAhead.count()), &sampleSpec));
    buffer.prebuf = frameBytes;
    buffer.minreq = uint32_t(pa_usec_to_bytes(pa_usec_t(requestSize.count()), &sampleSpec));
    buffer.fragsize = uint32_t(-1);
    if (pa_stream_connect_playback(m_stream, nullptr, &buffer, PA_STREAM_START_CORKED, nullptr,
                                   nullptr)
        < 0) {
        const Failure failure = failureOf(pa_context_errno(m_context));
        dropStream();
        raise(failure);
    }
    armTimer(m_streamTimer, m_limits.answer, &PulseAudioOutput::onStreamTimer);
}

void PulseAudioOutput::dropStream()
{
    cancelDrain();
    disarm(m_streamTimer);
    if (m_closing) { // the connection went while the output waited for the stream to go
        m_closing = false;
        pa_threaded_mainloop_signal(m_loop, 0);
    }
    if (!m_stream)
        return;
    pa_stream_set_state_callback(m_stream, nullptr, nullptr);
    pa_stream_set_write_callback(m_stream, nullptr, nullptr);
    pa_stream_disconnect(m_stream);
    pa_stream_unref(m_stream);
    m_stream = nullptr;
    m_streamReady = false;
}

// A voice that was being heard is over; one that was not yet is not played, and the failure
// handler is told why. So is one that stopped advancing: the server that holds it may never give
// it back, and the game would wait for its end in silence.
void PulseAudioOutput::endVoice(const Failure &failure)
{
    cancelDrain();
    if (!m_source || m_finished.load(std::memory_order_relaxed) || m_failed)
        return;
    if (m_playing && failure.fault != Fault::NoAnswer) {
        m_finished.store(true, std::memory_order_release);
    } else {
        m_failed = true;
        reportFailure(textOf(failure));
    }
}

void PulseAudioOutput::onStreamState(pa_stream *stream, void *self)
{
    auto *output = static_cast<PulseAudioOutput *>(self);
    if (output->m_closing) {
        const pa_stream_state_t state = pa_stream_get_state(stream);
        if (state == PA_STREAM_TERMINATED || state == PA_STREAM_FAILED) {
            output->m_closing = false;
            pa_threaded_mainloop_signal(output->m_loop, 0);
        }
        return;
    }
    switch (pa_stream_get_state(stream)) {
    case PA_STREAM_READY:
        output->m_streamReady = true;
        output->disarm(output->m_streamTimer);
        if (output->m_source)
            output->fill(pa_stream_writable_size(stream));
        if (output->m_started)
            output->beginPlaying();
        break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED: {
        // Its sink gone with no other to move to, or no device found for it, or the connection
        // failing. PipeWire takes a stream first and then, finding no sink for it, fails it
        // with an input/output error.
        const int error = pa_context_errno(output->m_context);
        const Failure failure = !output->m_streamReady && error == PA_ERR_IO
            ? Failure {Fault::NoDevice, {}}
            : failureOf(error);
        output->dropStream();
        output->endVoice(failure);
        break;
    }
    default:
        break;
    }
}

void PulseAudioOutput::onWrite(pa_stream *, size_t bytes, void *self)
{
    auto *output = static_cast<PulseAudioOutput *>(self);
    output->fill(bytes);
    if (!output->m_playing)
        return;
    if (output->m_dry)
        output->drain();
    else
        output->watchProgress();
}

void PulseAudioOutput::fill(size_t bytes)
{
    if (!m_source || m_dry || !m_streamReady)
        return;
    const size_t frameBytes = sizeof(float) * size_t(m_streamFormat.channels);
    // The first write of a voice lands where the server reads now, whatever an underrun left.
    pa_seek_mode_t seek = m_delivered.load(std::memory_order_relaxed) == 0
        ? PA_SEEK_RELATIVE_ON_READ
        : PA_SEEK_RELATIVE;
    size_t wanted = bytes / frameBytes;
    while (wanted > 0) {
        void *buffer = nullptr;
        size_t size = wanted * frameBytes;
        if (pa_stream_begin_write(m_stream, &buffer, &size) < 0 || size < frameBytes)
            break;
        const auto asked = int64_t(size / frameBytes);
        const int64_t got
            = std::clamp<int64_t>(m_source->read(static_cast<float *>(buffer), asked), 0, asked);
        if (got > 0) {
            pa_stream_write(m_stream, buffer, size_t(got) * frameBytes, nullptr, 0, seek);
            seek = PA_SEEK_RELATIVE;
            m_delivered.fetch_add(got, std::memory_order_release);
        } else {
            pa_stream_cancel_write(m_stream);
        }
        wanted -= size_t(got);
        if (got < asked) {
            m_dry = true;
            break;
        }
    }
}

void PulseAudioOutput::beginPlaying()
{
    pa_operation_unref(pa_stream_cork(m_stream, 0, nullptr, nullptr));
    m_playing = true;
    m_startedAtUs.store(nowUs(), std::memory_order_release);
    if (m_dry)
        drain();
    else
        watchProgress();
}

void PulseAudioOutput::drain()
{
    if (m_drain)
        return;
    m_drain = pa_stream_drain(m_stream, &PulseAudioOutput::onDrained, this);
    // Its deadline: the sound still to come, and the server's time to answer after it.
    const int64_t rate = std::max(1, m_streamFormat.sampleRate);
    const int64_t endUs = m_startedAtUs.load(std::memory_order_relaxed)
        + m_delivered.load(std::memory_order_relaxed) * 1000000 / rate;
    const microseconds toCome(std::max<int64_t>(0, endUs - nowUs()));
    armTimer(m_streamTimer, toCome + m_limits.answer, &PulseAudioOutput::onStreamTimer);
}

void PulseAudioOutput::cancelDrain()
{
    if (!m_drain)
        return;
    pa_operation_cancel(m_drain); // its callback will not come
    pa_operation_unref(m_drain);
    m_drain = nullptr;
}

void PulseAudioOutput::onDrained(pa_stream *stream, int success, void *self)
{
    auto *output = static_cast<PulseAudioOutput *>(self);
    pa_operation_unref(output->m_drain);
    output->m_drain = nullptr;
    output->disarm(output->m_streamTimer);
    if (success) // else the stream failed, which says so itself
        pa_operation_unref(pa_stream_cork(stream, 1, nullptr, nullptr));
    // Drained once: a request for more that comes after it would drain the corked stream again,
    // and that drain would never end. The next voice asks again.
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    output->endVoice({});
}

void PulseAudioOutput::corkAndFlush()
{
    if (!m_stream || !m_streamReady)
        return;
    pa_operation_unref(pa_stream_cork(m_stream, 1, nullptr, nullptr));
    pa_operation_unref(pa_stream_flush(m_stream, nullptr, nullptr));
}

void PulseAudioOutput::watchProgress()
{
    armTimer(m_streamTimer, bufferAhead + m_limits.answer, &PulseAudioOutput::onStreamTimer);
}

void PulseAudioOutput::onStreamTimer(pa_mainloop_api *, pa_time_event *, const timeval *,
                                     void *self)
{
    auto *output = static_cast<PulseAudioOutput *>(self);
    if (output->m_closing) { // the server has not taken the stream back in time: go anyway
        output->m_closing = false;
        pa_threaded_mainloop_signal(output->m_loop, 0);
        return;
    }
    // The stream was not set up, or the sound not played, in time: the server is stalled. The
    // connection goes, and a new one is tried.
    output->failConnection({Fault::NoAnswer, {}});
}

void PulseAudioOutput::armTimer(pa_time_event *&timer, microseconds delay,
                                void (*callback)(pa_mainloop_api *, pa_time_event *,
                                                 const timeval *, void *))
{
    if (!m_context)
        return;
    const pa_usec_t at = pa_rtclock_now() + pa_usec_t(delay.count());
    if (timer)
        pa_context_rttime_restart(m_context, timer, at);
    else
        timer = pa_context_rttime_new(m_context, at, callback, this);
}

void PulseAudioOutput::disarm(pa_time_event *timer)
{
    if (timer)
        m_api->time_restart(timer, nullptr);
}

// ---- the GUI thread's side

void PulseAudioOutput::open(const AudioFormat &format, AudioSource &source)
{
    close();
    if (format.sampleRate <= 0 || uint32_t(format.sampleRate) > PA_RATE_MAX || format.channels <= 0
        || format.channels > 2)
        throw AudioError("unsupported sample format");
    if (!m_loop)
        raise(m_failure);

    Locker lock(m_loop);
    if (!m_connected)
        raise(m_failure);
    if (!m_sinksKnown) // the server's answer is on its way
        raise({Fault::NoAnswer, {}});
    if (m_sinks.empty())
        raise({Fault::NoDevice, {}});
    if (m_stream
        && (format.sampleRate != m_streamFormat.sampleRate
            || format.channels != m_streamFormat.channels))
        dropStream();
    if (!m_stream)
        createStream(format);

    m_source = &source;
    m_started = false;
    m_playing = false;
    m_dry = false;
    m_failed = false;
    m_delivered.store(0, std::memory_order_relaxed);
    m_startedAtUs.store(0, std::memory_order_relaxed);
    m_rate.store(format.sampleRate, std::memory_order_relaxed);
    m_finished.store(false, std::memory_order_release);
    pa_stream_set_write_callback(m_stream, &PulseAudioOutput::onWrite, this);
    // Written ahead while corked, so that it is heard as soon as it starts.
    if (m_streamReady)
        fill(pa_stream_writable_size(m_stream));
}

void PulseAudioOutput::start()
{
    if (!m_loop)
        raise(m_failure);
    Locker lock(m_loop);
    if (!m_source)
        throw AudioError("no audio device is open");
    if (m_started || m_finished.load(std::memory_order_relaxed))
        return;
    m_started = true;
    if (m_streamReady)
        beginPlaying();
}

void PulseAudioOutput::close()
{
    if (!m_loop)
        return;
    Locker lock(m_loop);
    if (m_source && !m_finished.load(std::memory_order_relaxed)) {
        cancelDrain();
        corkAndFlush();
        disarm(m_streamTimer);
    }
    m_source = nullptr;
    m_started = false;
    m_playing = false;
    m_dry = false;
    m_failed = false;
    m_delivered.store(0, std::memory_order_relaxed);
    m_startedAtUs.store(0, std::memory_order_relaxed);
    m_finished.store(false, std::memory_order_release);
}

void PulseAudioOutput::setFailureHandler(FailureHandler handler)
{
    if (!m_loop) {
        AudioOutput::setFailureHandler(std::move(handler));
        return;
    }
    Locker lock(m_loop); // the loop's thread calls it only under the lock
    AudioOutput::setFailureHandler(std::move(handler));
}

bool PulseAudioOutput::isOpen() const
{
    if (!m_loop)
        return false;
    Locker lock(m_loop);
    return m_source != nullptr;
}

int64_t PulseAudioOutput::playedFrames() const
{
    const int64_t delivered = m_delivered.load(std::memory_order_acquire);
    if (m_finished.load(std::memory_order_acquire))
        return delivered;
    const int64_t since = m_startedAtUs.load(std::memory_order_acquire);
    if (since == 0)
        return 0;
    // As far as the clock has run since it started: the server plays it at its rate.
    const int64_t byClock = (nowUs() - since) * m_rate.load(std::memory_order_relaxed) / 1000000;
    return std::clamp<int64_t>(byClock, 0, delivered);
}

bool PulseAudioOutput::isFinished() const
{
    return m_finished.load(std::memory_order_acquire);
}

std::unique_ptr<AudioOutput> makeSystemAudioOutput()
{
    return std::make_unique<PulseAudioOutput>();
}
