// SPDX-License-Identifier: GPL-3.0-or-later
// The web page's size and speed: each file's bytes as served and gzipped (what the first visit
// downloads), and over RUNS first visits in Debian's Chromium on a network of RATE Mbit/s and
// LATENCY ms (the DevTools protocol's emulation), each in a fresh context (nothing cached, no
// service worker), the time from navigation to the start prompt drawn, to the game loaded, and
// from the tap to the first letter on screen. Reports; fails on no figure.
//   node bench.mjs SITE_DIR [RUNS [RATE [LATENCY]]]      (bench/web/run sets it up)
import { readdirSync, readFileSync, statSync } from "node:fs";
import { createRequire } from "node:module";
import { join, relative, resolve } from "node:path";
import { gzipSync } from "node:zlib";
import { letterPixels, sleep } from "../../tests/web/browser.mjs";
import { serve } from "../../tests/web/server.mjs";

// The tests' locked playwright-core (tests/web/package-lock.json).
const { chromium } = createRequire(new URL("../../tests/web/package.json", import.meta.url))("playwright-core");

const site = resolve(process.argv[2] || "build-web");
const runs = Number(process.argv[3] || 3);
const rate = Number(process.argv[4] || 10);
const latency = Number(process.argv[5] || 40);

// What a visit downloads: all but the licence texts, which only a reader asks for, and the
// precompressed copies, which a host sends in place of their files.
function files(dir) {
  return readdirSync(dir).filter(name => name !== "licenses" && !/\.(gz|br)$/.test(name)).flatMap(name => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? files(path) : [path];
  });
}

const mb = bytes => (bytes / 1e6).toFixed(2);
const sizes = files(site).map(path => {
  const data = readFileSync(path);
  return { file: relative(site, path), bytes: data.length, gzipped: gzipSync(data, { level: 9 }).length };
}).sort((a, b) => b.gzipped - a.gzipped);
console.log("| file | bytes (MB) | gzipped (MB) |\n|---|---:|---:|");
for (const { file, bytes, gzipped } of sizes)
  console.log(`| ${file} | ${mb(bytes)} | ${mb(gzipped)} |`);
const total = key => sizes.reduce((sum, size) => sum + size[key], 0);
console.log(`| all | ${mb(total("bytes"))} | ${mb(total("gzipped"))} |\n`);

// A screenshot through the protocol: Playwright's own would run script in the page. None while
// a navigation commits.
async function shot(session) {
  try {
    return letterPixels((await session.send("Page.captureScreenshot", { format: "png" })).data);
  } catch {
    return { red: 0, navy: 0, grey: 0, bar: 0 };
  }
}

const median = values => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const server = await serve(site);
const browser = await chromium.launch({
  executablePath: process.env.LEPETAIKA_CHROMIUM || "/usr/bin/chromium",
  args: process.getuid?.() === 0 ? ["--no-sandbox"] : [],
});
const toPrompt = [], toReady = [], toLetter = [];
for (let run = 0; run < runs; ++run) {
  const context = await browser.newContext({ viewport: { width: 800, height: 600 } });
  const page = await context.newPage();
  const session = await context.newCDPSession(page);
  await session.send("Network.enable");
  await session.send("Network.emulateNetworkConditions", {
    offline: false, latency, downloadThroughput: rate * 1e6 / 8, uploadThroughput: rate * 1e6 / 8,
  });
  await page.goto(server.url, { waitUntil: "commit" });
  // Loaded: the page marks it when the game waits for the tap.
  for (let end = Date.now() + 120000, pixels = await shot(session); pixels.bar > 0 || pixels.grey < 500;
    pixels = await shot(session)) {
    if (Date.now() > end)
      throw new Error("the game did not load in 120 s");
    await sleep(50);
  }
  const marks = await page.evaluate(() => ({
    // The page draws the prompt first: its first contentful paint. A build whose game drew the
    // prompt marked it itself.
    prompt: (performance.getEntriesByName("lepetaika-prompt")[0]
      ?? performance.getEntriesByName("first-contentful-paint")[0]).startTime,
    ready: performance.getEntriesByName("lepetaika-ready")[0]?.startTime ?? NaN,
  }));
  toPrompt.push(marks.prompt);
  toReady.push(marks.ready);
  const tapped = Date.now();
  await page.mouse.click(400, 300);
  for (let pixels = await shot(session); pixels.red + pixels.navy < 2000; pixels = await shot(session)) {
    if (Date.now() - tapped > 10000)
      throw new Error("no letter 10 s after the tap");
  }
  toLetter.push(Date.now() - tapped);
  await context.close();
}
await browser.close();
await server.close();
const row = (name, values) =>
  console.log(`| ${name} | ${median(values).toFixed(0)} | ${Math.min(...values).toFixed(0)}–${Math.max(...values).toFixed(0)} |`);
console.log(`${runs} first visits at ${rate} Mbit/s and ${latency} ms (server not compressing):\n`);
console.log("| time (ms) | median | range |\n|---|---:|---:|");
row("navigation to start prompt drawn", toPrompt);
row("navigation to the game loaded", toReady);
row("tap (once loaded) to letter on screen (screenshots)", toLetter);
