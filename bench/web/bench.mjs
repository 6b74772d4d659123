// SPDX-License-Identifier: GPL-3.0-or-later
// The web page's first visit: the bytes each file costs before the first letter (as a host sends
// the precompressed copies), and over RUNS first visits in each engine (engines.mjs: a fresh
// browser each time, nothing cached, no service worker) on two links, each one link shared by
// all of the page's files (tests/web/server.mjs), with a tap before the game is ready, kept
// until it is: the time from navigation to the progress bar full, to the game ready and to the first
// voice started. Prints the tables; fails on no figure.
//   node bench.mjs SITE_DIR [RUNS [ENGINE...]]      (bench/web/run sets it up)
import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
import { join, resolve } from "node:path";
import { sleep } from "../../tests/web/browser.mjs";
import { engines } from "../../tests/web/engines.mjs";
import { serve } from "../../tests/web/server.mjs";

const site = resolve(process.argv[2] || "build-web");
const runs = Number(process.argv[3] || 3);
const chosen = process.argv.slice(4).map(name => name.toLowerCase());
// The tap while the game still comes: at 4 s on the slow link, at 1 s on the fast one.
const links = [
  { name: "1 Mbit/s, 300 ms", rate: 1e6 / 8, latency: 300, tap: 4000 },
  { name: "10 Mbit/s, 40 ms", rate: 10e6 / 8, latency: 40, tap: 1000 },
];

// What comes before the first letter: the page, its scripts, the game's wasm and file system
// and one voice (the largest: the first is drawn at random). Each as a host sends it: its .br
// copy to a browser that takes Brotli (over plain http WebKit takes gzip only).
const mb = bytes => (bytes / 1e6).toFixed(3);
const sized = (file, suffix) => statSync(existsSync(join(site, file + suffix)) ? join(site, file + suffix) : join(site, file)).size;
const named = pattern => readdirSync(site).find(name => pattern.test(name));
const voice = readdirSync(join(site, "chars")).map(name => `chars/${name}`)
  .sort((a, b) => statSync(join(site, b)).size - statSync(join(site, a)).size)[0];
const first = ["index.html", named(/^qtloader\.[0-9a-f]+\.js$/), named(/^lepetaika\.[0-9a-f]+\.js$/),
  named(/\.wasm$/), named(/\.data$/), voice];
console.log("Before the first letter:\n\n| file | Brotli (MB) | gzip (MB) |\n|---|---:|---:|");
const sum = suffix => first.reduce((total, file) => total + sized(file, suffix), 0);
for (const file of first)
  console.log(`| ${file.replace(/\.[0-9a-f]{16}\./, ".")} | ${mb(sized(file, ".br"))} | ${mb(sized(file, ".gz"))} |`);
console.log(`| all | ${mb(sum(".br"))} | ${mb(sum(".gz"))} |\n`);

// Run in the page before its own script: when the first voice starts, on the page's clock.
const markVoice = () => {
  const start = AudioBufferSourceNode.prototype.start;
  AudioBufferSourceNode.prototype.start = function (...args) {
    if (!performance.getEntriesByName("lepetaika-voice").length)
      performance.mark("lepetaika-voice");
    return start.apply(this, args);
  };
};

async function visit(engine, link) {
  const inject = engine.cannot.initScript ? `${engine.pageScript ?? ""}(${markVoice})();` : engine.pageScript;
  const server = await serve(site, 0, { inject, link });
  const browser = await engine.launch();
  try {
    const page = await browser.newPage({ width: 800, height: 600 });
    if (!engine.cannot.initScript)
      await page.addInitScript(markVoice);
    const opened = Date.now();
    await page.goto(server.url);
    await sleep(link.tap - (Date.now() - opened));
    await page.click(400, 300);
    for (const end = Date.now() + 120000; ;) {
      const marks = await page.evaluate(() => Object.fromEntries(["lepetaika-downloaded", "lepetaika-ready", "lepetaika-voice"]
        .map(name => [name, performance.getEntriesByName(name)[0]?.startTime])));
      // (Plain WebDriver gives null for undefined.)
      if (marks["lepetaika-voice"] != null)
        // (A page from before the bar had its mark has none.)
        return [marks["lepetaika-downloaded"], marks["lepetaika-ready"], marks["lepetaika-voice"]];
      if (Date.now() > end)
        throw new Error(`${engine.name}, ${link.name}: no voice in 120 s (${JSON.stringify(marks)})`);
      await sleep(250);
    }
  } finally {
    await browser.close().catch(() => {});
    await server.close();
  }
}

const median = values => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const seconds = values => values.some(value => value == null) ? "—" : `${(median(values) / 1000).toFixed(1)} s (${(Math.min(...values) / 1000).toFixed(1)}–${(Math.max(...values) / 1000).toFixed(1)})`;
console.log(`${runs} first visits each, the tap kept until the game is ready; median (range):\n`);
console.log("| link, engine | bar full | game ready | first voice | bytes' time on the link |\n|---|---:|---:|---:|---:|");
for (const link of links) {
  for (const engine of engines.filter(engine => chosen.length === 0 || chosen.includes(engine.name.toLowerCase()))) {
    const times = [];
    for (let run = 0; run < runs; ++run)
      times.push(await visit(engine, link));
    const bytes = sum(engine.name === "WebKit" ? ".gz" : ".br");
    console.log(`| ${link.name}, ${engine.name}${engine.name === "WebKit" ? " (gzip)" : ""} | ${seconds(times.map(t => t[0]))} | `
      + `${seconds(times.map(t => t[1]))} | ${seconds(times.map(t => t[2]))} | ${(bytes / link.rate).toFixed(1)} s |`);
  }
}
process.exit(0);
