// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/windows/waveoutaudiooutput.h"

#include <QTimer>

#include <windows.h>

#include <mmsystem.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace Lepetaika {

namespace {

using Clock = std::chrono::steady_clock;

// Each device buffer holds 50 ms of sound, and six are queued at once: a worker woken late still
// has 0.3 s queued before the sound would break up.
constexpr int buffersPerSecond = 20;
constexpr int bufferCount = 6;
// How long the destructor lets the worker finish its last device calls.
constexpr std::chrono::milliseconds quitWait {300};

int16_t toSample(float value)
{
    return int16_t(std::clamp(value, -1.0f, 1.0f) * 32767.0f);
}

// waveOut's own words for a failed call, or its number when it has none.
AudioError deviceError(MMRESULT result)
{
    std::array<wchar_t, MAXERRORLENGTH> text {};
    if (waveOutGetErrorTextW(result, text.data(), UINT(text.size())) != MMSYSERR_NOERROR)
        return AudioError(AudioError::Kind::SystemErrorCode, QString::number(result));
    return AudioError(AudioError::Kind::SystemError,
                      QString::fromWCharArray(text.data()).trimmed());
}

bool isQueued(const WAVEHDR &header)
{
    return (header.dwFlags & WHDR_PREPARED) && !(header.dwFlags & WHDR_DONE);
}

} // namespace

struct WaveOutAudioOutput::Shared
{
    Shared()
        : wake(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
          deviceNews(CreateEventW(nullptr, FALSE, FALSE, nullptr))
    { }
    ~Shared()
    {
        CloseHandle(wake);
        CloseHandle(deviceNews);
    }
    Shared(const Shared &) = delete;
    Shared &operator=(const Shared &) = delete;

    // Set by the GUI thread when it asks for something new; set by waveOut itself
    // (CALLBACK_EVENT) when the device has opened, closed or given a buffer back.
    const HANDLE wake;
    const HANDLE deviceNews;

    // Held only to copy the fields below, never across a device call.
    std::mutex mutex;
    std::condition_variable workerChanged; // the worker has ended

    // The request, written by the GUI thread. Each open() and close() makes a new sound number;
    // the worker drops a device that plays an older one.
    uint64_t sound = 0;
    AudioBuffer buffer; // the worker takes its own copy, which shares the samples
    bool wanted = false; // a sound is open
    bool started = false;
    bool quit = false;
    bool workerDone = false;

    // The news of the current sound, written by the worker (and by whoever finds it overdue).
    bool opened = false;
    int64_t played = 0; // frames of the buffers that came back played
    bool finished = false;
    bool failed = false; // not heard, and left alone until the next open()
    Clock::time_point owedSince; // since when the sound waits for the news it is owed

    // Told what happens to the sound; null once the output is gone. Under `mutex`, which its
    // closeSound() takes too, so that nothing is told of a sound after it is closed.
    WaveOutAudioOutput *output = nullptr;

    // The current sound goes no further, and the output tells why. Under `mutex`, as are the
    // two below.
    void giveUp(const AudioError &why)
    {
        failed = true;
        if (output)
            output->reportFailure(why);
    }
    void tellHeard()
    {
        if (output)
            output->reportHeard();
    }
    void finish()
    {
        finished = true;
        if (output)
            output->reportFinished();
    }

    // A sound is owed the answer to its open, and once started a buffer back now and then; one
    // that waits for it longer than the limit gives up. Under `mutex`.
    void giveUpIfOverdue(Clock::time_point now)
    {
        const bool owed = wanted && !finished && !failed && (!opened || started);
        if (!owed || now - owedSince <= answerLimit)
            return;
        giveUp(AudioError(opened ? AudioError::Kind::DeviceLost
                                 : AudioError::Kind::DeviceNotAnswering));
    }

    // The worker's news of sound `number`, dropped once that is over or not current.
    template<typename Change> void tell(uint64_t number, Change change)
    {
        std::lock_guard lock(mutex);
        if (number == sound && wanted && !finished && !failed)
            change();
    }
};

namespace {

// The worker: the device as waveOut holds it, and one function for each thing done with it. Only
// the worker's thread touches it; it learns what is wanted from `Shared` and tells it the news.
class Worker
{
public:
    explicit Worker(WaveOutAudioOutput::Shared &shared) : m_shared(shared) { }

    void run();

private:
    // What the GUI thread wants, copied under the lock.
    struct Request
    {
        uint64_t sound = 0;
        AudioBuffer buffer;
        bool wanted = false; // a sound is open
        bool play = false; // and started
        bool over = false; // it has finished or failed
        bool quit = false;
    };

    void waitForNews() const;
    Request takeRequest();
    bool openDevice(uint64_t sound, const AudioBuffer &buffer);
    void startDevice();
    void writeBuffers();
    bool queueBuffer(WAVEHDR &header, std::vector<int16_t> &pcm);
    void closeDevice();
    void endWorker();

