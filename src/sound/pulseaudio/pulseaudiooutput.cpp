// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/pulseaudio/pulseaudiooutput.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <limits>

namespace {

using std::chrono::microseconds;

// Every format that an output takes, the server takes too.
static_assert(AudioFormat::MaxSampleRate <= int(PA_RATE_MAX)
              && AudioFormat::MaxChannels <= int(PA_CHANNELS_MAX));

// What the server may buffer ahead of the ear, and how much it asks for at a time. A voice
// starts as soon as it is uncorked, since it is written before, and stops at once, since it is
// flushed: these only set how often the server asks for more, and each asking wakes both sides.
constexpr microseconds bufferAhead {300000};
constexpr microseconds requestSize {100000};

int64_t nowUs()
{
    return int64_t(pa_rtclock_now());
}

// Every callback of libpulse only wakes the output's thread (and the destructor's wait), which
// then reads what happened from libpulse itself.
void signal(void *loop)
{
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(loop), 0);
}
void onContextState(pa_context *, void *loop)
{
    signal(loop);
}
void onStreamEvent(pa_stream *, void *loop)
{
    signal(loop);
}
void onWrite(pa_stream *, size_t, void *loop)
{
    signal(loop);
}
void onDrained(pa_stream *, int, void *loop)
{
    signal(loop);
}
void onWakeup(pa_mainloop_api *, pa_time_event *, const timeval *, void *loop)
{
    signal(loop);
}

} // namespace

// The loop's lock, for the GUI thread and the output's own: libpulse's thread holds it while
// it runs our callbacks.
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
        m_failure = Failure {AudioError::Kind::NoSoundThread};
        return;
    }
    m_api = pa_threaded_mainloop_get_api(m_loop);
    pa_threaded_mainloop_set_name(m_loop, "lepetaika-sound");
    m_wakeup = m_api->time_new(m_api, nullptr, &onWakeup, m_loop);
    connect(); // the loop is not running yet: nothing to lock against
    if (pa_threaded_mainloop_start(m_loop) < 0) {
        m_failure = Failure {AudioError::Kind::NoSoundThread};
        if (m_context) {
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
            m_context = nullptr;
        }
        pa_threaded_mainloop_free(m_loop); // and the timer made on it
        m_loop = nullptr;
        return;
    }
    m_thread = std::thread([this] { run(); });
}

PulseAudioOutput::~PulseAudioOutput()
{
    if (!m_loop)
        return;
    {
        Locker lock(m_loop);
        m_quitting = true;
        signal(m_loop);
    }
    m_thread.join();
    {
        Locker lock(m_loop);
        m_source.reset();
        // The server is told to drop the stream, and given a short while to say it has: closing
        // the socket alone would leave a voice playing for as long as anything else still holds
        // the socket (a helper that another library forked from this process, say).
        cancelDrain();
        if (isStreamReady() && isConnected()) {
            pa_stream_set_write_callback(m_stream, nullptr, nullptr);
            if (pa_stream_disconnect(m_stream) == 0) {
                const int64_t deadline = nowUs() + microseconds(m_limits.shutdown).count();
                while (PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream)) && nowUs() < deadline) {
                    wakeAt(deadline);
                    pa_threaded_mainloop_wait(m_loop);
                }
            }
        }
        dropStream();
        m_api->time_free(m_wakeup);
        if (m_sinkListing)
            pa_operation_unref(m_sinkListing);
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

AudioError PulseAudioOutput::Failure::error() const
{
    return AudioError(kind, words ? QString::fromUtf8(words) : QString());
}

void PulseAudioOutput::raise(const Failure &failure)
{
    throw failure.error();
}

