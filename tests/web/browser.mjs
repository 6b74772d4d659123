// SPDX-License-Identifier: GPL-3.0-or-later
// The helpers that read what the page shows (its screenshots, taken by the engine without
// running anything in the page) and says (the private PulseAudio server's null sink, whose
// environment the caller has: tests/harness/sound-server env). The engines: engines.mjs.
import { spawn } from "node:child_process";
import { inflateSync } from "node:zlib";

// The RGB(A) pixels of an 8-bit, non-interlaced PNG such as the engines' screenshots, decoded here
// rather than in a second page of the browser, which would change what the tested page may do.
function decodePng(png) {
  const chunks = [];
  let width = 0, height = 0, channels = 0;
  for (let at = 8; at < png.length;) {
    const length = png.readUInt32BE(at);
    const type = png.toString("latin1", at + 4, at + 8);
    const body = png.subarray(at + 8, at + 8 + length);
    if (type === "IHDR") {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || body[12] !== 0 || ![2, 6].includes(body[9]))
        throw new Error("not an 8-bit RGB or RGBA PNG without interlace");
      channels = body[9] === 6 ? 4 : 3;
    } else if (type === "IDAT") {
      chunks.push(body);
    }
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(chunks));
  const stride = width * channels;
  const pixels = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; ++x) {
      const left = x >= channels ? pixels[y * stride + x - channels] : 0;
      const up = y > 0 ? pixels[(y - 1) * stride + x] : 0;
      const upLeft = x >= channels && y > 0 ? pixels[(y - 1) * stride + x - channels] : 0;
      let predicted = 0;
      if (filter === 1) predicted = left;
      else if (filter === 2) predicted = up;
      else if (filter === 3) predicted = (left + up) >> 1;
      else if (filter === 4) {
        const p = left + up - upLeft;
        const [a, b, c] = [Math.abs(p - left), Math.abs(p - up), Math.abs(p - upLeft)];
        predicted = a <= b && a <= c ? left : b <= c ? up : upLeft;
      }
      pixels[y * stride + x] = (line[x] + predicted) & 0xff;
    }
  }
  return { pixels, channels };
}

// Counts the pixels of a PNG (in base64, or its bytes) that are the letter's red (255,0,0) or
// navy (0,0,128), the start prompt's grey (64,64,64) or its progress bar's green (46,139,87),
// within a small distance for the edges.
export function letterPixels(png) {
  const { pixels, channels } = decodePng(typeof png === "string" ? Buffer.from(png, "base64") : png);
  let red = 0, navy = 0, grey = 0, bar = 0;
  const near = (i, r, g, b) => Math.abs(pixels[i] - r) + Math.abs(pixels[i + 1] - g)
      + Math.abs(pixels[i + 2] - b) < 40;
  for (let i = 0; i < pixels.length; i += channels) {
    if (near(i, 255, 0, 0)) ++red;
    else if (near(i, 0, 0, 128)) ++navy;
    else if (near(i, 64, 64, 64)) ++grey;
    else if (near(i, 46, 139, 87)) ++bar;
  }
  return { red, navy, grey, bar };
}

// Where a screenshot (a PNG in base64) shows the letter (red or navy, with its smoothed edges) and
// the number (dark grey ink in the lower right corner), as { left, top, right, bottom } boxes in
// the screenshot's pixels, null where there is none; and the screenshot's size.
export function inkBoxes(png) {
  const buffer = Buffer.from(png, "base64");
  const width = buffer.readUInt32BE(16), height = buffer.readUInt32BE(20);
  const { pixels, channels } = decodePng(buffer);
  const grow = (box, x, y) => box
    ? { left: Math.min(box.left, x), top: Math.min(box.top, y), right: Math.max(box.right, x),
        bottom: Math.max(box.bottom, y) }
    : { left: x, top: y, right: x, bottom: y };
  let letter = null, number = null;
  for (let y = 0; y < height; ++y)
    for (let x = 0; x < width; ++x) {
      const i = (y * width + x) * channels;
      const [r, g, b] = [pixels[i], pixels[i + 1], pixels[i + 2]];
      if (Math.abs(r - b) > 60)
        letter = grow(letter, x, y);
      else if (r < 120 && g < 120 && b < 120 && x > 0.85 * width && y > 0.85 * height)
        number = grow(number, x, y);
    }
  return { width, height, letter, number };
}

// The pixels on screen now; none while the engine cannot take a screenshot (Chromium, now and
// then, just after a navigation).
async function shown(page) {
  try {
    return letterPixels(await page.screenshot());
  } catch {
    return { red: 0, navy: 0, grey: 0, bar: 0 };
  }
}

// Waits until the start prompt is on screen; returns when (ms). It only looks: what an engine's
// automation runs in the page may count as the user's activation (Chromium's and Firefox's do),
// and the page could then play sound.
export async function waitForPrompt(page, timeout = 30000) {
  const end = Date.now() + timeout;
  while (Date.now() < end) {
    if ((await shown(page)).grey >= 500)
      return Date.now();
    await sleep(20);
  }
  throw new Error(`no start prompt on the page within ${timeout} ms`);
}

// Waits until the prompt waits for the gesture with the game loaded: its progress bar gone.
export async function waitForReady(page, timeout = 30000) {
  const end = Date.now() + timeout;
  while (Date.now() < end) {
    const pixels = await shown(page);
    if (pixels.grey >= 500 && pixels.bar === 0)
      return Date.now();
    await sleep(20);
  }
  throw new Error(`the game did not load within ${timeout} ms`);
}

// Waits until the page shows at least `minimum` letter pixels; returns them and when (ms).
export async function waitForLetter(page, minimum, timeout = 10000) {
  const end = Date.now() + timeout;
  while (Date.now() < end) {
    const pixels = await shown(page);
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
