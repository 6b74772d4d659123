// SPDX-License-Identifier: GPL-3.0-or-later
// The voices come beside the page as FLAC (lossless, half the size of the wave files), and the
// browser's own decoder makes each back into the 16-bit wave file that the game reads, sample
// for sample the desktop's. Decoded at the file's own rate, so nothing is resampled: a voice keeps
// its exact start and end, and its length, which decides when the next letter comes. main()
// waits for the first letter's voice alone; the others come while the lesson runs, which draws
// only letters whose voice is there (src/app/main_wasm.cpp).
(() => {
  // The 33 letters of the alphabet (game/alphabet.cpp): chars/char0 … char32.
  const count = 33;

  // The sample rate and length that the FLAC's STREAMINFO block states.
  function streamInfo(bytes) {
    if (bytes.length < 26 || String.fromCharCode(...bytes.subarray(0, 4)) !== "fLaC")
      throw new Error("not a FLAC file");
    const rate = (bytes[18] << 12) | (bytes[19] << 4) | (bytes[20] >> 4);
    const frames = (bytes[21] & 0x0f) * 2 ** 32
        + ((bytes[22] << 24) >>> 0) + (bytes[23] << 16) + (bytes[24] << 8) + bytes[25];
    return { rate, frames };
  }

  // How to take the browser's samples back to 16 bits. Firefox and WebKit divide each by 32768,
  // so all are whole multiples of 1/32768; Chromium multiplies the positive ones by 1/32767
  // (FFmpeg's way), which no other division gives: one sample tells.
  function sampleOf(channels) {
    const byPowerOfTwo = channels.every(data => data.every(value => Number.isInteger(value * 32768)));
    return byPowerOfTwo
      ? value => Math.max(-32768, Math.min(32767, Math.round(value * 32768)))
      : value => Math.max(-32768, Math.min(32767, Math.round(value * (value > 0 ? 32767 : 32768))));
  }

  // A 16-bit PCM wave file of the decoded sound, laid out as libsndfile writes one.
  function waveFile(buffer) {
    const channels = buffer.numberOfChannels, frames = buffer.length;
    const data = frames * channels * 2;
    const view = new DataView(new ArrayBuffer(44 + data));
    const text = (at, word) => [...word].forEach((c, i) => view.setUint8(at + i, c.charCodeAt(0)));
    text(0, "RIFF");
    view.setUint32(4, 36 + data, true);
    text(8, "WAVEfmt ");
    view.setUint32(16, 16, true);
    view.setUint16(20, 1, true);
    view.setUint16(22, channels, true);
    view.setUint32(24, buffer.sampleRate, true);
    view.setUint32(28, buffer.sampleRate * channels * 2, true);
    view.setUint16(32, channels * 2, true);
    view.setUint16(34, 16, true);
    text(36, "data");
    view.setUint32(40, data, true);
    const samples = [];
    for (let c = 0; c < channels; ++c)
      samples.push(buffer.getChannelData(c));
    const sample = sampleOf(samples);
    for (let i = 0, at = 44; i < frames; ++i) {
      for (let c = 0; c < channels; ++c, at += 2)
        view.setInt16(at, sample(samples[c][i]), true);
    }
    return new Uint8Array(view.buffer);
  }

  // Safari before 14.1 knows only the prefixed context, and only the callbacks.
  function decode(bytes, rate) {
    const Offline = globalThis.OfflineAudioContext || globalThis.webkitOfflineAudioContext;
    const context = new Offline(1, 1, rate);
    return new Promise((resolve, reject) => {
      const promise = context.decodeAudioData(bytes.slice().buffer, resolve,
        error => reject(error || new Error("the browser cannot decode it")));
      promise?.catch?.(() => {});
    });
  }

  // A voice's FLAC bytes: from the page, which fetches each until it has it whole
  // (data/web/index.html), or, without it, from beside the game.
  async function flacOf(name) {
    const page = globalThis.lepetaikaPage;
    if (page?.voice)
      return new Uint8Array(await page.voice(Number(name.slice("chars/char".length))));
    const response = await fetch(locateFile(`${name}.flac`));
    if (!response.ok)
      throw new Error(`${name}.flac: ${response.status} ${response.statusText}`);
    return new Uint8Array(await response.arrayBuffer());
  }

  async function make(number) {
    const name = `chars/char${number}`;
    const bytes = await flacOf(name);
    const stated = streamInfo(bytes);
    const buffer = await decode(bytes, stated.rate);
    // A decoder that pads or trims would move the next letter: said, and the voice kept as it is.
    if (buffer.length !== stated.frames)
      err(`${name}.flac decoded to ${buffer.length} frames, ${stated.frames} in the file`);
    FS.writeFile(`/${name}.wav`, waveFile(buffer));
  }

  // Before main(): it waits for the first voice made (the page fetches the first letter's
  // first), as for the file system's download; the others come while the lesson runs. A voice
  // that cannot be made is said on the console and never drawn; the page then fetches the others
  // at once, so that one that can be made holds the game no longer than it must.
  function makeVoices() {
    addRunDependency("lepetaika-voices");
    FS.mkdirTree("/chars");
    let waiting = true;
    const made = () => {
      if (waiting) {
        waiting = false;
        removeRunDependency("lepetaika-voices");
      }
    };
    const failed = number => error => {
      err(`voice ${number}: ${error.message || error}`);
      globalThis.lepetaikaPage?.voicesNow?.();
    };
    const all = Array.from({ length: count }, (_, number) => make(number).then(made, failed(number)));
    // Settled once every voice is made or given up: then main() waits no more in any case.
    Module.lepetaikaVoices = Promise.all(all).then(made);
  }

  Module.preRun = [].concat(Module.preRun ?? [], [makeVoices]);
})();
