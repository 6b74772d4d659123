// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audiooutput.h"

#include <atomic>
#include <cstdint>

// AudioOutput over SDL2's audio subsystem, which picks the system's sound server (PulseAudio,
// PipeWire) or ALSA. SDL's own thread pulls the source; SDL converts rate and sample format.
// SDL's audio subsystem is process-wide and counted: a re-init to find a server that came back
// only takes effect while no other instance holds it, so keep to one at a time.
class SdlAudioOutput final : public AudioOutput
{
public:
    // Frames per device buffer: about 23 ms at 22050 Hz, short enough to hear a voice at once.
    static constexpr int BufferFrames = 512;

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
    bool deviceLost() const;

    bool m_subsystemUp = false;
    // After a failure or a lost device SDL must look for a server afresh.
    bool m_reinitNeeded = false;
    uint32_t m_device = 0;
    AudioFormat m_format;
    bool m_started = false;
    int m_channels = 0;
    int m_bufferFrames = BufferFrames;
    AudioSource *m_source = nullptr;

    // Written by the audio thread, read by the GUI thread.
    std::atomic<int64_t> m_delivered = 0;
    std::atomic<bool> m_sourceDry = false;
    std::atomic<int> m_buffersSinceDry = 0;
};