PulseAudioOutput::Failure PulseAudioOutput::failureOf(int paError)
{
    using Kind = AudioError::Kind;
    switch (paError) {
    case PA_ERR_CONNECTIONREFUSED:
    case PA_ERR_INVALIDSERVER:
        return {Kind::NoServer};
    case PA_ERR_CONNECTIONTERMINATED:
        return {Kind::ServerLost};
    case PA_ERR_TIMEOUT:
        return {Kind::ServerNotAnswering};
    case PA_ERR_NOENTITY:
    case PA_ERR_KILLED:
        return {Kind::NoDevice};
    default:
        return {Kind::SystemError, pa_strerror(paError)};
    }
}

// ---- the output's thread

void PulseAudioOutput::run()
{
    Locker lock(m_loop);
    while (!m_quitting) {
        update();
        if (const size_t bytes = bytesWanted(); bytes > 0) {
            write(bytes);
            continue;
        }
        int64_t next = std::numeric_limits<int64_t>::max();
        for (const int64_t deadline : {m_connectDeadlineUs, m_retryAtUs, m_streamDeadlineUs})
            if (deadline > 0)
                next = std::min(next, deadline);
        wakeAt(next);
        pa_threaded_mainloop_wait(m_loop);
    }
}

void PulseAudioOutput::update()
{
    const int64_t now = nowUs();
    const pa_context_state_t state
        = m_context ? pa_context_get_state(m_context) : PA_CONTEXT_FAILED;
    if (!PA_CONTEXT_IS_GOOD(state)) {
        if (m_retryAtUs == 0) {
            // A connection that was up and went is lost; one that never came up found no server.
            Failure failure = m_context ? failureOf(pa_context_errno(m_context))
                                        : Failure {AudioError::Kind::NoSoundSystem};
            if (m_failure && failure.kind == AudioError::Kind::ServerLost)
                failure = {AudioError::Kind::NoServer};
            failConnection(failure);
        } else if (now >= m_retryAtUs) {
            connect();
        }
        return;
    }
    if (state != PA_CONTEXT_READY) {
        if (now >= m_connectDeadlineUs)
            failConnection({AudioError::Kind::ServerNotAnswering});
        return;
    }
    if (!m_sinkListing) { // ready since the last look
        m_connectDeadlineUs = 0;
        m_failure.reset();
        // Subscribed before the list is asked for: a sink that comes or goes meanwhile is told
        // by an event, and a set does not mind hearing of one twice.
        pa_context_set_subscribe_callback(
            m_context,
            [](pa_context *, pa_subscription_event_type_t event, uint32_t index, void *self) {
                auto *sinks = &static_cast<PulseAudioOutput *>(self)->m_sinks;
                if ((event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK)
                    return;
                if ((event & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_NEW)
                    sinks->insert(index);
                else if ((event & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE)
                    sinks->erase(index);
            },
            this);
        pa_operation_unref(
            pa_context_subscribe(m_context, PA_SUBSCRIPTION_MASK_SINK, nullptr, nullptr));
        m_sinkListing = pa_context_get_sink_info_list(
            m_context,
            [](pa_context *, const pa_sink_info *info, int eol, void *self) {
                if (eol == 0 && info)
                    static_cast<PulseAudioOutput *>(self)->m_sinks.insert(info->index);
            },
            this);
    }
    updateStream(now);
}

void PulseAudioOutput::updateStream(int64_t now)
{
    if (!m_stream)
        return;
    switch (pa_stream_get_state(m_stream)) {
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED: {
        // Its sink gone with no other to move to, or no device found for it, or the connection
        // failing. PipeWire takes a stream first and then, finding no sink for it, fails it
        // with an input/output error.
        const int error = pa_context_errno(m_context);
        const Failure failure
            = error == PA_ERR_IO ? Failure {AudioError::Kind::NoDevice} : failureOf(error);
        dropStream();
        endVoice(failure);
        return;
    }
    case PA_STREAM_READY:
        break;
    default: // still being set up
        if (now >= m_streamDeadlineUs)
            failConnection({AudioError::Kind::ServerNotAnswering});
        return;
    }
    if (m_voice == Voice::Due && bytesWanted() == 0) // written ahead, as far as it can be
        beginPlaying();
    if (m_voice != Voice::Playing) {
        m_streamDeadlineUs = 0;
        return;
    }
    if (m_drain && pa_operation_get_state(m_drain) != PA_OPERATION_RUNNING) {
        // Drained once: a request for more that comes after it would drain the corked stream
        // again, and that drain would never end. The next voice asks again.
        cancelDrain();
        pa_stream_set_write_callback(m_stream, nullptr, nullptr);
        pa_operation_unref(pa_stream_cork(m_stream, 1, nullptr, nullptr));
        m_streamDeadlineUs = 0;
        m_voice = Voice::Finished;
        reportFinished();
    } else if (now >= m_streamDeadlineUs) {
        // The sound not played in time: the server is stalled. The connection goes, and a new
        // one is tried.
        failConnection({AudioError::Kind::ServerNotAnswering});
    } else if (m_dry) {
        drain();
    }
}

size_t PulseAudioOutput::bytesWanted() const
{
    const Voice voice = m_voice;
    if (!m_source || m_dry || !isStreamReady()
        || (voice != Voice::Written && voice != Voice::Due && voice != Voice::Playing))
        return 0;
    const size_t bytes = pa_stream_writable_size(m_stream);
    const size_t frameBytes = sizeof(float) * size_t(m_streamFormat.channels);
    return bytes == size_t(-1) || bytes < frameBytes ? 0 : bytes;
}

void PulseAudioOutput::write(size_t bytes)
{
    const size_t frameBytes = sizeof(float) * size_t(m_streamFormat.channels);
    const auto asked = int64_t(bytes / frameBytes);
    m_block.resize(bytes / sizeof(float));
    const uint64_t voice = m_voiceNumber;
    // The file is read without the loop's lock: libpulse's thread waits on it, and a disk may
    // take its time. close() waits for this read instead, on the source's lock.
    pa_threaded_mainloop_unlock(m_loop);
    std::unique_lock source(m_sourceLock);
    int64_t got = 0;
    // close() may have ended the voice while the loop was unlocked, which cppcheck cannot see.
    // cppcheck-suppress knownConditionTrueFalse
    if (m_source && m_voiceNumber == voice) {
        got = std::min(asked, m_source->frameCount() - m_readFrames);
        std::copy_n(m_source->frameData(m_readFrames), got * m_streamFormat.channels,
                    m_block.data());
        m_readFrames += got;
    }
    pa_threaded_mainloop_lock(m_loop);
    source.unlock();
    // cppcheck-suppress knownConditionTrueFalse ; see above
    if (m_voiceNumber != voice || !isStreamReady())
        return; // closed or failed meanwhile
    if (got > 0) {
        // The first write of a voice lands where the server reads now, whatever an underrun left.
        const pa_seek_mode_t seek = m_delivered.load(std::memory_order_relaxed) == 0
            ? PA_SEEK_RELATIVE_ON_READ
            : PA_SEEK_RELATIVE;
        pa_stream_write(m_stream, m_block.data(), size_t(got) * frameBytes, nullptr, 0, seek);
        m_delivered.fetch_add(got, std::memory_order_release);
        if (m_voice == Voice::Playing && !m_drain) { // the server asked, so it plays
            m_streamDeadlineUs = nowUs() + microseconds(bufferAhead + m_limits.answer).count();
            reportHeard();
        }
    }
    m_dry = got < asked;
}

// ---- the connection

void PulseAudioOutput::connect()
{
    if (m_context)
        pa_context_unref(m_context);
    m_retryAtUs = 0;
    pa_proplist *properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "ru.lepetaika.Lepetaika");
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ICON_NAME, "ru.lepetaika.Lepetaika");
    pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "game");
    m_context = pa_context_new_with_proplist(m_api, "Лепетайка", properties);
    pa_proplist_free(properties);
    if (!m_context) {
        failConnection({AudioError::Kind::NoSoundSystem});
        return;
    }
    pa_context_set_state_callback(m_context, &onContextState, m_loop);
    m_connectDeadlineUs = nowUs() + microseconds(m_limits.connect).count();
    // No autospawn: starting a server would block this thread, and with it the GUI's lock.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        failConnection(failureOf(pa_context_errno(m_context)));
}

