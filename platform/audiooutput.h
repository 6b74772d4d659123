// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <stdexcept>

// Interleaved 32-bit float frames at this rate and channel count.
struct AudioFormat
{
    int sampleRate = 0;
    int channels = 0;
};

// Where an output pulls its frames from. Called from the output's own thread (or, for the fake,
// from whoever drives it); returns how many frames it wrote, fewer than asked only at the end.
class AudioSource
{
public:
    virtual ~AudioSource() = default;
    virtual int64_t read(float *frames, int64_t frameCount) = 0;
};

// Thrown by an output that cannot open or start. The text says why in a few words, without a
// full stop: "no sound server", "no audio output device", "the sound server does not answer",
// or the sound system's own words.
class AudioError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A sound device that plays one source at a time, pulling its frames as it needs them.
//
// The contract, for every implementation:
// - No call waits for the sound system: each returns at once, on the GUI thread, whatever the
//   sound server or driver is doing (stalled, gone, slow to start). What is not known in time
//   counts as a failure, and each output keeps its own time limits.
// - open() and start() either succeed or throw AudioError; with no device to play on, open()
//   throws "no audio output device", or failure() says it once the output has found out. A
//   failure is not final: once a device is there again, the next open() succeeds, without the
//   caller doing anything else.
// - A device lost while a sound plays makes that sound finished at once.
// - Destroying the output stops what plays at once; it waits for the sound system a fraction of
//   a second at most.
class AudioOutput
{
public:
    virtual ~AudioOutput() = default;

    // Opens the device for `format`, paused; the source must outlive the next close().
    virtual void open(const AudioFormat &format, AudioSource &source) = 0;
    // Starts pulling and playing.
    virtual void start() = 0;
    // Stops at once; the source is not touched again after this returns. Safe when not open.
    virtual void close() = 0;

    virtual bool isOpen() const = 0;
    // Frames of the source that have really been played so far.
    virtual int64_t playedFrames() const = 0;
    // True once the source has run dry and all of it has been played, or the device was lost.
    virtual bool isFinished() const = 0;
    // Why the open sound is not heard, once the output knows it after open() (in AudioError's
    // words, translated): a device that could not be opened, which the output tries again by
    // itself while the sound stays open, or one lost on the way, which finishes the sound.
    // Empty otherwise.
    virtual QString failure() const { return {}; }
};

// The system's default output: the default sink of the PulseAudio (or PipeWire) server.
std::unique_ptr<AudioOutput> makeSystemAudioOutput();
