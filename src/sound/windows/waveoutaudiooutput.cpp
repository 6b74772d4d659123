// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/windows/waveoutaudiooutput.h"

#include <QCoreApplication>

#include <windows.h>

#include <mmsystem.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Each device buffer holds 50 ms of sound, and six are queued at once: a worker woken late still
// has 0.3 s queued before the sound would break up.
constexpr int buffersPerSecond = 20;
constexpr int bufferCount = 6;
// How long the destructor lets the worker finish its last device calls.
constexpr int quitWaitMs = 300;

int16_t toSample(float value)
{
    return int16_t(std::clamp(value, -1.0f, 1.0f) * 32767.0f);
}

QString deviceErrorText(MMRESULT result)
{
    std::array<wchar_t, MAXERRORLENGTH> text {};
    if (waveOutGetErrorTextW(result, text.data(), UINT(text.size())) != MMSYSERR_NOERROR)
        return QCoreApplication::translate("WaveOutAudioOutput", "waveOut error %1").arg(result);
    return QString::fromWCharArray(text.data()).trimmed();
}

QString lostDeviceText()
{
    return QCoreApplication::translate("WaveOutAudioOutput", "the audio device was lost");
}

QString noDeviceText()
{
    return QCoreApplication::translate("AudioOutput", "no audio output device");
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

    // Held only to copy the fields below, never across a device call or a read of the source.
    std::mutex mutex;
    std::condition_variable workerChanged; // the worker has left a read, or has ended

    // The request, written by the GUI thread. Each open() and close() makes a new sound number;
    // the worker drops a device that plays an older one.
    uint64_t sound = 0;
    AudioFormat format;
    AudioSource *source = nullptr; // null: no sound is wanted
    bool started = false;
    bool quit = false;
    // The worker is inside source->read(); close() waits for that one read to end.
    bool reading = false;
    bool workerDone = false;

    // The news of the current sound, written by the worker (and by whoever finds it overdue).
    bool opened = false;
    int64_t played = 0; // frames of the buffers that came back played
    bool finished = false;
    bool failed = false; // not heard, and left alone until the next open()
    Clock::time_point owedSince; // since when the sound waits for the news it is owed

    // Told of the failures; null once the output is gone. Under `mutex`, as is its handler.
    const WaveOutAudioOutput *output = nullptr;

    // The current sound goes no further, and the output's failure handler is told why: one that
    // was playing on the device is finished, one that was not is failed, for the caller to open
    // again. Under `mutex`.
    void giveUp(const QString &why)
    {
        (opened && started ? finished : failed) = true;
        if (output)
            output->reportFailure(why.toStdString());
    }

    // A sound is owed the answer to its open, and once started a buffer back now and then; one
    // that waits for it longer than the limit gives up. Under `mutex`.
    void giveUpIfOverdue(Clock::time_point now)
    {
        const bool owed = source && !finished && !failed && (!opened || started);
        if (!owed || now - owedSince <= std::chrono::milliseconds(AnswerLimitMs))
            return;
        giveUp(opened ? lostDeviceText()
                      : QCoreApplication::translate("WaveOutAudioOutput",
                                                    "the audio device does not answer"));
    }

    void run();
    // Reads from the source of sound `number` without holding the lock; 0 once it is not current.
    int64_t read(uint64_t number, float *frames, int64_t frameCount);
    // The worker's news of sound `number`, dropped once that is over or not current.
    template<typename Change> void tell(uint64_t number, Change change)
    {
        std::lock_guard lock(mutex);
        if (number == sound && source && !finished && !failed)
            change();
    }
};

int64_t WaveOutAudioOutput::Shared::read(uint64_t number, float *frames, int64_t frameCount)
{
    AudioSource *from = nullptr;
    {
        std::lock_guard lock(mutex);
        if (number != sound || !source)
            return 0;
        from = source;
        reading = true;
    }
    const int64_t got = std::clamp<int64_t>(from->read(frames, frameCount), 0, frameCount);
    {
        std::lock_guard lock(mutex);
        reading = false;
    }
    workerChanged.notify_all();
    return got;
}