void PulseAudioOutput::failConnection(Failure failure)
{
    m_failure = failure;
    m_sinks.clear();
    if (m_sinkListing) { // cancelled with the connection, if it still runs
        pa_operation_unref(m_sinkListing);
        m_sinkListing = nullptr;
    }
    dropStream();
    endVoice(failure);
    if (m_context) {
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
    }
    m_connectDeadlineUs = 0;
    m_retryAtUs = nowUs() + microseconds(m_limits.retry).count();
}

bool PulseAudioOutput::isConnected() const
{
    return m_context && pa_context_get_state(m_context) == PA_CONTEXT_READY;
}

// ---- the stream

bool PulseAudioOutput::isStreamReady() const
{
    return m_stream && pa_stream_get_state(m_stream) == PA_STREAM_READY;
}

void PulseAudioOutput::createStream(const AudioFormat &format)
{
    const pa_sample_spec sampleSpec {PA_SAMPLE_FLOAT32NE, uint32_t(format.sampleRate),
                                     uint8_t(format.channels)};
    m_stream = pa_stream_new(m_context, "letters", &sampleSpec, nullptr);
    if (!m_stream)
        raise(failureOf(pa_context_errno(m_context)));
    m_streamFormat = format;
    pa_stream_set_state_callback(m_stream, &onStreamEvent, m_loop);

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
    m_streamDeadlineUs = nowUs() + microseconds(m_limits.answer).count();
}

