// SPDX-License-Identifier: GPL-3.0-or-later
// The page in real browsers, Chromium, Firefox and WebKit (engines.mjs): it loads and waits for a
// gesture, a tap starts the lesson, the letter is drawn in its colour, the voices are heard on
// time, and with the server gone the page still starts and speaks from its service worker.
//   node test.mjs SITE_DIR [ENGINE...]   (with the private sound server's environment and an X
//                                        server for WebKit: tools/web/test); all engines by default
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { createHash } from "node:crypto";
import {
  cpSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, utimesSync, writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import {
  inkBoxes, letterPixels, Recording, sleep, waitForLetter, waitForPrompt, waitForReady,
} from "./browser.mjs";
import { engines } from "./engines.mjs";
import { freePort, serve } from "./server.mjs";

const site = resolve(process.argv[2] || "build-web");
const chosen = process.argv.slice(3).map(name => name.toLowerCase());
// A letter is some thousands of pixels at the page's scale; the anti-aliased edges of the
// prompt's grey text are never this colour.
const letterMinimum = 2000;
// As on the desktop: the voice 2 s after the letter, the next 4 s later; the browser's own
// output adds some tens of milliseconds.
const tolerance = 300;

let failures = 0;
// LEPETAIKA_WEB_CASES: a pattern; only the cases whose names match it run (a case that needs
// one before it, as the second needs the first, needs that one chosen too).
const only = process.env.LEPETAIKA_WEB_CASES ? new RegExp(process.env.LEPETAIKA_WEB_CASES) : null;
// Runs one case in `engine`, or says why it is skipped there: `needs` names what the case asks
// of the engine beyond loading, looking, tapping and running script (engines.mjs: cannot).
async function check(engine, name, needs, body) {
  if (only && !only.test(name))
    return;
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

// The first voice heard 2 s after `start`, and none before it since `since`: waits until 3 s
// after `start`, then looks at what was heard.
async function assertFirstVoice(since, start) {
  await sleep(3000 - (Date.now() - start));
  assertRhythm(recording.onsets().filter(t => t > since), start, 1);
}

// Nothing reported on the page from `since` on.
async function assertNothingReported(page, since) {
  assert.deepEqual((await reportsOf(page, since)).map(report => report.text), [], "reported");
}

// The build's name and the files its worker keeps, as make-site wrote them into sw.js.
function buildOf(dir) {
  const worker = readFileSync(join(dir, "sw.js"), "utf8");
  return {
    version: worker.match(/const build = "([0-9a-f]+)"/)[1],
    files: Object.keys(JSON.parse(`{${worker.match(/const files = \{(.*)\};/)[1]}}`)),
  };
}

// What tools/web/make-site makes of the same game with a change in its JavaScript: a new build,
// as a host gets it.
function nextBuild(from, into) {
  const bin = mkdtempSync(join(tmpdir(), "lepetaika-next-bin."));
  try {
    for (const [plain, pattern] of [["lepetaika.js", /^lepetaika\.[0-9a-f]+\.js$/],
      ["lepetaika.wasm", /\.wasm$/], ["lepetaika.data", /\.data$/], ["qtloader.js", /^qtloader\.[0-9a-f]+\.js$/]])
      cpSync(join(from, readdirSync(from).find(name => pattern.test(name))), join(bin, plain));
    writeFileSync(join(bin, "lepetaika.js"), "\n// the next build\n", { flag: "a" });
    const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
    // The same voices: the site has them as make-site takes them (chars/*.flac).
    execFileSync(join(root, "tools/web/make-site"), [bin, from, into], { stdio: ["ignore", "ignore", "inherit"] });
  } finally {
    rmSync(bin, { recursive: true, force: true });
  }
}

// Puts `build` on the host's folder in place of what was there, its files dated `days` back, as
// an upload that keeps the build's dates leaves them.
function deploy(build, host, days) {
  for (const name of readdirSync(host))
    rmSync(join(host, name), { recursive: true, force: true });
  cpSync(build, host, { recursive: true });
  const then = new Date(Date.now() - days * 86400e3);
  const date = dir => {
    for (const name of readdirSync(dir)) {
      const path = join(dir, name);
      if (statSync(path).isDirectory())
        date(path);
      utimesSync(path, then, then);
    }
  };
  date(host);
}

// python3 -m http.server on `dir`: Last-Modified on every file, no Cache-Control, no charset.
async function pythonHost(dir) {
  const port = await freePort();
  const server = spawn("python3", ["-m", "http.server", String(port), "--bind", "127.0.0.1",
    "--directory", dir], { stdio: "ignore" });
  const url = `http://127.0.0.1:${port}/`;
  for (const end = Date.now() + 10000; ;) {
    try {
      await fetch(url);
      break;
    } catch (error) {
      if (Date.now() > end)
        throw new Error(`python3 -m http.server did not answer: ${error.message}`);
      await sleep(100);
    }
  }
  return { url, close: async () => { server.kill(); } };
}

// The page's caches: their names, and of the first its files and the build of its page.
function cachesOf(page) {
  return page.evaluate(async () => {
    const names = await caches.keys();
    if (names.length === 0)
      return { names };
    const cache = await caches.open(names[0]);
    const files = (await cache.keys()).map(request => new URL(request.url).pathname.slice(1));
    const kept = await cache.match("index.html");
    const page = kept && (await kept.text()).match(/name="lepetaika-build" content="([0-9a-f]+)"/)?.[1];
    const registration = await navigator.serviceWorker.getRegistration();
    const active = registration?.active?.state;
    const script = worker => worker && new URL(worker.scriptURL).pathname;
    const workers = ["installing", "waiting", "active"].map(kind => `${kind} ${script(registration?.[kind])}`);
    return { names, files, page, active, workers, controlled: !!navigator.serviceWorker.controller };
  });
}

// An install puts some megabytes into the cache storage: on a busy machine that takes a while.
async function waitForCaches(page, names, timeout = 60000) {
  const end = Date.now() + timeout;
  let seen;
  // The worker that keeps them active, and this page in its hands, as at a family's next visit.
  while ((seen = await cachesOf(page)).names.join() !== names.join() || seen.active !== "activated"
    || !seen.controlled) {
    assert.ok(Date.now() < end, `caches ${JSON.stringify(seen.names)} (worker ${seen.active}, `
      + `page ${seen.controlled ? "" : "not "}controlled; ${seen.workers?.join(", ")}), not ${JSON.stringify(names)}`);
    await sleep(200);
  }
  return seen;
}

// The title bars of the page's Qt windows on screen (in Qt's shadow roots), each its icon's
// address.
function shownWindowIcons(page) {
  return page.evaluate(() => {
    const roots = [document], icons = [];
    while (roots.length) {
      for (const element of roots.pop().querySelectorAll("*")) {
        if (element.shadowRoot)
          roots.push(element.shadowRoot);
        if (element.classList.contains("title-bar") && element.getClientRects().length > 0)
          icons.push(element.querySelector(".image-button img")?.src ?? "");
      }
    }
    return icons;
  });
}
// The voices' wave files as the reference decoder (flac) makes them from the page's FLAC files:
// byte for byte the desktop's (flac --verify checked them when the page was built).
const voices = readdirSync(join(site, "chars")).filter(name => name.endsWith(".flac")).map(file => {
  const wave = execFileSync("flac", ["--decode", "--silent", "--stdout", join(site, "chars", file)],
    { maxBuffer: 1 << 26 });
  return { wave: `chars/${file.replace(/\.flac$/, ".wav")}`, digest: createHash("sha256").update(wave).digest("hex") };
});
const voicesScript = readFileSync(new URL("../../src/app/voices.js", import.meta.url), "utf8");
assert.ok(voices.length > 0, `no voices in ${site}/chars`);

// The next build, made once for all engines.
const next = mkdtempSync(join(tmpdir(), "lepetaika-next-build."));
nextBuild(site, next);
const [first, second] = [buildOf(site), buildOf(next)];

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
    await waitForReady(page);
    // Longer than the first tick would take: nothing starts without a gesture.
    await sleep(2500);
    const pixels = letterPixels(await page.screenshot());
    assert.ok(pixels.red + pixels.navy < 50, `letter pixels before the tap: ${JSON.stringify(pixels)}`);
    // The recording runs over all engines: what was heard since this page was opened.
    assert.deepEqual(recording.onsets().filter(t => t > loaded).map(t => Math.round(t - loaded)), [],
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

  await check(engine, "the page makes each voice's wave file from its FLAC byte for byte as the desktop's", [], async () => {
    // The page's own src/app/voices.js, run again in the page with its file system and
    // emscripten's few functions stood in for: what it writes is kept by name.
    const made = await page.evaluate(async ({ script, base }) => {
      const written = {}, errors = [];
      const Module = {};
      const FS = { mkdirTree() {}, writeFile(name, bytes) { written[name] = bytes; } };
      new Function("Module", "FS", "err", "addRunDependency", "removeRunDependency", "locateFile", script)(
        Module, FS, text => errors.push(text), () => {}, () => {}, path => new URL(path, base).href);
      Module.preRun.forEach(run => run());
      await Module.lepetaikaVoices;
      const hex = bytes => [...new Uint8Array(bytes)].map(b => b.toString(16).padStart(2, "0")).join("");
      const digests = {};
      for (const [name, bytes] of Object.entries(written))
        digests[name] = hex(await crypto.subtle.digest("SHA-256", bytes));
      return { digests, errors };
    }, { script: voicesScript, base: server.url });
    assert.deepEqual(made.errors, []);
    assert.deepEqual(made.digests, Object.fromEntries(voices.map(({ wave, digest }) => [`/${wave}`, digest])));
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
    await waitForReady(page);
    const pressed = Date.now();
    await page.press("Space");
    await waitForLetter(page, letterMinimum);
    await assertFirstVoice(pressed, pressed);
  });
  // A page that runs `script` before its own: through the engine's init script (the page then
  // comes from the service worker, the server being gone), or where the engine has none, from a
  // server of its own that puts the script first in the page (another address: no worker yet).
  async function openWithScript(script) {
    if (!engine.cannot.initScript) {
      const opened = await browser.newPage();
      await opened.addInitScript(script);
      await opened.goto(server.url);
      return { opened, close: () => opened.close() };
    }
    const own = await serve(site, 0, { inject: `${engine.pageScript ?? ""}(${script})();` });
    const opened = await browser.newPage();
    await opened.goto(own.url);
    return { opened, close: async () => { await opened.close(); await own.close(); } };
  }

  // The lesson before is done with: the voices heard from here on are the next cases' own.
  await page.close();
  await check(engine, "a browser that keeps sound from the page: reported in words at each attempt, heard once allowed", [], async () => {
    // As a browser that never lets the page's audio context run, until the test says so.
    const { opened: refusing, close } = await openWithScript(() => {
      const Context = AudioContext;
      window.AudioContext = class extends Context {
        constructor(...args) {
          super(...args);
          this.suspend();
        }

        resume() {
          return window.soundAllowed ? super.resume() : Promise.resolve();
        }
      };
    });
    await waitForReady(refusing);
    const tapped = Date.now();
    await refusing.click(400, 300);
    await sleep(4500);
    const reports = await reportsOf(refusing, tapped);
    assert.ok(reports.length >= 2, `reports: ${JSON.stringify(reports)}`);
    assert.ok(reports.every(report => report.text.includes("браузер не даёт странице играть звук")),
      `in the page's language, saying why: ${reports[0].text}`);
    assert.ok(Math.abs(reports[0].at - tapped - 2000) < 500, `first report ${reports[0].at - tapped} ms after the tap`);
    // The report's box shows the game's icon (its red letter), not Qt's logo.
    const icons = await shownWindowIcons(refusing);
    assert.equal(icons.length, 1, `title bars on screen: ${icons.length}`);
    assert.match(icons[0], /^data:image\/png;base64,/, "the box's icon is not the game's PNG");
    assert.ok(letterPixels(Buffer.from(icons[0].split(",")[1], "base64")).red > 0,
      "the box's icon has no red letter");
    const allowed = Date.now();
    assert.deepEqual(recording.onsets().filter(t => t > tapped), [], "heard while refused");
    await refusing.evaluate(() => { window.soundAllowed = true; });
    // Where only a gesture lets a context start, the child taps again.
    if (engine.cannot.resumeWithoutGesture)
      await refusing.click(400, 300);
    await sleep(4500);
    const heard = recording.onsets().filter(t => t > allowed);
    assert.ok(heard.length >= 1, "no voice once sound was allowed");
    await close();
  });
  await check(engine, "a sound device that fails mid-voice: that voice ends, and the game says why at once", [], async () => {
    // Keeps the page's audio contexts where the test can close them, as a device that goes.
    const { opened: failing, close } = await openWithScript(() => {
      const Context = AudioContext;
      window.audioContexts = [];
      window.AudioContext = function (...args) {
        const made = new Context(...args);
        window.audioContexts.push(made);
        return made;
      };
    });
    await waitForReady(failing);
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
    await close();
  });
  // From here on each case has a server of its own: the first is gone (offline above).
  // A page opened on a server of its own (`options` for serve()) that runs `script` first, where
  // one is given: the engine's init script, or where it has none, put first by that server.
  async function openOwn(script, options = {}) {
    const inject = script && engine.cannot.initScript ? `${engine.pageScript ?? ""}(${script})();` : engine.pageScript;
    const own = await serve(site, 0, { inject, ...options });
    const opened = await browser.newPage();
    if (script && !engine.cannot.initScript)
      await opened.addInitScript(script);
    return { own, opened, close: async () => { await opened.close(); await own.close(); } };
  }

  // Where the browser says what counts as the user's activation (navigator.userActivation, in
  // all three engines here) it refuses these keys itself; older ones have the page's list alone.
  const keyCases = [["", null],
    [" in a browser that does not say what activates (no navigator.userActivation)",
      () => { delete Navigator.prototype.userActivation; }]];
  for (const [browserKind, script] of keyCases) {
    await check(engine, `Escape, then Shift, as the first keys${browserKind}: nothing starts, nothing is reported; a click then starts the lesson, voiced 2 s later`, [], async () => {
      const { opened: keys, own, close } = await openOwn(script);
      try {
        await keys.goto(own.url);
        await waitForReady(keys);
        const pressed = Date.now();
        // Browsers do not count them as the user's activation: sound would be refused.
        await keys.press("Escape");
        await keys.press("Shift");
        await sleep(3000);
        const pixels = letterPixels(await keys.screenshot());
        assert.ok(pixels.grey >= 500 && pixels.red + pixels.navy < 50,
          `the prompt is to stay, with no letter: ${JSON.stringify(pixels)}`);
        await assertNothingReported(keys, pressed);
        assert.deepEqual(recording.onsets().filter(t => t > pressed), [], "heard before the click");
        await keys.click(400, 300);
        // Once the click is done: WebDriver's pointer actions take a while before the button is up.
        const clicked = Date.now();
        await waitForLetter(keys, letterMinimum);
        await assertFirstVoice(clicked, clicked);
        await assertNothingReported(keys, pressed);
      } finally {
        await close();
      }
    });
  }

  await check(engine, "the bar counts all that the game waits for: the other voices come once it is ready", [], async () => {
    const { opened: loading, own, close } = await openOwn(null);
    try {
      await loading.goto(own.url);
      await waitForReady(loading);
      // The page's own fetches (the game's scripts are the document's), by the page's clock.
      const seen = await loading.evaluate(() => {
        const ready = performance.getEntriesByName("lepetaika-ready")[0].startTime;
        const full = performance.getEntriesByName("lepetaika-downloaded")[0]?.startTime;
        const fetched = performance.getEntriesByType("resource").filter(entry => entry.initiatorType === "fetch")
          .map(entry => ({ file: new URL(entry.name).pathname.slice(1), started: entry.startTime, ended: entry.responseEnd }));
        return { ready, full, fetched };
      });
      assert.ok(seen.full <= seen.ready, `the bar full at ${seen.full} ms, the game ready at ${seen.ready} ms`);
      const before = seen.fetched.filter(entry => entry.started < seen.ready).map(entry => entry.file);
      const voicesBefore = before.filter(file => file.startsWith("chars/"));
      assert.equal(voicesBefore.length, 1, `voices fetched before the game was ready: ${voicesBefore}`);
      assert.deepEqual(before.filter(file => !file.startsWith("chars/")).map(file => file.replace(/\.[0-9a-f]+\./, ".")).sort(),
        ["lepetaika.data", "lepetaika.wasm"], "the bar's other files");
      // And the others come after it.
      for (const end = Date.now() + 20000; seen.fetched.filter(entry => entry.file.startsWith("chars/")).length < voices.length;) {
        assert.ok(Date.now() < end, "the other voices did not come");
        await sleep(200);
        seen.fetched = await loading.evaluate(() => performance.getEntriesByType("resource")
          .filter(entry => entry.initiatorType === "fetch").map(entry => ({ file: new URL(entry.name).pathname.slice(1) })));
      }
    } finally {
      await close();
    }
  });

  await check(engine, "the address without its trailing slash: the page takes it with the slash, loads and starts; its manifest keeps to the folder", [], async () => {
    const { opened, own, close } = await openOwn(null, { under: "/lepetaika/" });
    try {
      await opened.goto(own.url.replace(/\/$/, ""));
      await waitForReady(opened);
      const seen = await opened.evaluate(async () => {
        const manifestUrl = document.querySelector('link[rel="manifest"]').href;
        const manifest = await (await fetch(manifestUrl)).json();
        const inPage = path => new URL(path, manifestUrl).pathname;
        return { at: location.pathname, start: inPage(manifest.start_url), scope: inPage(manifest.scope) };
      });
      assert.deepEqual(seen, { at: "/lepetaika/", start: "/lepetaika/", scope: "/lepetaika/" });
      const clicked = Date.now();
      await opened.click(400, 300);
      await waitForLetter(opened, letterMinimum);
      await assertNothingReported(opened, clicked);
    } finally {
      await close();
    }
  });

  await check(engine, "the link cut while the game comes, then back: said in Russian within the screen, no worker kept, loaded by itself once back", [], async () => {
    let cut = true;
    const { opened, own, close } = await openOwn(null, { fault: path => cut && path.endsWith(".wasm") ? "cut" : undefined });
    try {
      await opened.goto(own.url);
      let shown;
      for (const end = Date.now() + 20000; !(shown = await opened.evaluate(() => {
        const problem = document.getElementById("problem");
        const box = problem.getBoundingClientRect();
        return problem.textContent && { text: problem.textContent, left: box.left, right: box.right,
          width: innerWidth, page: document.documentElement.scrollWidth };
      }));) {
        assert.ok(Date.now() < end, "nothing said of the cut download");
        await sleep(200);
      }
      assert.match(shown.text, /[а-яё]{4}/i);
      assert.ok(!/[a-z]{2,}/i.test(shown.text.replace("Wi-Fi", "")), `not all Russian: ${shown.text}`);
      assert.ok(shown.left >= 0 && shown.right <= shown.width && shown.page <= shown.width,
        `wider than the screen: ${JSON.stringify(shown)}`);
      assert.equal(await opened.evaluate(async () => !!(await navigator.serviceWorker.getRegistration())), false,
        "a worker registered after a failed download");
      const back = Date.now();
      cut = false;
      await waitForReady(opened, 30000);
      assert.ok(own.requests.some(request => request.path.endsWith(".wasm") && !request.fault), "not fetched again");
      const clicked = Date.now();
      await opened.click(400, 300);
      await waitForLetter(opened, letterMinimum);
      await assertNothingReported(opened, back);
      assert.ok(clicked - back < 25000, `loaded ${clicked - back} ms after the link was back`);
    } finally {
      await close();
    }
  });

  await check(engine, "a voice the host cannot give on the first visit: its letter never shown meanwhile, the lesson goes on, the voice fetched again", [], async () => {
    // Only the vowels' voices come at first: every letter shown is to be red.
    const vowels = [0, 5, 6, 9, 15, 20, 28, 30, 31, 32];
    const number = path => Number(path.match(/^\/chars\/char(\d+)\.flac$/)?.[1] ?? -1);
    let refusing = true;
    const { opened, own, close } = await openOwn(null,
      { fault: path => refusing && number(path) >= 0 && !vowels.includes(number(path)) ? "drop" : undefined });
    try {
      await opened.goto(own.url);
      await waitForReady(opened);
      const tapped = Date.now();
      await opened.click(400, 300);
      await waitForLetter(opened, letterMinimum);
      for (let end = tapped + 11000; Date.now() < end;) {
        const pixels = letterPixels(await opened.screenshot());
        assert.ok(pixels.navy < 50, `a consonant shown without its voice: ${JSON.stringify(pixels)}`);
        await sleep(100);
      }
      // From when the lesson started, by the page's own clock: WebDriver's click takes a while.
      const started = await opened.evaluate(() =>
        performance.timeOrigin + performance.getEntriesByName("lepetaika-started")[0].startTime);
      assertRhythm(recording.onsets().filter(t => t > tapped), started, 3);
      await assertNothingReported(opened, tapped);
      refusing = false;
      const back = Date.now();
      const consonants = Array.from({ length: voices.length }, (_, n) => n).filter(n => !vowels.includes(n));
      const fetched = () => new Set(own.requests.filter(request => !request.fault).map(request => number(request.path)));
      for (const end = back + 25000; !consonants.every(n => fetched().has(n));) {
        assert.ok(Date.now() < end, `voices not fetched again: ${consonants.filter(n => !fetched().has(n))}`);
        await sleep(200);
      }
      await assertNothingReported(opened, tapped);
    } finally {
      await close();
    }
  });

  await check(engine, "a finger held 3 s on the prompt: the lesson starts as it lifts, voiced 2 s after the lift, nothing reported", ["touch", "heldFinger"], async () => {
    const own = await serve(site, 0, { inject: engine.pageScript });
    const finger = await browser.newPage({ width: 800, height: 600, touch: true });
    try {
      await finger.goto(own.url);
      await waitForReady(finger);
      const down = Date.now();
      // The browser lets sound start only as the finger lifts.
      await finger.hold(400, 300, 3000);
      const lifted = Date.now();
      await waitForLetter(finger, letterMinimum);
      await assertFirstVoice(down, lifted);
      await assertNothingReported(finger, down);
    } finally {
      await finger.close();
      await own.close();
    }
  });

  await check(engine, "the prompt at once, with the download's progress; a tap while loading is kept and the lesson starts once loaded, voiced 2 s after", [], async () => {
    // The game's two big files at 2 MB/s: some seconds of loading.
    const slow = await serve(site, 0, { inject: engine.pageScript, rate: 2e6 });
    const loading = await browser.newPage();
    try {
      const opened = Date.now();
      await loading.goto(slow.url);
      await waitForPrompt(loading);
      const early = letterPixels(await loading.screenshot());
      await sleep(1000);
      const later = letterPixels(await loading.screenshot());
      assert.ok(early.bar > 0 && later.bar > early.bar,
        `the progress bar is to grow: ${early.bar} then ${later.bar} pixels`);
      const tapped = Date.now();
      await loading.click(400, 300);
      const letter = await waitForLetter(loading, letterMinimum, 30000);
      assert.ok(letter.at - tapped > 1000, `loaded already: the letter came ${letter.at - tapped} ms after the tap`);
      // When the lesson started, by the page's own clock (the same as this one): a screenshot
      // can take some hundred milliseconds.
      const started = await loading.evaluate(() =>
        performance.timeOrigin + performance.getEntriesByName("lepetaika-started")[0].startTime);
      assert.ok(started > tapped + 1000 && started <= letter.at, `the lesson started ${started - tapped} ms after the tap`);
      await assertFirstVoice(tapped, started);
      await assertNothingReported(loading, opened);
    } finally {
      await loading.close();
      await slow.close();
    }
  });

  await check(engine, "the licence texts read as UTF-8 from a host that names no charset (python3 -m http.server)", [], async () => {
    const host = await pythonHost(site);
    let reader;
    try {
      reader = await browser.newPage();
      for (const name of readdirSync(join(site, "licenses"))) {
        await reader.goto(`${host.url}licenses/${name}`);
        const read = await reader.evaluate(() => ({ charset: document.characterSet, text: document.body.innerText }));
        assert.equal(read.charset, "UTF-8", name);
        for (const line of readFileSync(join(site, "licenses", name), "utf8").split("\n")) {
          if (/[^\x00-\x7f]/.test(line.replace(/^\uFEFF/, "")))
            assert.ok(read.text.includes(line.replace(/^\uFEFF/, "").trim()), `${name}: ${line}`);
        }
      }
    } finally {
      await reader?.close();
      await host.close();
    }
  });

  // However the host says how long a file may be kept, the second visit after a new build is
  // served shows it, and the worker keeps it alone.
  const hosts = [
    ["Last-Modified and no Cache-Control (python3 -m http.server)", pythonHost],
    ["every file kept a year (Cache-Control: max-age)",
      dir => serve(dir, 0, { inject: engine.pageScript, caching: "max-age" })],
    ["every file asked for again (Cache-Control: no-cache)",
      dir => serve(dir, 0, { inject: engine.pageScript, caching: "no-cache" })],
  ];
  // The first build on a host that `start` makes, dated days back, kept by the worker of a page
  // that then visits it as `body(visit, host, folder)` says.
  async function onHostWithFirstBuild(start, body) {
    const folder = mkdtempSync(join(tmpdir(), "lepetaika-host."));
    deploy(site, folder, 5);
    const host = await start(folder);
    let visit;
    try {
      visit = await browser.newPage();
      // By the page's own name: the browser's HTTP cache keeps it under the name the worker
      // fetches.
      await visit.goto(`${host.url}index.html`);
      await waitForReady(visit);
      await waitForCaches(visit, [`lepetaika-${first.version}`]);
      await body(visit, host, folder);
    } finally {
      await visit?.close();
      await host.close();
      rmSync(folder, { recursive: true, force: true });
    }
  }
  for (const [kind, start] of hosts) {
    await check(engine, `a new build on a host with ${kind}, files days old: the second visit after it shows it, kept alone`, [], () =>
      onHostWithFirstBuild(start, async (visit, host, folder) => {
        deploy(next, folder, 3);
        // The first visit after it gets the kept build; the browser finds the new one meanwhile.
        await visit.goto(host.url);
        await waitForReady(visit);
        const kept = await waitForCaches(visit, [`lepetaika-${second.version}`]);
        assert.deepEqual(kept.files.sort(), [...second.files].sort(), "the new cache's files");
        assert.equal(kept.page, second.version, "the new cache's page");
        // The second visit: the new build, its game running.
        await visit.goto(host.url);
        await waitForReady(visit);
        const shown = await visit.evaluate(() => ({
          build: document.querySelector('meta[name="lepetaika-build"]').content,
          scripts: [...document.scripts].map(script => script.getAttribute("src")).filter(Boolean),
        }));
        assert.equal(shown.build, second.version, "the page shown");
        assert.ok(second.files.includes(shown.scripts.find(src => src.startsWith("lepetaika."))),
          `the game's script: ${shown.scripts}`);
      }));
  }
  await check(engine, "a new build half uploaded to a python3 host (its script cut, then its page still the old one's): nothing of it kept until it is whole, then taken", [], () =>
    onHostWithFirstBuild(pythonHost, async (visit, host, folder) => {
      // Visits the page, then waits until its worker has tried the build on the host, before the
      // test changes the host: an install still running then would take some files of one step
      // and some of the next. The page asks for the worker once the game and its voices are in,
      // which may come after it is ready; browsers look again on their own, WebKit some hundred
      // milliseconds after, Chromium 1.5 s after. So: the page's own asking, then 3 s with no
      // install running.
      const visitAndTry = async () => {
        await visit.goto(host.url);
        await waitForReady(visit);
        const left = await visit.evaluate(async () => {
          const pause = () => new Promise(resolve => setTimeout(resolve, 100));
          const end = performance.now() + 60000;
          while (!performance.getEntriesByName("lepetaika-worker-asked").length && performance.now() < end)
            await pause();
          const registration = await navigator.serviceWorker.getRegistration();
          let busy = performance.now();
          registration.addEventListener("updatefound", () => { busy = performance.now(); });
          for (; performance.now() < end; await pause()) {
            if (registration.installing || registration.waiting)
              busy = performance.now();
            else if (performance.now() - busy >= 3000)
              return [];
          }
          return ["installing", "waiting"].filter(kind => registration[kind])
            .concat(performance.getEntriesByName("lepetaika-worker-asked").length ? [] : ["not asked"]);
        });
        assert.deepEqual(left, [], "the worker's install tried and done within 60 s");
      };
      // The new build with half its script (its one file that the old build does not have: the
      // others the browser has whole already).
      deploy(next, folder, 3);
      const script = second.files.find(file => /^lepetaika\.[0-9a-f]+\.js$/.test(file));
      const whole = readFileSync(join(next, script));
      writeFileSync(join(folder, script), whole.subarray(0, whole.length >> 1));
      await visitAndTry();
      assert.deepEqual((await cachesOf(visit)).names, [`lepetaika-${first.version}`], "kept with half its script");
      // All of it whole, but its page still the old build's; the browser's HTTP cache may hand
      // out the cut script.
      writeFileSync(join(folder, script), whole);
      cpSync(join(site, "index.html"), join(folder, "index.html"));
      await visitAndTry();
      assert.deepEqual((await cachesOf(visit)).names, [`lepetaika-${first.version}`], "kept with another build's page");
      // The upload complete: taken whole.
      cpSync(join(next, "index.html"), join(folder, "index.html"));
      await visit.goto(host.url);
      await waitForReady(visit);
      await waitForCaches(visit, [`lepetaika-${second.version}`]);
      const kept = await visit.evaluate(async file => {
        const response = await (await caches.open((await caches.keys())[0])).match(file);
        return [...new Uint8Array(await crypto.subtle.digest("SHA-256", await response.arrayBuffer()))]
          .map(byte => byte.toString(16).padStart(2, "0")).join("");
      }, script);
      assert.equal(kept, createHash("sha256").update(whole).digest("hex"), "the kept script");
      await visit.goto(host.url);
      await waitForReady(visit);
      assert.equal(await visit.evaluate(() => document.querySelector('meta[name="lepetaika-build"]').content),
        second.version, "the page shown");
    }));
  await testTheViewIn(engine, browser);
  } finally {
    await browser.close().catch(() => {});
    await server.close().catch(() => {});
  }
}

// What the window shows as the page's size and zoom change, and what it tells a screen reader;
// on a server of its own.
async function testTheViewIn(engine, browser) {
  const server = await serve(site, 0, { inject: engine.pageScript });
  try {
    await check(engine, "the zoom changed mid-lesson to 125 % and 200 % and back: every letter and the number are seen whole", ["zoom"], async () => {
      const page = await browser.newPage({ width: 800, height: 600 });
      try {
        await page.goto(server.url);
        await waitForReady(page);
        await page.click(400, 300);
        await waitForLetter(page, letterMinimum);
        for (const zoom of [1.25, 2, 1]) {
          await page.zoom(zoom);
          // A letter a little under 4 s: five looks see at least two at this zoom.
          for (let look = 0; look < 5; ++look) {
            await sleep(900);
            const { width, height, letter, number } = inkBoxes(await page.screenshot());
            const seen = `at ${zoom * 100} %, look ${look}: letter ${JSON.stringify(letter)}, `
              + `number ${JSON.stringify(number)} in ${width}x${height}`;
            // The panel fills the page; its frame is its outermost pixels.
            const margin = Math.ceil(2 * zoom);
            assert.ok(letter && letter.left >= margin && letter.top >= margin
              && letter.right < width - margin && letter.bottom < height - margin, `letter cut ${seen}`);
            // As large as at 100 %: the page's pixels are the screen's whatever the zoom.
            assert.ok(letter.bottom - letter.top > 0.3 * height, `letter small ${seen}`);
            assert.ok(number && number.bottom < height - 1, `number cut or missing ${seen}`);
          }
        }
      } finally {
        await page.close();
      }
    });

    await check(engine, "at the lesson's end, on a clock 20 times as fast, \"Game over\" is seen whole, at 100 %, 200 % and 125 %", ["zoom", "initScript"], async () => {
      const page = await browser.newPage({ width: 800, height: 600 });
      try {
        // The page's clocks and timers run 20 times as fast: the five minutes pass in 15 s.
        await page.addInitScript(() => {
          const speed = 20;
          const now = performance.now.bind(performance), started = now();
          performance.now = () => started + (now() - started) * speed;
          const dateNow = Date.now, dateStarted = dateNow();
          Date.now = () => dateStarted + (dateNow() - dateStarted) * speed;
          const setTimeout = globalThis.setTimeout;
          globalThis.setTimeout = (run, ms, ...rest) => setTimeout(run, (ms || 0) / speed, ...rest);
        });
        await page.goto(server.url);
        await waitForReady(page);
        await page.click(400, 300);
        await waitForLetter(page, letterMinimum);
        // "Game over" is far wider than any letter.
        let end = null;
        for (const until = Date.now() + 40000; Date.now() < until && !end;) {
          await sleep(500);
          const shot = inkBoxes(await page.screenshot());
          if (shot.letter && shot.letter.right - shot.letter.left > 0.6 * shot.width)
            end = shot;
        }
        assert.ok(end, "no \"Game over\" within 40 s");
        for (const zoom of [1, 2, 1.25]) {
          await page.zoom(zoom);
          await sleep(1000);
          const { width, height, letter, number } = inkBoxes(await page.screenshot());
          const seen = `at ${zoom * 100} %: ${JSON.stringify(letter)} in ${width}x${height}`;
          const margin = Math.ceil(2 * zoom);
          assert.ok(letter.left >= margin && letter.top >= margin && letter.right < width - margin
            && letter.bottom < height - margin, `"Game over" cut ${seen}`);
          assert.ok(letter.right - letter.left > 0.6 * width, `"Game over" gone or small ${seen}`);
          assert.ok(number, `the last number gone ${seen}`);
        }
      } finally {
        await page.close();
      }
    });

    await check(engine, "after the start every accessible text on the page is in its language, Russian", [], async () => {
      const page = await browser.newPage({ width: 800, height: 600 });
      try {
        await page.goto(server.url);
        await waitForReady(page);
        await page.click(400, 300);
        await waitForLetter(page, letterMinimum);
        // Qt keeps its screen's elements in a shadow tree.
        const texts = await page.evaluate(() => {
          const found = [];
          const look = root => {
            for (const element of root.querySelectorAll("*")) {
              if (element.shadowRoot)
                look(element.shadowRoot);
              if (element.matches("button, [aria-label], [role], [title]"))
                found.push(element.getAttribute("aria-label"), element.getAttribute("title"),
                  element.matches("button") ? element.textContent : null);
            }
          };
          look(document);
          return found.filter(text => text && text.trim());
        });
        assert.ok(texts.length > 0, "no accessible text at all");
        assert.deepEqual(texts.filter(text => /[A-Za-z]/.test(text)), [],
          `texts not in Russian among ${JSON.stringify(texts)}`);
      } finally {
        await page.close();
      }
    });
  } finally {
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
  rmSync(next, { recursive: true, force: true });
}
console.log(failures ? `${failures} failed` : "all passed");
process.exit(failures ? 1 : 0);