void WaveOutAudioOutput::Shared::run()
{
    // The device as waveOut holds it: a buffer is free, queued or back (WHDR_DONE) by its flags.
    HWAVEOUT device = nullptr;
    uint64_t deviceSound = 0;
    int channels = 1;
    int64_t bufferFrames = 1;
    bool restarted = false;
    bool dry = false;
    int64_t playedFrames = 0;
    std::array<WAVEHDR, bufferCount> headers {};
    std::array<std::vector<int16_t>, bufferCount> samples;
    std::vector<float> frames;

    const auto closeDevice = [&] {
        waveOutReset(device); // gives every buffer back at once: the sound stops now
        for (WAVEHDR &header : headers)
            if (header.dwFlags & WHDR_PREPARED)
                waveOutUnprepareHeader(device, &header, sizeof header);
        waveOutClose(device);
        device = nullptr;
        headers = {};
    };
    // Fills a free buffer from the source and queues it; false when the device refused it.
    const auto queue = [&](WAVEHDR &header, std::vector<int16_t> &pcm) {
        frames.resize(size_t(bufferFrames * channels));
        const int64_t got = read(deviceSound, frames.data(), bufferFrames);
        dry = got < bufferFrames;
        if (got == 0)
            return true;
        pcm.resize(size_t(got * channels));
        std::transform(frames.begin(), frames.begin() + ptrdiff_t(pcm.size()), pcm.begin(),
                       toSample);
        header = {};
        header.lpData = reinterpret_cast<LPSTR>(pcm.data());
        header.dwBufferLength = DWORD(pcm.size() * sizeof(int16_t));
        header.dwUser = DWORD_PTR(got);
        return waveOutPrepareHeader(device, &header, sizeof header) == MMSYSERR_NOERROR
            && waveOutWrite(device, &header, sizeof header) == MMSYSERR_NOERROR;
    };
    const auto open = [&](uint64_t number, const AudioFormat &format) {
        deviceSound = number;
        channels = format.channels;
        bufferFrames = std::max(1, format.sampleRate / buffersPerSecond);
        restarted = dry = false;
        playedFrames = 0;
        // The count is the system's own answer to "is there a device at all".
        if (waveOutGetNumDevs() == 0) {
            tell(number, [&] { giveUp(noDeviceText()); });
            return false;
        }
        WAVEFORMATEX wave {};
        wave.wFormatTag = WAVE_FORMAT_PCM;
        wave.nChannels = WORD(channels);
        wave.nSamplesPerSec = DWORD(format.sampleRate);
        wave.wBitsPerSample = 16;
        wave.nBlockAlign = WORD(channels * 2);
        wave.nAvgBytesPerSec = wave.nSamplesPerSec * wave.nBlockAlign;
        const MMRESULT result
            = waveOutOpen(&device, WAVE_MAPPER, &wave, DWORD_PTR(deviceNews), 0, CALLBACK_EVENT);
        if (result != MMSYSERR_NOERROR) {
            device = nullptr;
            // Wine's answer when its sound server has no sink, which it still counts as a device.
            const QString words
                = result == MMSYSERR_NOTENABLED ? noDeviceText() : deviceErrorText(result);
            tell(number, [&] { giveUp(words); });
            return false;
        }
        waveOutPause(device); // filled now, heard from start() on
        tell(number, [&] {
            opened = true;
            owedSince = Clock::now();
        });
        return true;
    };

    for (;;) {
        // Woken by the GUI thread and the device alone, but for a device that gives nothing back
        // (the sound is then overdue). One that could not be opened is tried again at the
        // caller's next open().
        const DWORD timeout = device && restarted ? DWORD(AnswerLimitMs) : INFINITE;
        const std::array<HANDLE, 2> events {wake, deviceNews};
        WaitForMultipleObjects(DWORD(events.size()), events.data(), FALSE, timeout);

        uint64_t current = 0;
        bool wanted = false, play = false, over = false, stop = false;
        AudioFormat format;
        {
            std::lock_guard lock(mutex);
            giveUpIfOverdue(Clock::now());
            current = sound;
            wanted = source != nullptr;
            play = started;
            over = finished || failed;
            stop = quit;
            format = this->format;
        }
        if (device && (deviceSound != current || !wanted || over || stop))
            closeDevice();
        if (stop)
            break;
        if (!wanted || over)
            continue;
        if (!device && !open(current, format))
            continue;

        if (play && !restarted) {
            waveOutRestart(device);
            restarted = true;
        }
        bool gaveBack = false, refused = false;
        for (size_t i = 0; i < headers.size(); ++i) {
            WAVEHDR &header = headers[i];
            if ((header.dwFlags & WHDR_PREPARED) && (header.dwFlags & WHDR_DONE)) {
                playedFrames += int64_t(header.dwUser);
                gaveBack = true;
                waveOutUnprepareHeader(device, &header, sizeof header);
                header = {};
            }
            if (!(header.dwFlags & WHDR_PREPARED) && !dry && !refused)
                refused = !queue(header, samples[i]);
        }
        const bool anyQueued = std::any_of(headers.begin(), headers.end(), isQueued);
        tell(current, [&] {
            played = playedFrames;
            if (gaveBack)
                owedSince = Clock::now();
            if (refused)
                giveUp(lostDeviceText());
            else
                finished = dry && !anyQueued;
        });
        if (refused || (dry && !anyQueued))
            closeDevice(); // nothing holds the sound card between voices
    }
    if (device)
        closeDevice();
    {
        std::lock_guard lock(mutex);
        workerDone = true;
    }
    workerChanged.notify_all();
}