    WaveOutAudioOutput::Shared &m_shared;
    // A buffer is free, queued or back (WHDR_DONE) by its flags.
    HWAVEOUT m_device = nullptr;
    uint64_t m_sound = 0; // the sound the device plays
    AudioBuffer m_buffer; // its frames
    int64_t m_written = 0; // frames of it queued so far
    int m_channels = 1;
    int64_t m_bufferFrames = 1;
    bool m_restarted = false;
    bool m_dry = false;
    int64_t m_playedFrames = 0;
    std::array<WAVEHDR, bufferCount> m_headers {};
    std::array<std::vector<int16_t>, bufferCount> m_samples;
};

void Worker::run()
{
    for (;;) {
        waitForNews();
        const Request request = takeRequest();
        if (m_device
            && (m_sound != request.sound || !request.wanted || request.over || request.quit))
            closeDevice();
        if (request.quit)
            break;
        if (!request.wanted || request.over)
            continue;
        if (!m_device && !openDevice(request.sound, request.buffer))
            continue;
        if (request.play && !m_restarted)
            startDevice();
        writeBuffers();
    }
    if (m_device)
        closeDevice();
    endWorker();
}

// Woken by the GUI thread and the device alone, but for a device that gives nothing back (the
// sound is then overdue). One that could not be opened is tried again at the caller's next open().
void Worker::waitForNews() const
{
    const DWORD timeout
        = m_device && m_restarted ? DWORD(WaveOutAudioOutput::answerLimit.count()) : INFINITE;
    const std::array<HANDLE, 2> events {m_shared.wake, m_shared.deviceNews};
    WaitForMultipleObjects(DWORD(events.size()), events.data(), FALSE, timeout);
}

Worker::Request Worker::takeRequest()
{
    std::lock_guard lock(m_shared.mutex);
    m_shared.giveUpIfOverdue(Clock::now());
    return {m_shared.sound,
            m_shared.buffer,
            m_shared.wanted,
            m_shared.started,
            m_shared.finished || m_shared.failed,
            m_shared.quit};
}

// Opens the device for `sound`, paused; tells the failure handler why when it cannot.
bool Worker::openDevice(uint64_t sound, const AudioBuffer &buffer)
{
    const AudioFormat &format = buffer.format;
    m_sound = sound;
    m_buffer = buffer;
    m_written = 0;
    m_channels = format.channels;
    m_bufferFrames = std::max(1, format.sampleRate / buffersPerSecond);
    m_restarted = m_dry = false;
    m_playedFrames = 0;
    // The count is the system's own answer to "is there a device at all".
    if (waveOutGetNumDevs() == 0) {
        m_shared.tell(sound, [&] { m_shared.giveUp(AudioError(AudioError::Kind::NoDevice)); });
        return false;
    }
    WAVEFORMATEX wave {};
    wave.wFormatTag = WAVE_FORMAT_PCM;
    wave.nChannels = WORD(m_channels);
    wave.nSamplesPerSec = DWORD(format.sampleRate);
    wave.wBitsPerSample = 16;
    wave.nBlockAlign = WORD(m_channels * 2);
    wave.nAvgBytesPerSec = wave.nSamplesPerSec * wave.nBlockAlign;
    const MMRESULT result = waveOutOpen(&m_device, WAVE_MAPPER, &wave,
                                        DWORD_PTR(m_shared.deviceNews), 0, CALLBACK_EVENT);
    if (result != MMSYSERR_NOERROR) {
        m_device = nullptr;
        // Wine's answer when its sound server has no sink, which it still counts as a device.
        const AudioError why = result == MMSYSERR_NOTENABLED
            ? AudioError(AudioError::Kind::NoDevice)
            : deviceError(result);
        m_shared.tell(sound, [&] { m_shared.giveUp(why); });
        return false;
    }
    waveOutPause(m_device); // filled now, heard from start() on
    m_shared.tell(sound, [&] {
        m_shared.opened = true;
        m_shared.owedSince = Clock::now();
    });
    return true;
}

void Worker::startDevice()
{
    waveOutRestart(m_device);
    m_restarted = true;
}

// Takes back the buffers the device has played and fills the free ones from the sound; tells
// how far the sound has got, whether it has been heard, and whether to its end.
void Worker::writeBuffers()
{
    bool gaveBack = false, refused = false;
    for (size_t i = 0; i < m_headers.size(); ++i) {
        WAVEHDR &header = m_headers[i];
        if ((header.dwFlags & WHDR_PREPARED) && (header.dwFlags & WHDR_DONE)) {
            m_playedFrames += int64_t(header.dwUser);
            gaveBack = true;
            waveOutUnprepareHeader(m_device, &header, sizeof header);
            header = {};
        }
        if (!(header.dwFlags & WHDR_PREPARED) && !m_dry && !refused)
            refused = !queueBuffer(header, m_samples[i]);
    }
    const bool anyQueued = std::any_of(m_headers.begin(), m_headers.end(), isQueued);
    m_shared.tell(m_sound, [&] {
        m_shared.played = m_playedFrames;
        if (gaveBack) {
            m_shared.owedSince = Clock::now();
            if (m_playedFrames > 0)
                m_shared.tellHeard();
        }
        if (refused) {
            m_shared.giveUp(AudioError(AudioError::Kind::DeviceLost));
        } else if (m_dry && !anyQueued) {
            m_shared.finish();
        }
    });
    if (refused || (m_dry && !anyQueued))
        closeDevice(); // nothing holds the sound card between voices
}

// Fills a free buffer from the sound and queues it; false when the device refused it.
bool Worker::queueBuffer(WAVEHDR &header, std::vector<int16_t> &pcm)
{
    const int64_t got = std::min(m_bufferFrames, m_buffer.frameCount() - m_written);
    m_dry = m_written + got == m_buffer.frameCount();
    if (got == 0)
        return true;
    pcm.resize(size_t(got * m_channels));
    const float *frames = m_buffer.frameData(m_written);
    std::transform(frames, frames + pcm.size(), pcm.begin(), toSample);
    m_written += got;
    header = {};
    header.lpData = reinterpret_cast<LPSTR>(pcm.data());
    header.dwBufferLength = DWORD(pcm.size() * sizeof(int16_t));
    header.dwUser = DWORD_PTR(got);
    return waveOutPrepareHeader(m_device, &header, sizeof header) == MMSYSERR_NOERROR
        && waveOutWrite(m_device, &header, sizeof header) == MMSYSERR_NOERROR;
}

void Worker::closeDevice()
{
    waveOutReset(m_device); // gives every buffer back at once: the sound stops now
    for (WAVEHDR &header : m_headers)
        if (header.dwFlags & WHDR_PREPARED)
            waveOutUnprepareHeader(m_device, &header, sizeof header);
    waveOutClose(m_device);
    m_device = nullptr;
    m_headers = {};
}

void Worker::endWorker()
{
    {
        std::lock_guard lock(m_shared.mutex);
        m_shared.workerDone = true;
    }
    m_shared.workerChanged.notify_all();
}

} // namespace

WaveOutAudioOutput::WaveOutAudioOutput() : m_shared(std::make_shared<Shared>())
{
    m_shared->output = this;
    m_worker = std::thread([shared = m_shared] { Worker(*shared).run(); });
    m_overdueCheck = new QTimer(this);
    m_overdueCheck->setInterval(answerLimit / 4);
    connect(m_overdueCheck, &QTimer::timeout, this, &WaveOutAudioOutput::giveUpIfOverdue);
}

WaveOutAudioOutput::~WaveOutAudioOutput()
{
    close();
    std::unique_lock lock(m_shared->mutex);
    m_shared->output = nullptr;
    m_shared->quit = true;
    SetEvent(m_shared->wake);
    // A device call that hangs must not keep the game from ending: the worker is left to end with
    // the process, holding its own reference to what it uses.
    if (m_shared->workerChanged.wait_for(lock, quitWait, [this] { return m_shared->workerDone; })) {
        lock.unlock();
        m_worker.join();
    } else {
        lock.unlock();
        m_worker.detach();
    }
}

std::optional<AudioError> WaveOutAudioOutput::openSound(const AudioBuffer &sound)
{
    {
        std::lock_guard lock(m_shared->mutex);
        Shared &s = *m_shared;
        ++s.sound;
        s.buffer = sound;
        s.wanted = true;
        s.started = false;
        s.opened = s.finished = s.failed = false;
        s.played = 0;
        s.owedSince = Clock::now();
    }
    SetEvent(m_shared->wake);
    m_overdueCheck->start();
    return std::nullopt;
}

std::optional<AudioError> WaveOutAudioOutput::startSound()
{
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->started = true;
        m_shared->owedSince = Clock::now();
    }
    SetEvent(m_shared->wake);
    return std::nullopt;
}

void WaveOutAudioOutput::closeSound()
{
    m_overdueCheck->stop();
    {
        std::lock_guard lock(m_shared->mutex);
        ++m_shared->sound;
        m_shared->wanted = false;
        m_shared->started = false;
        m_shared->buffer = {};
    }
    SetEvent(m_shared->wake);
}

void WaveOutAudioOutput::giveUpIfOverdue()
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->giveUpIfOverdue(Clock::now());
}

int64_t WaveOutAudioOutput::playedFrames() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->wanted ? m_shared->played : 0;
}

std::unique_ptr<AudioOutput> makeSystemAudioOutput()
{
    return std::make_unique<WaveOutAudioOutput>();
}

} // namespace Lepetaika