void PulseAudioOutput::dropStream()
{
    cancelDrain();
    m_streamDeadlineUs = 0;
    if (!m_stream)
        return;
    pa_stream_set_state_callback(m_stream, nullptr, nullptr);
    pa_stream_set_write_callback(m_stream, nullptr, nullptr);
    pa_stream_disconnect(m_stream);
    pa_stream_unref(m_stream);
    m_stream = nullptr;
}

// A voice that was being heard is over; one that was not yet is not played, and the failure
// handler is told why. So is one that stopped advancing: the server that holds it may never give
// it back, and the game would wait for its end in silence.
void PulseAudioOutput::endVoice(const Failure &failure)
{
    cancelDrain();
    const Voice voice = m_voice;
    if (voice != Voice::Written && voice != Voice::Due && voice != Voice::Playing)
        return;
    if (voice == Voice::Playing && failure.kind != AudioError::Kind::ServerNotAnswering) {
        m_voice = Voice::Finished;
        reportFinished();
    } else {
        m_voice = Voice::Failed;
        reportFailure(failure.error());
    }
}

void PulseAudioOutput::beginPlaying()
{
    pa_operation_unref(pa_stream_cork(m_stream, 0, nullptr, nullptr));
    m_voice = Voice::Playing;
    const int64_t now = nowUs();
    m_startedAtUs.store(now, std::memory_order_release);
    m_streamDeadlineUs = now + microseconds(bufferAhead + m_limits.answer).count();
}

void PulseAudioOutput::drain()
{
    if (m_drain)
        return;
    m_drain = pa_stream_drain(m_stream, &onDrained, m_loop);
    // Its deadline: the sound still to come, and the server's time to answer after it.
    const int64_t rate = std::max(1, m_streamFormat.sampleRate);
    const int64_t endUs = m_startedAtUs.load(std::memory_order_relaxed)
        + m_delivered.load(std::memory_order_relaxed) * 1000000 / rate;
    m_streamDeadlineUs = std::max(endUs, nowUs()) + microseconds(m_limits.answer).count();
}

