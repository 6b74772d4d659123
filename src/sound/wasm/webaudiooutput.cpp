// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/wasm/webaudiooutput.h"

#include <emscripten.h>

#include <algorithm>
#include <cmath>

namespace {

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
}

WebAudioOutput::~WebAudioOutput()
{
    close();
}

void WebAudioOutput::open(const AudioFormat &format, AudioSource &source)
{
    close();
    requirePlayable(format);
    // A suspended context is fine here: it is asked again at start().
    if (const int state = webaudio_state(); state == NoContext || state == ContextFailed)
        throw errorOf(state);
    m_format = format;
    m_source = &source;
}

void WebAudioOutput::start()
{
    if (!m_source)
        throw AudioError(AudioError::Kind::NotOpen);
    if (const int state = webaudio_state(); state != Ready)
        throw errorOf(state);

    std::vector<float> frames;
    constexpr int64_t block = 4096;
    for (;;) {
        const size_t done = frames.size();
        frames.resize(done + size_t(block * m_format.channels));
        const int64_t got = m_source->read(frames.data() + done, block);
        frames.resize(done + size_t(std::max<int64_t>(got, 0) * m_format.channels));
        if (got < block)
            break;
    }
    m_frames = int64_t(frames.size()) / m_format.channels;
    // An empty source has nothing to wait for: a handle the browser does not know has ended.
    m_sound = m_frames > 0
        ? webaudio_play(frames.data(), int(m_frames), m_format.channels, m_format.sampleRate)
        : -1;
}

void WebAudioOutput::close()
{
    webaudio_stop(m_sound);
    m_sound = 0;
    m_cutOffTold = false;
    m_source = nullptr;
    m_frames = 0;
}

int64_t WebAudioOutput::playedFrames() const
{
    if (!m_sound)
        return 0;
    const auto played = int64_t(std::llround(webaudio_played(m_sound) * m_format.sampleRate));
    return std::min(played, m_frames);
}

bool WebAudioOutput::isFinished() const
{
    if (!m_sound)
        return false;
    const int ended = webaudio_ended(m_sound);
    // A voice cut off by its context is over, and the player is told why, once.
    if (ended == CutOff && !m_cutOffTold) {
        m_cutOffTold = true;
        reportFailure(errorOf(ContextFailed));
    }
    return ended != StillPlaying;
}

std::unique_ptr<AudioOutput> makeSystemAudioOutput()
{
    return std::make_unique<WebAudioOutput>();
}
