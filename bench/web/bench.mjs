// SPDX-License-Identifier: GPL-3.0-or-later
// The web page's size and speed: each file's bytes as served and gzipped (what the first visit
// downloads), and over RUNS fresh loads on localhost the time from navigation to the start
// prompt and from the tap to the first letter on screen. Reports; fails on no figure.
//   node bench.mjs SITE_DIR [RUNS]      (bench/web/run sets it up)
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, relative, resolve } from "node:path";
import { gzipSync } from "node:zlib";
import { launch, waitForLetter } from "../../tests/web/browser.mjs";
import { serve } from "../../tests/web/server.mjs";

const site = resolve(process.argv[2] || "build-web");
const runs = Number(process.argv[3] || 10);

// What a visit downloads: all but the licence texts, which only a reader asks for.
function files(dir) {
  return readdirSync(dir).filter(name => name !== "licenses").flatMap(name => {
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

const median = values => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const server = await serve(site);
const browser = await launch();
const toPrompt = [], toLetter = [];
for (let run = 0; run < runs; ++run) {
  // A fresh context: nothing cached, no service worker yet, as a first visit.
  const context = await browser.newContext({ viewport: { width: 800, height: 600 } });
  const page = await context.newPage();
  await page.goto(server.url);
  await page.waitForFunction(() => performance.getEntriesByName("lepetaika-prompt").length > 0,
    null, { timeout: 60000 });
  toPrompt.push(await page.evaluate(() => performance.getEntriesByName("lepetaika-prompt")[0].startTime));
  const tapped = Date.now();
  await page.mouse.click(400, 300);
  const letter = await waitForLetter(page, 2000);
  toLetter.push(letter.at - tapped);
  await context.close();
}
await browser.close();
await server.close();
const row = (name, values) =>
  console.log(`| ${name} | ${median(values).toFixed(0)} | ${Math.min(...values).toFixed(0)}–${Math.max(...values).toFixed(0)} |`);
console.log(`${runs} first visits on 127.0.0.1:\n\n| time (ms) | median | range |\n|---|---:|---:|`);
row("navigation to start prompt drawn", toPrompt);
row("tap to letter on screen (screenshots)", toLetter);
