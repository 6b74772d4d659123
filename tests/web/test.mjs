// SPDX-License-Identifier: GPL-3.0-or-later
// The page in real browsers, Chromium, Firefox and WebKit (engines.mjs): it loads and waits for a
// gesture, a tap starts the lesson, the letter is drawn in its colour, the voices are heard on
// time, and with the server gone the page still starts and speaks from its service worker.
//   node test.mjs SITE_DIR [ENGINE...]   (with the private sound server's environment and an X
//                                        server for WebKit: tools/web/test); all engines by default
import assert from "node:assert/strict";
import { cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { letterPixels, Recording, sleep, waitForLetter, waitForPrompt } from "./browser.mjs";
import { engines } from "./engines.mjs";
import { serve } from "./server.mjs";

const site = resolve(process.argv[2] || "build-web");
const chosen = process.argv.slice(3).map(name => name.toLowerCase());
// A letter is some thousands of pixels at the page's scale; the anti-aliased edges of the
// prompt's grey text are never this colour.
const letterMinimum = 2000;
// As on the desktop: the voice 2 s after the letter, the next 4 s later; the browser's own
// output adds some tens of milliseconds.
const tolerance = 300;

let failures = 0;
// Runs one case in `engine`, or says why it is skipped there: `needs` names what the case asks
// of the engine beyond loading, looking, tapping and running script (engines.mjs: cannot).
async function check(engine, name, needs, body) {
  const missing = needs.find(need => engine.cannot[need]);
  if (missing) {
    console.log(`SKIP ${engine.name}: ${name}: ${engine.cannot[missing]}`);
    return;
  }
  try {
    await body();
    console.log(`PASS ${engine.name}: ${name}`);
  } catch (error) {
    ++failures;
    console.log(`FAIL ${engine.name}: ${name}: ${error.stack || error}`);
  }
}

// The error reports the page logged from `since` on, each with when it came.
async function reportsOf(page, since = 0) {
  return (await page.logs()).filter(entry => entry.at >= since && entry.text.includes("failed:"));
}

function assertRhythm(onsets, start, count) {
  assert.ok(onsets.length >= count, `${onsets.length} voices heard, ${count} expected`);
  const first = onsets[0] - start;
  assert.ok(Math.abs(first - 2000) <= tolerance, `first voice ${first.toFixed(0)} ms after the gesture`);
  for (let i = 1; i < count; ++i) {
    const gap = onsets[i] - onsets[i - 1];
    assert.ok(Math.abs(gap - 4000) <= tolerance, `voice ${i + 1} ${gap.toFixed(0)} ms after the one before`);
  }
}

const recording = new Recording();
recording.start();

async function testIn(engine) {
  const server = await serve(site, 0, { inject: engine.pageScript });
  let browser;
  try {
    browser = await engine.launch();
  } catch (error) {
    ++failures;
    console.log(`FAIL ${engine.name}: the browser does not start: ${error.stack || error}`);
    await server.close();
    return;
  }
  const page = await browser.newPage({ width: 800, height: 600 });
  try {
  // Nothing is run in the page before its gesture: Chromium and Firefox would count it as one.
  await check(engine, "loads and waits at the start prompt, silent, with no letter", [], async () => {
    const loaded = Date.now();
    await page.goto(server.url);
    await waitForPrompt(page);
    // Longer than the first tick would take: nothing starts without a gesture.
    await sleep(2500);
    const pixels = letterPixels(await page.screenshot());
    assert.ok(pixels.red + pixels.navy < 50, `letter pixels before the tap: ${JSON.stringify(pixels)}`);
    assert.deepEqual(recording.onsets().map(t => Math.round(t - loaded)), [],
      "sound before the tap (ms after the page loaded)");
    // The browser would refuse the sound anyway: the game must not even try.
    const reports = (await page.logs()).filter(entry => entry.text.includes("lepetaika.report"));
    assert.deepEqual(reports.map(entry => entry.text), [], "the lesson ran before the tap");
  });

  await check(engine, "a tap starts the lesson: the letter drawn red or navy, voiced after 2 s, then every 4 s", [], async () => {
    const tapped = Date.now();
    await page.click(400, 300);
    const letter = await waitForLetter(page, letterMinimum);
    assert.ok(letter.at - tapped < 2000, `letter drawn ${letter.at - tapped} ms after the tap`);
    assert.ok(Math.min(letter.red, letter.navy) < 0.05 * (letter.red + letter.navy),
      `a letter is red or navy, not both: ${JSON.stringify(letter)}`);
    await sleep(11000 - (Date.now() - tapped));
    assertRhythm(recording.onsets().filter(t => t > tapped), tapped, 3);
    assert.equal(await page.title(), "Лепетайка");
  });

  await check(engine, "can be added to the home screen: the browser finds the page installable", ["installable"], async () => {
    const profile = mkdtempSync(join(tmpdir(), "lepetaika-profile."));
    try {
      assert.deepEqual(await browser.installabilityErrors(server.url, profile), []);
    } finally {
      rmSync(profile, { recursive: true, force: true });
    }
  });

  await check(engine, "on a phone-sized touch screen: a touch starts the lesson", ["touch"], async () => {
    const touched = await browser.newPage({ width: 390, height: 700, scale: 3, touch: true });
    try {
      await touched.goto(server.url);
      await waitForPrompt(touched);
      await touched.tap(195, 350);
      await waitForLetter(touched, letterMinimum);
    } finally {
      await touched.close();
    }
  });

  await check(engine, "offline: reloaded with the server gone, a key starts the lesson and it speaks", [], async () => {
    await page.evaluate(() => navigator.serviceWorker.ready.then(() => true));
    await server.close();
    await page.reload();
    await waitForPrompt(page);
    const pressed = Date.now();
    await page.press("Space");
    await waitForLetter(page, letterMinimum);
    await sleep(3000 - (Date.now() - pressed));
    assertRhythm(recording.onsets().filter(t => t > pressed), pressed, 1);
  });
  await check(engine, "a browser that keeps sound from the page: reported in words at each attempt, heard once allowed", ["initScript"], async () => {
    // The lesson before is done with; this one comes from the service worker too.
    await page.close();
    const refusing = await browser.newPage();
    // As a browser that never lets the page's audio context run, until the test says so.
    await refusing.addInitScript(() => {
      const resume = AudioContext.prototype.resume;
      AudioContext.prototype.resume = function () {
        return window.soundAllowed ? resume.call(this) : Promise.resolve();
      };
    });
    await refusing.goto(server.url);
    await waitForPrompt(refusing);
    const tapped = Date.now();
    await refusing.click(400, 300);
    await sleep(4500);
    const reports = await reportsOf(refusing, tapped);
    assert.ok(reports.length >= 2, `reports: ${JSON.stringify(reports)}`);
    assert.ok(reports.every(report => report.text.includes("браузер не даёт странице играть звук")),
      `in the page's language, saying why: ${reports[0].text}`);
    assert.ok(Math.abs(reports[0].at - tapped - 2000) < 500, `first report ${reports[0].at - tapped} ms after the tap`);
    const allowed = Date.now();
    assert.deepEqual(recording.onsets().filter(t => t > tapped), [], "heard while refused");
    await refusing.evaluate(() => { window.soundAllowed = true; });
    await sleep(4500);
    const heard = recording.onsets().filter(t => t > allowed);
    assert.ok(heard.length >= 1, "no voice once sound was allowed");
    await refusing.close();
  });
  await check(engine, "a sound device that fails mid-voice: that voice ends, and the game says why at once", ["initScript"], async () => {
    const failing = await browser.newPage();
    // Keeps the page's audio contexts where the test can close them, as a device that goes.
    await failing.addInitScript(() => {
      const Context = AudioContext;
      window.audioContexts = [];
      window.AudioContext = function (...args) {
        const made = new Context(...args);
        window.audioContexts.push(made);
        return made;
      };
    });
    await failing.goto(server.url);
    await waitForPrompt(failing);
    const tapped = Date.now();
    await failing.click(400, 300);
    let heard = [];
    while (heard.length === 0 && Date.now() - tapped < 4000) {
      await sleep(20);
      heard = recording.onsets().filter(t => t > tapped);
    }
    assert.ok(heard.length > 0, "no voice after the tap");
    await failing.evaluate(() => Promise.all(window.audioContexts.map(made => made.close())));
    const closed = Date.now();
    // The next tick finds that voice over and tells why; the ones after cannot open the next.
    await sleep(2500);
    const reports = await reportsOf(failing, tapped);
    assert.ok(reports.length >= 1, "nothing reported");
    assert.ok(reports[0].text.includes("Не удаётся воспроизвести звуковой файл")
      && reports[0].text.includes("сбой устройства вывода звука"), `the first report: ${reports[0].text}`);
    assert.ok(reports[0].at - closed < 2300, `reported ${reports[0].at - closed} ms after the device went`);
    await failing.close();
  });
  await check(engine, "a new build served is taken up by the service worker on the next visits", [], async () => {
    // The same files with another page and another build name, as tools/web/make-site writes.
    const next = mkdtempSync(join(tmpdir(), "lepetaika-next-build."));
    try {
      cpSync(site, next, { recursive: true });
      const index = join(next, "index.html");
      writeFileSync(index, readFileSync(index, "utf8").replace("<title>", '<meta name="build" content="next">\n  <title>'));
      const worker = join(next, "sw.js");
      writeFileSync(worker, readFileSync(worker, "utf8").replace(/lepetaika-[0-9a-f]+/, "lepetaika-next"));
      const nextServer = await serve(next, server.port, { inject: engine.pageScript });
      try {
        const visit = await browser.newPage();
        // The first visit still gets the kept build and installs the new worker meanwhile.
        await visit.goto(server.url);
        // Active once the old build's cache is gone.
        const end = Date.now() + 30000;
        while ((await visit.evaluate(() => caches.keys())).join() !== "lepetaika-next") {
          assert.ok(Date.now() < end, "the new build's worker did not take over");
          await sleep(100);
        }
        await visit.reload();
        assert.ok(await visit.evaluate(() => document.querySelector('meta[name="build"]') !== null),
          "the new page is not served");
        assert.deepEqual(await visit.evaluate(() => caches.keys()), ["lepetaika-next"], "the old build is kept");
        await visit.close();
      } finally {
        await nextServer.close();
      }
    } finally {
      rmSync(next, { recursive: true, force: true });
    }
  });
  } finally {
    await browser.close().catch(() => {});
    await server.close().catch(() => {});
  }
}

try {
  for (const engine of engines) {
    if (chosen.length === 0 || chosen.includes(engine.name.toLowerCase()))
      await testIn(engine);
  }
} finally {
  recording.stop();
}
console.log(failures ? `${failures} failed` : "all passed");
process.exit(failures ? 1 : 0);
