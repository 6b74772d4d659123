// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "sound/audioerror.h"
#include "sound/audioformat.h"
#include "sound/audiosource.h"

#include <cstdint>
#include <functional>
#include <memory>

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
