// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>

// Interleaved 32-bit float frames at this rate and channel count.
struct AudioFormat
{
    // What every output plays: mono or stereo (the player mixes other counts down), at rates up
    // to PulseAudio's PA_RATE_MAX, above which its server refuses the stream.
    static constexpr int MaxChannels = 2;
    static constexpr int MaxSampleRate = 384000;

    int sampleRate = 0;
    int channels = 0;

    bool isPlayable() const
    {
        return channels >= 1 && channels <= MaxChannels && sampleRate > 0
            && sampleRate <= MaxSampleRate;
    }
};

// Where an output pulls its frames from. Called from the output's own thread (or, for the fake,
// from whoever drives it); returns how many frames it wrote, fewer than asked only at the end.
class AudioSource
{
public:
    virtual ~AudioSource() = default;
    virtual int64_t read(float *frames, int64_t frameCount) = 0;
};

// Why an output cannot play, thrown by open() and start() and told to the failure handler. Each
// kind has one text in the user's language, chosen here for every output; only the sound
// system's own words travel with it.
class AudioError : public std::runtime_error
{
public:
    enum class Kind {
        NoServer, // no sound server to connect to
        ServerNotAnswering, // the server did not answer in time: stalled, or slow to come up
        ServerLost, // the connection to the server went
        NoDevice, // nothing to play on
        DeviceNotAnswering, // the device did not answer its open in time
        DeviceLost, // the device refused a buffer or stopped giving them back
        DeviceFailed, // the device failed (the browser says so)
        NotAllowed, // the browser does not let the page play sound yet
        UnsupportedFormat, // a format that no output plays
        NotOpen, // start() with nothing open
        NoSoundThread, // the output's own thread could not be started
        NoSoundSystem, // the sound system's library could not be set up
        SystemError, // the sound system's own words: systemText()
        SystemErrorCode, // the sound system's error number, which it has no words for (waveOut)
    };

    explicit AudioError(Kind kind, const QString &systemText = {});

    Kind kind() const { return m_kind; }
    // The sound system's words (or number) for SystemError and SystemErrorCode; empty otherwise.
    const QString &systemText() const { return m_systemText; }
    // The reason in the user's language, without a full stop (what() holds it too, in UTF-8).
    QString text() const { return QString::fromUtf8(what()); }

    // The text of `kind` in the user's language: every output's words for its failures.
    static QString textOf(Kind kind, const QString &systemText = {});

private:
    Kind m_kind;
    QString m_systemText;
};

// A sound device that plays one source at a time, pulling its frames as it needs them.
//
// The contract, for every implementation:
// - No call waits for the sound system: each returns at once, on the GUI thread, whatever the
//   sound server or driver is doing (stalled, gone, slow to start). What is not known in time
//   counts as a failure, and each output keeps its own time limits.
// - open() and start() either succeed or throw AudioError; open() with no device to play on
//   throws NoDevice, or tells the failure handler so once it knows. A failure is not final:
//   once a device is there again, the next open() succeeds, without the caller doing anything
//   else.
// - A failure that the sound system makes known only after open() has returned, before the
//   sound was heard (the server took the stream, then found no device for it; waveOut answers
//   the open on its own thread), goes to the failure handler: that sound is not played and does
//   not finish; the caller opens it again.
// - A device lost while a sound plays makes that sound finished at once. An output that knows
//   why may tell the failure handler, once the sound counts as finished.
// - A sound that stops advancing for longer than the output's limit, a voice draining included,
//   goes to the failure handler at once. The PulseAudio output, whose server may only have
//   stalled, counts it as not heard (the caller opens it again); waveOut, whose buffers then
//   never come back, ends it as lost.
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

    // Frames of the source that have really been played so far.
    virtual int64_t playedFrames() const = 0;
    // True once the source has run dry and all of it has been played, or the device was lost.
    virtual bool isFinished() const = 0;

    // Told, on the output's own thread (or within a call of the caller's), why the open sound
    // failed after open(); never for a sound that close() has ended. An output that learns every
    // failure within open() never calls it.
    using FailureHandler = std::function<void(const AudioError &failure)>;
    virtual void setFailureHandler(FailureHandler handler) { m_onFailure = std::move(handler); }

protected:
    // Throws UnsupportedFormat unless `format` is playable.
    static void requirePlayable(const AudioFormat &format);

    void reportFailure(const AudioError &failure) const
    {
        if (m_onFailure)
            m_onFailure(failure);
    }

private:
    FailureHandler m_onFailure;
};

// The system's default output: the default sink of the PulseAudio (or PipeWire) server on Linux,
// the wave mapper's device on Windows, the page's Web Audio context in the browser.
std::unique_ptr<AudioOutput> makeSystemAudioOutput();
