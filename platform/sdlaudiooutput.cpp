// SPDX-License-Identifier: GPL-3.0-or-later
#include "sdlaudiooutput.h"

#include <SDL.h>

#include <QMetaObject>

#include <algorithm>

SdlAudioOutput::SdlAudioOutput() = default;

SdlAudioOutput::~SdlAudioOutput()
{
    closeDevice();
    finishClosing();
    quitSubsystem();
}

void SdlAudioOutput::initSubsystem()
{
    if (m_subsystemUp)
        return;
    // Else SDL turns SIGINT and SIGTERM into quit events that a Qt program never reads.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Лепетайка");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, "letters");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        throw AudioError(SDL_GetError());
    m_subsystemUp = true;
}

void SdlAudioOutput::quitSubsystem()
{
    if (!m_subsystemUp)
        return;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    m_subsystemUp = false;
}

void SdlAudioOutput::open(const AudioFormat &format, AudioSource &source)
{
    close();
    finishClosing();
    if (format.sampleRate <= 0 || format.channels <= 0 || format.channels > 8)
        throw AudioError("unsupported sample format");

    // A device still open (its sound cut short) serves the next sound of the same format.
    if (m_device != 0
        && (format.sampleRate != m_format.sampleRate || format.channels != m_format.channels
            || SDL_GetAudioDeviceStatus(m_device) == SDL_AUDIO_STOPPED))
        closeDevice();

    if (m_device == 0) {
        // SDL picks its driver once, at init: a server that has gone or has appeared since is
        // only seen after a fresh init. So a failure on an older init is retried on a fresh one.
        for (;;) {
            if (m_reinitNeeded) {
                quitSubsystem();
                m_reinitNeeded = false;
            }
            const bool fresh = !m_subsystemUp;
            try {
                initSubsystem();
                openDevice(format);
                break;
            } catch (const AudioError &) {
                m_reinitNeeded = true;
                if (fresh)
                    throw;
            }
        }
    }

    // The device is paused, so its thread is not in the callback now.
    SDL_LockAudioDevice(m_device);
    m_source = &source;
    SDL_UnlockAudioDevice(m_device);
}

void SdlAudioOutput::openDevice(const AudioFormat &format)
{
    SDL_AudioSpec want {};
    want.freq = format.sampleRate;
    want.format = AUDIO_F32SYS;
    want.channels = static_cast<Uint8>(format.channels);
    want.samples = Uint16(bufferFramesFor(format.sampleRate));
    want.callback = &SdlAudioOutput::callback;
    want.userdata = this;
    SDL_AudioSpec have {};
    // No allowed changes: SDL converts to whatever the device takes.
    m_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (m_device == 0)
        throw AudioError(SDL_GetError());
    m_format = format;
    m_channels = format.channels;
    m_bufferFrames = have.samples > 0 ? have.samples : want.samples;
}

int SdlAudioOutput::bufferFramesFor(int sampleRate)
{
    const double wanted = double(sampleRate) * BufferMs / 1000;
    int frames = 64;
    while (frames < 8192 && frames * 1.5 < wanted) // the power of two nearest to `wanted`
        frames *= 2;
    return frames;
}

void SdlAudioOutput::start()
{
    if (!m_source || m_device == 0)
        throw AudioError("no audio device is open");
    if (SDL_GetAudioDeviceStatus(m_device) == SDL_AUDIO_STOPPED) {
        m_reinitNeeded = true;
        throw AudioError("the audio device has gone");
    }
    SDL_PauseAudioDevice(m_device, 0);
    m_started = true;
}

void SdlAudioOutput::close()
{
    if (m_device != 0) {
        // Paused and under the device's lock: once this returns, the callback is not running
        // and will not run again until the next start.
        SDL_PauseAudioDevice(m_device, 1);
        SDL_LockAudioDevice(m_device);
        m_source = nullptr;
        SDL_UnlockAudioDevice(m_device);
    }
    m_source = nullptr;
    m_started = false;
    m_playedOut = false;
    m_delivered = 0;
    m_sourceDry = false;
    m_buffersSinceDry = 0;
}

