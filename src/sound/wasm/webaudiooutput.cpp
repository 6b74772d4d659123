// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/wasm/webaudiooutput.h"

#include <QTimer>

#include <emscripten.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace Lepetaika {

namespace {

// How often the browser's clock is looked at while a sound plays: the next letter waits for
// its end a tick of 2 s, so this costs nothing that can be heard.
constexpr std::chrono::milliseconds checkInterval {20};

// The page's one context, which the page makes in the first gesture's handler (the browser lets
// it run only there, data/web/index.html) and wakes at each later one, and the sounds scheduled
// on it.
// clang-format off
EM_JS(void, webaudio_prepare, (), {
    if (Module.lepetaikaAudio)
        return;
    const audio = { context: null, failed: false, sounds: new Map(), next: 1 };
    Module.lepetaikaAudio = audio;
    // The page's context once it is made; told of a device that fails while the page runs
    // (Chromium tells it so).
    audio.current = () => {
        const context = globalThis.lepetaikaPage && globalThis.lepetaikaPage.audio;
        if (context && context !== audio.context) {
            audio.context = context;
            audio.failed = false;
            context.addEventListener("error", () => { audio.failed = true; });
        }
        return audio.context;
    };
});

// 0: ready to play; 1: no context (none in this browser, or it could not be made); 2: the
// browser has not let the page play sound yet; 3: the context failed or was closed.
EM_JS(int, webaudio_state, (), {
    const audio = Module.lepetaikaAudio;
    const context = audio.current();
    if (!context)
        return 1;
    if (audio.failed || context.state === "closed")
        return 3;
    if (context.state !== "running") {
        context.resume().catch(() => {});
        return 2;
    }
    return 0;
});

EM_JS(int, webaudio_play, (const float *frames, int frameCount, int channels, int rate), {
    const audio = Module.lepetaikaAudio;
    const context = audio.context;
    const buffer = context.createBuffer(channels, frameCount, rate);
    const interleaved = HEAPF32.subarray(frames >> 2, (frames >> 2) + frameCount * channels);
    for (let c = 0; c < channels; ++c) {
        const out = buffer.getChannelData(c);
        for (let i = 0; i < frameCount; ++i)
            out[i] = interleaved[i * channels + c];
    }
    const node = context.createBufferSource();
    node.buffer = buffer;
    node.connect(context.destination);
    const sound = { node, start: context.currentTime, duration: buffer.duration, ended: false };
    node.onended = () => { sound.ended = true; };
    node.start(sound.start);
    const id = audio.next++;
    audio.sounds.set(id, sound);
    return id;
});

// Seconds of the sound played so far; its whole length once it has ended.
EM_JS(double, webaudio_played, (int id), {
    const audio = Module.lepetaikaAudio;
    const sound = audio.sounds.get(id);
    if (!sound)
        return 0;
    if (sound.ended)
        return sound.duration;
    return Math.min(sound.duration, Math.max(0, audio.context.currentTime - sound.start));
});

// 0: still playing; 1: played to its end (or unknown); 2: cut off by the context failing.
EM_JS(int, webaudio_ended, (int id), {
    const audio = Module.lepetaikaAudio;
    const sound = audio.sounds.get(id);
    if (!sound || sound.ended)
        return 1;
    return audio.failed || audio.context.state === "closed" ? 2 : 0;
});

EM_JS(void, webaudio_stop, (int id), {
    const audio = Module.lepetaikaAudio;
    const sound = audio.sounds.get(id);
    if (!sound)
        return;
    audio.sounds.delete(id);
    sound.node.onended = null;
    try {
        sound.node.stop();
    } catch (error) {
        // never started, or already ended
    }
    sound.node.disconnect();
});
// clang-format on

// What webaudio_state() and webaudio_ended() answer, named.
enum ContextState { Ready = 0, NoContext = 1, NotAllowed = 2, ContextFailed = 3 };
enum SoundState { StillPlaying = 0, PlayedOut = 1, CutOff = 2 };

// What each failing state of the context is reported as.
AudioError errorOf(int state)
{
    switch (state) {
    case NotAllowed:
        return AudioError(AudioError::Kind::NotAllowed);
    case ContextFailed:
        return AudioError(AudioError::Kind::DeviceFailed);
    default:
        return AudioError(AudioError::Kind::NoDevice);
    }
}

} // namespace

WebAudioOutput::WebAudioOutput()
{
    webaudio_prepare();
    m_check = new QTimer(this);
    m_check->setInterval(checkInterval);
    connect(m_check, &QTimer::timeout, this, &WebAudioOutput::checkSound);
}

WebAudioOutput::~WebAudioOutput()
{
    webaudio_stop(m_sound);
}

std::optional<AudioError> WebAudioOutput::openSound(const AudioBuffer &sound)
{
    // A suspended context is fine here: it is asked again at start().
    if (const int state = webaudio_state(); state == NoContext || state == ContextFailed)
        return errorOf(state);
    m_buffer = sound;
    return std::nullopt;
}

std::optional<AudioError> WebAudioOutput::startSound()
{
    if (const int state = webaudio_state(); state != Ready)
        return errorOf(state);
    m_sound = webaudio_play(m_buffer.samples.constData(), int(m_buffer.frameCount()),
                            m_buffer.format.channels, m_buffer.format.sampleRate);
    m_check->start();
    return std::nullopt;
}

void WebAudioOutput::closeSound()
{
    m_check->stop();
    webaudio_stop(m_sound);
    m_sound = 0;
    m_buffer = {};
}

// What the browser has done with the sound since the last look.
void WebAudioOutput::checkSound()
{
    if (playedFrames() > 0)
        reportHeard();
    switch (webaudio_ended(m_sound)) {
    case StillPlaying:
        return;
    case PlayedOut:
        m_check->stop();
        reportFinished();
        return;
    case CutOff:
        m_check->stop();
        reportFailure(errorOf(ContextFailed));
        return;
    }
}

int64_t WebAudioOutput::playedFrames() const
{
    if (!m_sound)
        return 0;
    const auto played
        = int64_t(std::llround(webaudio_played(m_sound) * m_buffer.format.sampleRate));
    return std::min(played, m_buffer.frameCount());
}

std::unique_ptr<AudioOutput> makeSystemAudioOutput()
{
    return std::make_unique<WebAudioOutput>();
}

} // namespace Lepetaika
