// SPDX-License-Identifier: GPL-3.0-or-later
#include "waveoutaudiooutput.h"

#include <windows.h>

#include <mmsystem.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Frames per device buffer, and buffers queued at once: at 22050 Hz about 46 ms each and under
// 0.2 s in all. A voice starts as soon as the first buffer is written.
constexpr int bufferFrames = 1024;
constexpr int bufferCount = 4;

std::string errorText(MMRESULT result)
{
    // The mapper's words for "there is no device at all" vary between systems and Wine; the
    // report should say it plainly.
    if (result == MMSYSERR_NODRIVER || result == MMSYSERR_BADDEVICEID
        || result == MMSYSERR_NOTENABLED || waveOutGetNumDevs() == 0)
        return "no audio output device";
    std::array<wchar_t, MAXERRORLENGTH> text {};
    if (waveOutGetErrorTextW(result, text.data(), UINT(text.size())) != MMSYSERR_NOERROR)
        return "waveOut error " + std::to_string(result);
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(size_t(std::max(size, 1)), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), -1, utf8.data(), size, nullptr, nullptr);
    utf8.resize(std::strlen(utf8.c_str()));
    return utf8;
}

int16_t toSample(float value)
{
    return int16_t(std::clamp(value, -1.0f, 1.0f) * 32767.0f);
}

} // namespace

