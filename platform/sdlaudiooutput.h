// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audiooutput.h"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <thread>

// AudioOutput over SDL2's audio subsystem, which picks the system's sound server (PulseAudio,
// PipeWire) or ALSA. SDL's own thread pulls the source; SDL converts rate and sample format.
// SDL's audio subsystem is process-wide and counted: a re-init to find a server that came back
// only takes effect while no other instance holds it, so keep to one at a time.
class SdlAudioOutput final : public AudioOutput
{
public:
    // A device buffer lasts about this long whatever the rate (1024 frames at 22050 Hz): a voice
    // still starts at once, as the first buffer goes out as soon as it is filled, SDL wakes
    // seldom, and closing, which waits two buffers, stays short.
    static constexpr int BufferMs = 46;

    // Frames per device buffer at `sampleRate`: a power of two, as SDL wants.
    static int bufferFramesFor(int sampleRate);

    SdlAudioOutput();
    ~SdlAudioOutput() override;

    SdlAudioOutput(const SdlAudioOutput &) = delete;
    SdlAudioOutput &operator=(const SdlAudioOutput &) = delete;

    void open(const AudioFormat &format, AudioSource &source) override;
    void start() override;
    void close() override;

    bool isOpen() const override;
    int64_t playedFrames() const override;
    bool isFinished() const override;

private:
    // Called on SDL's audio thread for every device buffer.
    static void callback(void *userdata, uint8_t *buffer, int byteCount);
    void fill(float *frames, int frameCount);
    void initSubsystem();
    void quitSubsystem();
    void openDevice(const AudioFormat &format);
    void closeDevice();
    // On the GUI thread, once the audio thread says the sound has played out.
    void releasePlayedOutDevice();
    void finishClosing();

    // Buffers of silence after the last data: by then the server has played it out.
    static constexpr int playedOutBuffers = 2;
    bool deviceLost() const;

    bool m_subsystemUp = false;
    // After a failure or a lost device SDL must look for a server afresh.
    bool m_reinitNeeded = false;
    uint32_t m_device = 0;
    AudioFormat m_format;
    bool m_started = false;
    int m_channels = 0;
    int m_bufferFrames = 0;
    AudioSource *m_source = nullptr;
    // The sound has played out and its device is gone; it stays finished until close().
    bool m_playedOut = false;
    // Receives the audio thread's word that a sound has played out.
    QObject m_context;
    // Closes a played-out device in the background; joined before SDL is used again.
    std::thread m_closing;

    // Written by the audio thread, read by the GUI thread.
    std::atomic<int64_t> m_delivered = 0;
    std::atomic<bool> m_sourceDry = false;
    std::atomic<int> m_buffersSinceDry = 0;
};
