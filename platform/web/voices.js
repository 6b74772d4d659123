// SPDX-License-Identifier: GPL-3.0-or-later
// The voices come beside the page as FLAC (lossless, half the size of the wave files), and the
// browser's own decoder makes each back into the 16-bit wave file that the game reads, sample
// for sample the desktop's, before the game starts: main() waits on this as on the file system.
// Decoded at the file's own rate, so nothing is resampled: a voice keeps its exact start and end,
// and its length, which decides when the next letter comes.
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

  async function make(number) {
    const name = `chars/char${number}`;
    const response = await fetch(locateFile(`${name}.flac`));
    if (!response.ok)
      throw new Error(`${name}.flac: ${response.status} ${response.statusText}`);
    const bytes = new Uint8Array(await response.arrayBuffer());
    const stated = streamInfo(bytes);
    const buffer = await decode(bytes, stated.rate);
    // A decoder that pads or trims would move the next letter: said, and the voice kept as it is.
    if (buffer.length !== stated.frames)
      err(`${name}.flac decoded to ${buffer.length} frames, ${stated.frames} in the file`);
    FS.writeFile(`/${name}.wav`, waveFile(buffer));
  }

  // Run before main(), which waits for the dependency; a voice that cannot be made is missing,
  // and the game reports it when that letter comes, as it does a missing file on the desktop.
  function makeVoices() {
    addRunDependency("lepetaika-voices");
    FS.mkdirTree("/chars");
    const made = [];
    for (let number = 0; number < count; ++number)
      made.push(make(number).catch(error => err(`voice ${number}: ${error.message || error}`)));
    Promise.all(made).then(() => removeRunDependency("lepetaika-voices"));
  }

  Module.preRun = [].concat(Module.preRun ?? [], [makeVoices]);
})();