struct WaveOutAudioOutput::Shared
{
    Shared()
        : wake(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
          bufferDone(CreateEventW(nullptr, FALSE, FALSE, nullptr))
    { }
    ~Shared()
    {
        CloseHandle(wake);
        CloseHandle(bufferDone);
    }
    Shared(const Shared &) = delete;
    Shared &operator=(const Shared &) = delete;

    // Set by the GUI thread to wake the worker; set by the device when a buffer has played.
    const HANDLE wake;
    const HANDLE bufferDone;

    std::mutex mutex;
    std::condition_variable answered;
    // All below under `mutex`. Each open() and close() starts a new generation: the worker drops
    // a device of an older one, and touches the source only while its generation is current.
    uint64_t generation = 0;
    bool wanted = false; // a sound is open (paused or playing)
    bool playing = false;
    bool quit = false;
    AudioFormat format;
    AudioSource *source = nullptr;
    // The worker's answer to the open of `answeredGeneration`.
    uint64_t answeredGeneration = 0;
    std::string openError;
    bool workerDone = false;
    // How far the sound of the current generation has got.
    int64_t played = 0;
    bool finished = false;

    void run();
    // The worker's news of the sound of `soundGeneration`, dropped once that is not current.
    void report(uint64_t soundGeneration, int64_t playedFrames, bool isFinished);
};

void WaveOutAudioOutput::Shared::report(uint64_t soundGeneration, int64_t playedFrames,
                                        bool isFinished)
{
    std::lock_guard lock(mutex);
    if (soundGeneration != generation)
        return;
    played = playedFrames;
    finished = finished || isFinished;
}

void WaveOutAudioOutput::Shared::run()
{
    HWAVEOUT device = nullptr;
    uint64_t deviceGeneration = 0;
    std::array<WAVEHDR, bufferCount> headers {};
    std::array<std::vector<int16_t>, bufferCount> samples;
    std::vector<float> frames;
    bool started = false;
    bool dry = false;
    int channels = 1;
    int64_t written = 0;

    const auto closeDevice = [&] {
        if (!device)
            return;
        waveOutReset(device); // returns every buffer at once: the sound stops now
        for (WAVEHDR &header : headers)
            if (header.dwFlags & WHDR_PREPARED)
                waveOutUnprepareHeader(device, &header, sizeof header);
        waveOutClose(device);
        device = nullptr;
    };

    // Fills `header` from the source and queues it; false when the source had nothing left.
    const auto queue = [&](size_t index) {
        WAVEHDR &header = headers[index];
        int64_t got = 0;
        {
            std::lock_guard lock(mutex);
            if (generation != deviceGeneration || !source)
                return false;
            frames.resize(size_t(bufferFrames * channels));
            got = std::max<int64_t>(0, source->read(frames.data(), bufferFrames));
        }
        if (got == 0)
            return false;
        std::vector<int16_t> &pcm = samples[index];
        pcm.resize(size_t(got * channels));
        std::transform(frames.begin(), frames.begin() + ptrdiff_t(pcm.size()), pcm.begin(),
                       toSample);
        if (header.dwFlags & WHDR_PREPARED)
            waveOutUnprepareHeader(device, &header, sizeof header);
        header = {};
        header.lpData = reinterpret_cast<LPSTR>(pcm.data());
        header.dwBufferLength = DWORD(pcm.size() * sizeof(int16_t));
        if (waveOutPrepareHeader(device, &header, sizeof header) != MMSYSERR_NOERROR
            || waveOutWrite(device, &header, sizeof header) != MMSYSERR_NOERROR) {
            report(deviceGeneration, written, true); // the device is gone: the sound is over
            return false;
        }
        written += got;
        return got == bufferFrames;
    };

    for (;;) {
        const std::array<HANDLE, 2> events {wake, bufferDone};
        // While playing the position is read on a short beat too, so the GUI sees it move.
        WaitForMultipleObjects(DWORD(events.size()), events.data(), FALSE,
                               device && started ? 10 : INFINITE);

        uint64_t current = 0;
        bool want = false, play = false, stop = false;
        AudioFormat wantedFormat;
        {
            std::lock_guard lock(mutex);
            current = generation;
            want = wanted;
            play = playing;
            stop = quit;
            wantedFormat = format;
        }
        if (device && (deviceGeneration != current || stop))
            closeDevice();
        if (stop)
            break;

        if (!device && want && deviceGeneration != current) {
            deviceGeneration = current;
            started = dry = false;
            written = 0;
            channels = wantedFormat.channels;
            WAVEFORMATEX wave {};
            wave.wFormatTag = WAVE_FORMAT_PCM;
            wave.nChannels = WORD(channels);
            wave.nSamplesPerSec = DWORD(wantedFormat.sampleRate);
            wave.wBitsPerSample = 16;
            wave.nBlockAlign = WORD(channels * 2);
            wave.nAvgBytesPerSec = wave.nSamplesPerSec * wave.nBlockAlign;
            const MMRESULT result = waveOutOpen(&device, WAVE_MAPPER, &wave, DWORD_PTR(bufferDone),
                                                0, CALLBACK_EVENT);
            if (result != MMSYSERR_NOERROR)
                device = nullptr;
            else
                waveOutPause(device); // filled now, heard from start() on
            {
                std::lock_guard lock(mutex);
                answeredGeneration = current;
                openError = device ? std::string() : errorText(result);
            }
            answered.notify_all();
            if (device)
                for (size_t i = 0; i < headers.size() && !dry; ++i)
                    dry = !queue(i);
        }
        if (!device || deviceGeneration != current)
            continue;

        if (play && !started) {
            waveOutRestart(device);
            started = true;
        }
        bool allDone = true;
        for (size_t i = 0; i < headers.size(); ++i) {
            const bool done
                = !(headers[i].dwFlags & WHDR_PREPARED) || (headers[i].dwFlags & WHDR_DONE);
            if (done && !dry)
                dry = !queue(i);
            allDone = allDone
                && (!(headers[i].dwFlags & WHDR_PREPARED) || (headers[i].dwFlags & WHDR_DONE));
        }
        if (dry && allDone) {
            report(deviceGeneration, written, true);
            // The sound is over: the device is freed until the next one.
            closeDevice();
            continue;
        }
        MMTIME position {};
        position.wType = TIME_SAMPLES;
        if (waveOutGetPosition(device, &position, sizeof position) == MMSYSERR_NOERROR
            && position.wType == TIME_SAMPLES)
            report(deviceGeneration, std::min<int64_t>(position.u.sample, written), false);
    }
    closeDevice();
    {
        std::lock_guard lock(mutex);
        workerDone = true;
    }
    answered.notify_all();
}

WaveOutAudioOutput::WaveOutAudioOutput() : m_shared(std::make_shared<Shared>())
{
    m_worker = std::thread([shared = m_shared] { shared->run(); });
}

WaveOutAudioOutput::~WaveOutAudioOutput()
{
    std::unique_lock lock(m_shared->mutex);
    m_shared->quit = true;
    m_shared->source = nullptr;
    SetEvent(m_shared->wake);
    // A device call that hangs must not keep the window from closing: the worker is left to end
    // with the process, holding its own reference to what it uses.
    if (m_shared->answered.wait_for(lock, std::chrono::milliseconds(OpenAnswerMs),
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
    if (format.sampleRate <= 0 || format.channels < 1 || format.channels > 2)
        throw AudioError("unsupported sample format");

    std::unique_lock lock(m_shared->mutex);
    const uint64_t generation = ++m_shared->generation;
    m_shared->wanted = true;
    m_shared->playing = false;
    m_shared->format = format;
    m_shared->source = &source;
    m_shared->played = 0;
    m_shared->finished = false;
    SetEvent(m_shared->wake);
    const bool answered
        = m_shared->answered.wait_for(lock, std::chrono::milliseconds(OpenAnswerMs),
                                      [&] { return m_shared->answeredGeneration == generation; });
    std::string error = answered ? m_shared->openError : "the audio device does not answer";
    if (!error.empty()) {
        ++m_shared->generation;
        m_shared->wanted = false;
        m_shared->source = nullptr;
        lock.unlock();
        SetEvent(m_shared->wake);
        throw AudioError(error);
    }
    m_open = true;
}

void WaveOutAudioOutput::start()
{
    if (!m_open)
        throw AudioError("no audio device is open");
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->playing = true;
    }
    SetEvent(m_shared->wake);
}

void WaveOutAudioOutput::close()
{
    {
        // Once this lock is held the worker is not inside the source, and will not go back in.
        std::lock_guard lock(m_shared->mutex);
        ++m_shared->generation;
        m_shared->wanted = false;
        m_shared->playing = false;
        m_shared->source = nullptr;
    }
    SetEvent(m_shared->wake);
    m_open = false;
}

bool WaveOutAudioOutput::isOpen() const
{
    return m_open;
}

int64_t WaveOutAudioOutput::playedFrames() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_open ? m_shared->played : 0;
}

bool WaveOutAudioOutput::isFinished() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_open && m_shared->finished;
}

std::unique_ptr<AudioOutput> makeSystemAudioOutput()
{
    return std::make_unique<WaveOutAudioOutput>();
}