void SdlAudioOutput::closeDevice()
{
    close();
    if (m_device == 0)
        return;
    if (SDL_GetAudioDeviceStatus(m_device) == SDL_AUDIO_STOPPED)
        m_reinitNeeded = true;
    // Joins SDL's audio thread.
    SDL_CloseAudioDevice(m_device);
    m_device = 0;
}

void SdlAudioOutput::releasePlayedOutDevice()
{
    if (m_device == 0 || !isFinished())
        return;
    if (SDL_GetAudioDeviceStatus(m_device) == SDL_AUDIO_STOPPED)
        m_reinitNeeded = true;
    // Paused, and once past the lock, the callback is done with this object for good.
    SDL_PauseAudioDevice(m_device, 1);
    SDL_LockAudioDevice(m_device);
    SDL_UnlockAudioDevice(m_device);
    m_playedOut = true;

    // An open device costs SDL a wake-up every few milliseconds even while paused, and closing
    // one blocks for two buffers while SDL drains it: so it goes once its sound has played out,
    // off the GUI thread, and the next sound opens a new one.
    finishClosing();
    m_closing = std::thread([device = m_device] { SDL_CloseAudioDevice(device); });
    m_device = 0;
}

void SdlAudioOutput::finishClosing()
{
    if (m_closing.joinable())
        m_closing.join();
}

bool SdlAudioOutput::isOpen() const
{
    return m_source != nullptr;
}

void SdlAudioOutput::callback(void *userdata, uint8_t *buffer, int byteCount)
{
    auto *output = static_cast<SdlAudioOutput *>(userdata);
    const int frameCount = byteCount / int(sizeof(float)) / output->m_channels;
    // The buffer is SDL's own allocation for samples of the format asked for (AUDIO_F32SYS).
    // cppcheck-suppress invalidPointerCast
    output->fill(reinterpret_cast<float *>(buffer), frameCount);
}

void SdlAudioOutput::fill(float *frames, int frameCount)
{
    int64_t got = 0;
    if (!m_source) {
        // Detached: nothing to play.
    } else if (!m_sourceDry.load(std::memory_order_acquire)) {
        got = std::clamp<int64_t>(m_source->read(frames, frameCount), 0, frameCount);
        m_delivered.fetch_add(got, std::memory_order_release);
        if (got < frameCount)
            m_sourceDry.store(true, std::memory_order_release);
    } else if (m_buffersSinceDry.fetch_add(1, std::memory_order_acq_rel) + 1 == playedOutBuffers) {
        QMetaObject::invokeMethod(
            &m_context, [this] { releasePlayedOutDevice(); }, Qt::QueuedConnection);
    }
    std::fill(frames + got * m_channels, frames + int64_t(frameCount) * m_channels, 0.0f);
}

bool SdlAudioOutput::deviceLost() const
{
    return m_started && m_device != 0 && SDL_GetAudioDeviceStatus(m_device) == SDL_AUDIO_STOPPED;
}

int64_t SdlAudioOutput::playedFrames() const
{
    const int64_t delivered = m_delivered.load(std::memory_order_acquire);
    if (isFinished())
        return delivered;
    // What SDL has been handed is heard about one device buffer later.
    return std::max<int64_t>(0, delivered - m_bufferFrames);
}

bool SdlAudioOutput::isFinished() const
{
    return m_playedOut || deviceLost()
        || (m_sourceDry.load(std::memory_order_acquire)
            && m_buffersSinceDry.load(std::memory_order_acquire) >= playedOutBuffers);
}

std::unique_ptr<AudioOutput> makeSystemAudioOutput()
{
    return std::make_unique<SdlAudioOutput>();
}