void PulseAudioOutput::cancelDrain()
{
    if (!m_drain)
        return;
    pa_operation_cancel(m_drain); // its callback will not come
    pa_operation_unref(m_drain);
    m_drain = nullptr;
}

void PulseAudioOutput::wakeAt(int64_t deadlineUs)
{
    if (deadlineUs == std::numeric_limits<int64_t>::max()) {
        m_api->time_restart(m_wakeup, nullptr);
        return;
    }
    // The loop's timers take the wall clock: the delay is what the monotonic clock says is left.
    timeval at {};
    pa_gettimeofday(&at);
    pa_timeval_add(&at, pa_usec_t(std::max<int64_t>(0, deadlineUs - nowUs())));
    m_api->time_restart(m_wakeup, &at);
}

// ---- the GUI thread's side

std::optional<AudioError> PulseAudioOutput::openSound(const AudioBuffer &sound)
{
    if (!m_loop)
        return m_failure->error();

    const std::lock_guard sourceLock(m_sourceLock);
    Locker lock(m_loop);
    if (!isConnected()) // up and gone, before the output's thread has looked: lost
        return m_failure.value_or(Failure {AudioError::Kind::ServerLost}).error();
    if (!m_sinkListing || pa_operation_get_state(m_sinkListing) != PA_OPERATION_DONE)
        return AudioError(AudioError::Kind::ServerNotAnswering); // its answer is on its way
    if (m_sinks.empty())
        return AudioError(AudioError::Kind::NoDevice);
    const AudioFormat &format = sound.format;
    if (m_stream
        && (format.sampleRate != m_streamFormat.sampleRate
            || format.channels != m_streamFormat.channels))
        dropStream();
    if (!m_stream) {
        try {
            createStream(format);
        } catch (const AudioError &error) {
            return error;
        }
    }

    m_source = sound;
    m_readFrames = 0;
    ++m_voiceNumber;
    m_dry = false;
    m_delivered.store(0, std::memory_order_relaxed);
    m_startedAtUs.store(0, std::memory_order_relaxed);
    m_rate.store(format.sampleRate, std::memory_order_relaxed);
    m_voice = Voice::Written; // ahead, by the output's thread, while corked
    pa_stream_set_write_callback(m_stream, &onWrite, m_loop);
    signal(m_loop);
    return std::nullopt;
}

std::optional<AudioError> PulseAudioOutput::startSound()
{
    if (!m_loop)
        return m_failure->error();
    Locker lock(m_loop);
    if (!m_source)
        return AudioError(AudioError::Kind::NotOpen);
    if (m_voice != Voice::Written)
        return std::nullopt;
    m_voice = Voice::Due;
    if (isStreamReady() && bytesWanted() == 0)
        beginPlaying();
    signal(m_loop); // its thread writes it first and starts it, or drains it, and sets its timer
    return std::nullopt;
}

void PulseAudioOutput::closeSound()
{
    if (!m_loop)
        return;
    const std::lock_guard sourceLock(m_sourceLock); // the output's thread reads it no more
    Locker lock(m_loop);
    if (m_voice != Voice::None && m_voice != Voice::Finished) {
        cancelDrain();
        if (isStreamReady()) {
            pa_operation_unref(pa_stream_cork(m_stream, 1, nullptr, nullptr));
            pa_operation_unref(pa_stream_flush(m_stream, nullptr, nullptr));
        }
    }
    m_source.reset();
    ++m_voiceNumber;
    m_dry = false;
    m_voice = Voice::None;
    m_delivered.store(0, std::memory_order_relaxed);
    m_startedAtUs.store(0, std::memory_order_relaxed);
}

int64_t PulseAudioOutput::playedFrames() const
{
    const int64_t delivered = m_delivered.load(std::memory_order_acquire);
    if (isFinished())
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
    return m_voice == Voice::Finished;
}

std::unique_ptr<AudioOutput> makeSystemAudioOutput()
{
    return std::make_unique<PulseAudioOutput>();
}