WaveOutAudioOutput::WaveOutAudioOutput() : m_shared(std::make_shared<Shared>())
{
    m_shared->output = this;
    m_worker = std::thread([shared = m_shared] { shared->run(); });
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
    if (m_shared->workerChanged.wait_for(lock, std::chrono::milliseconds(quitWaitMs),
                                         [this] { return m_shared->workerDone; })) {
        lock.unlock();
        m_worker.join();
    } else {
        lock.unlock();
        m_worker.detach();
    }
}

void WaveOutAudioOutput::open(const AudioFormat &format, AudioSource &source)
{
    close();
    requirePlayable(format);
    {
        std::lock_guard lock(m_shared->mutex);
        Shared &s = *m_shared;
        s.format = format;
        s.source = &source;
        s.opened = s.finished = s.failed = false;
        s.played = 0;
        s.owedSince = Clock::now();
    }
    SetEvent(m_shared->wake);
}

void WaveOutAudioOutput::start()
{
    {
        std::lock_guard lock(m_shared->mutex);
        if (!m_shared->source)
            throw AudioError(QCoreApplication::translate("WaveOutAudioOutput", "no sound is open")
                                 .toStdString());
        m_shared->started = true;
        m_shared->owedSince = Clock::now();
    }
    SetEvent(m_shared->wake);
}

void WaveOutAudioOutput::close()
{
    {
        std::unique_lock lock(m_shared->mutex);
        ++m_shared->sound;
        m_shared->source = nullptr;
        m_shared->started = false;
        // A read under way ends within a block of the file; none starts after this.
        m_shared->workerChanged.wait(lock, [this] { return !m_shared->reading; });
    }
    SetEvent(m_shared->wake);
}

int64_t WaveOutAudioOutput::playedFrames() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->source ? m_shared->played : 0;
}

bool WaveOutAudioOutput::isFinished() const
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->giveUpIfOverdue(Clock::now());
    return m_shared->source && m_shared->finished;
}

void WaveOutAudioOutput::setFailureHandler(FailureHandler handler)
{
    std::lock_guard lock(m_shared->mutex); // the worker tells it under the lock
    AudioOutput::setFailureHandler(std::move(handler));
}

std::unique_ptr<AudioOutput> makeSystemAudioOutput()
{
    return std::make_unique<WaveOutAudioOutput>();
}
