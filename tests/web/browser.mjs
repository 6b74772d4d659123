// SPDX-License-Identifier: GPL-3.0-or-later
// Debian's Chromium driven by playwright-core, with its sound going to the private PulseAudio
// server whose environment the caller has (tests/harness/sound-server env), and the helpers that
// read what the page shows and says.
import { spawn } from "node:child_process";
import { chromium } from "playwright-core";

export async function launch() {
  return chromium.launch({
    executablePath: process.env.LEPETAIKA_CHROMIUM || "/usr/bin/chromium",
    // Playwright mutes the browser unless told not to: the voices must reach the sound server.
    ignoreDefaultArgs: ["--mute-audio"],
    args: process.getuid?.() === 0 ? ["--no-sandbox"] : [],
    env: process.env,
  });
}

// Counts the pixels of a screenshot (PNG) that are the letter's red (255,0,0) or navy (0,0,128),
// within a small distance for the edges' blending; decoded by the browser itself.
export async function letterPixels(decoder, png) {
  return decoder.evaluate(async data => {
    const image = new Image();
    image.src = "data:image/png;base64," + data;
    await image.decode();
    const canvas = new OffscreenCanvas(image.width, image.height);
    const context = canvas.getContext("2d");
    context.drawImage(image, 0, 0);
    const pixels = context.getImageData(0, 0, image.width, image.height).data;
    let red = 0, navy = 0;
    const near = (i, r, g, b) => Math.abs(pixels[i] - r) + Math.abs(pixels[i + 1] - g)
        + Math.abs(pixels[i + 2] - b) < 40;
    for (let i = 0; i < pixels.length; i += 4) {
      if (near(i, 255, 0, 0)) ++red;
      else if (near(i, 0, 0, 128)) ++navy;
    }
    return { red, navy };
  }, png.toString("base64"));
}

// Waits until the page shows at least `minimum` letter pixels; returns them and when (ms).
export async function waitForLetter(page, decoder, minimum, timeout = 10000) {
  const end = Date.now() + timeout;
  while (Date.now() < end) {
    const pixels = await letterPixels(decoder, await page.screenshot());
    if (pixels.red + pixels.navy >= minimum)
      return { ...pixels, at: Date.now() };
  }
  throw new Error(`no red or navy letter on the page within ${timeout} ms`);
}

// What the private server's null sink plays, recorded through its monitor with the wall-clock
// time of each frame.
export class Recording {
  static rate = 44100;

  start() {
    this.data = Buffer.alloc(0);
    this.origin = Infinity;
    this.process = spawn("parec", ["-d", "lepetaika.monitor", "--raw", "--format=s16le",
      `--rate=${Recording.rate}`, "--channels=1", "--latency-msec=20"]);
    this.process.stdout.on("data", chunk => {
      this.data = Buffer.concat([this.data, chunk]);
      // The frame that just arrived was played now; the earliest estimate is the truest.
      this.origin = Math.min(this.origin, Date.now() - this.frames() * 1000 / Recording.rate);
    });
  }

  frames() { return this.data.length >> 1; }

  stop() { this.process.kill(); }

  // The wall-clock times (ms) at which sounds start: samples over a level well above silence,
  // and a sound ends after 300 ms below it.
  onsets(loud = 1000) {
    const found = [];
    const gap = Recording.rate * 0.3;
    let last = -Infinity;
    for (let frame = 0; frame < this.frames(); ++frame) {
      if (Math.abs(this.data.readInt16LE(frame * 2)) <= loud)
        continue;
      if (frame - last >= gap)
        found.push(this.origin + frame * 1000 / Recording.rate);
      last = frame;
    }
    return found;
  }
}

export const sleep = ms => new Promise(resolve => setTimeout(resolve, ms));
