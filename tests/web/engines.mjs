// SPDX-License-Identifier: GPL-3.0-or-later
// The three browser engines the page is tested in, each behind the same small interface, so that
// a case is written once:
//   const browser = await engine.launch();
//   const page = await browser.newPage({ width, height, scale, touch });
//   page.goto(url), page.reload(), page.screenshot() (a PNG in base64), page.click(x, y),
//   page.tap(x, y), page.hold(x, y, ms) (a finger down for ms, resolved once lifted),
//   page.press("Space"), page.evaluate(fn, arg), page.title(), page.close(),
//   page.logs() (what the page logged so far, each { at, type, text }), page.addInitScript(fn),
//   page.zoom(factor) (the browser's zoom, as Ctrl and + set it: the page's CSS viewport shrinks
//   by the factor and its device pixel ratio grows by it, the window's own size staying)
// The server is to put engine.pageScript, where there is one, first in each page it serves.
// A case that needs what an engine cannot do asks engine.cannot.<what>: the reason it cannot,
// printed when the case is skipped there (undefined where it can); a case may also take
// another way there (initScript, resumeWithoutGesture: test.mjs).
//   Chromium: Debian's, driven by playwright-core over the DevTools protocol.
//   Firefox: Debian's ESR, driven by puppeteer-core over WebDriver BiDi.
//   WebKit: WebKitGTK's MiniBrowser, through Debian's WebKitWebDriver (plain W3C WebDriver),
//     on a private X server (Xvfb) that the caller starts (DISPLAY).
// All play their sound through the private PulseAudio server whose environment the caller has.
import { spawn } from "node:child_process";
import { once } from "node:events";
import { createServer } from "node:net";
import { chromium } from "playwright-core";
import puppeteer from "puppeteer-core";

const sleep = ms => new Promise(resolve => setTimeout(resolve, ms));

// Keeps what a page logs, with when it came.
function consoleLog() {
  const entries = [];
  entries.add = (type, text) => entries.push({ at: Date.now(), type, text });
  return entries;
}

// Chromium ---------------------------------------------------------------------------------

const chromiumOptions = {
  executablePath: process.env.LEPETAIKA_CHROMIUM || "/usr/bin/chromium",
  // Playwright mutes the browser unless told not to: the voices must reach the sound server.
  ignoreDefaultArgs: ["--mute-audio"],
  args: process.getuid?.() === 0 ? ["--no-sandbox"] : [],
  env: process.env,
};

// Screenshots through the DevTools protocol directly: Playwright's own runs script in the page,
// which Chromium counts as the user's activation (as it does page.evaluate, page.title or
// waitForFunction): the page could then play sound without any gesture.
function wrapPlaywrightPage(page) {
  const log = consoleLog();
  page.on("console", message => log.add(message.type(), message.text()));
  let session;
  return {
    logs: async () => log,
    goto: url => page.goto(url),
    reload: () => page.reload(),
    async screenshot() {
      session ??= await page.context().newCDPSession(page);
      return (await session.send("Page.captureScreenshot", { format: "png" })).data;
    },
    click: (x, y) => page.mouse.click(x, y),
    tap: (x, y) => page.touchscreen.tap(x, y),
    // A finger down for `ms`, then lifted; resolves once it is up.
    async hold(x, y, ms) {
      session ??= await page.context().newCDPSession(page);
      await session.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: [{ x, y }] });
      await sleep(ms);
      await session.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] });
    },
    press: key => page.keyboard.press(key),
    async zoom(factor) {
      session ??= await page.context().newCDPSession(page);
      const { width, height } = page.viewportSize();
      await session.send("Emulation.setDeviceMetricsOverride", {
        width: Math.round(width / factor), height: Math.round(height / factor),
        deviceScaleFactor: factor, mobile: false,
      });
    },
    evaluate: (fn, arg) => page.evaluate(fn, arg),
    title: () => page.title(),
    addInitScript: fn => page.addInitScript(fn),
    close: () => page.close(),
    playwright: page,
  };
}

export const chromiumEngine = {
  name: "Chromium",
  cannot: {},
  async launch() {
    const browser = await chromium.launch(chromiumOptions);
    const context = await browser.newContext({ viewport: { width: 800, height: 600 } });
    const contexts = [];
    return {
      async newPage({ width = 800, height = 600, scale, touch } = {}) {
        if (!scale && !touch && width === 800 && height === 600)
          return wrapPlaywrightPage(await context.newPage());
        // Another screen is another context, with a worker of its own.
        const own = await browser.newContext({
          viewport: { width, height }, deviceScaleFactor: scale, isMobile: !!touch, hasTouch: !!touch,
        });
        contexts.push(own);
        return wrapPlaywrightPage(await own.newPage());
      },
      // Chromium's own verdict on whether the page can be installed, from a browser with a
      // profile of its own in `directory`, as a person's is (private contexts cannot install).
      async installabilityErrors(url, directory) {
        const own = await chromium.launchPersistentContext(directory, chromiumOptions);
        try {
          const visit = await own.newPage();
          await visit.goto(url);
          await visit.evaluate(() => navigator.serviceWorker.ready);
          const devtools = await own.newCDPSession(visit);
          return (await devtools.send("Page.getInstallabilityErrors")).installabilityErrors;
        } finally {
          await own.close();
        }
      },
      close: () => browser.close(),
    };
  },
};

// Firefox ----------------------------------------------------------------------------------

function wrapPuppeteerPage(page, viewport) {
  const log = consoleLog();
  page.on("console", message => log.add(message.type(), message.text()));
  return {
    logs: async () => log,
    goto: url => page.goto(url),
    reload: () => page.reload(),
    // browsingContext.captureScreenshot: nothing is run in the page.
    screenshot: () => page.screenshot({ encoding: "base64", type: "png" }),
    click: (x, y) => page.mouse.click(x, y),
    tap: (x, y) => page.touchscreen.tap(x, y),
    async hold(x, y, ms) {
      await page.touchscreen.touchStart(x, y);
      await sleep(ms);
      await page.touchscreen.touchEnd();
    },
    press: key => page.keyboard.press(key),
    zoom: factor => page.setViewport({
      ...viewport, width: Math.round(viewport.width / factor),
      height: Math.round(viewport.height / factor), deviceScaleFactor: viewport.deviceScaleFactor * factor,
    }),
    evaluate: (fn, arg) => page.evaluate(fn, arg),
    title: () => page.title(),
    addInitScript: fn => page.evaluateOnNewDocument(fn),
    close: () => page.close(),
  };
}

export const firefoxEngine = {
  name: "Firefox",
  cannot: {
    installable: "Firefox has no web app installation to ask about",
  },
  async launch() {
    const browser = await puppeteer.launch({
      browser: "firefox",
      protocol: "webDriverBiDi",
      executablePath: process.env.LEPETAIKA_FIREFOX || "/usr/bin/firefox-esr",
      headless: true,
      env: process.env,
      // Its sound through libpulse to the private server, not through a sandboxed fallback.
      extraPrefsFirefox: { "media.cubeb.backend": "pulse" },
    });
    return {
      async newPage({ width = 800, height = 600, scale = 1, touch } = {}) {
        const page = await browser.newPage();
        // BiDi sets the viewport and its pixel ratio; touch events come from touch pointers.
        const viewport = { width, height, deviceScaleFactor: scale, hasTouch: !!touch };
        await page.setViewport(viewport);
        return wrapPuppeteerPage(page, viewport);
      },
      close: () => browser.close(),
    };
  },
};

// WebKit -----------------------------------------------------------------------------------

async function freePort() {
  const server = createServer().listen(0, "127.0.0.1");
  await once(server, "listening");
  const { port } = server.address();
  await new Promise(resolve => server.close(resolve));
  return port;
}

// A W3C WebDriver session: each command a JSON request, each answer { value }.
class WebDriverSession {
  constructor(base, id) {
    this.base = base;
    this.id = id;
  }

  async send(method, path, body) {
    const response = await fetch(`${this.base}/session/${this.id}${path}`, {
      method,
      headers: { "Content-Type": "application/json; charset=utf-8" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const { value } = await response.json();
    if (!response.ok) {
      const error = new Error(`WebDriver ${method} ${path}: ${value?.error}: ${value?.message}`);
      error.code = value?.error;
      throw error;
    }
    return value;
  }
}

const webDriverKeys = { Space: " ", Enter: "\uE007", Escape: "\uE00C", Shift: "\uE008" };

function wrapWebDriverPage(session, handle, pages) {
  const select = () => session.send("POST", "/window", { handle });
  const pointer = (type, x, y, held = 0) => session.send("POST", "/actions", {
    actions: [{
      type: "pointer", id: type, parameters: { pointerType: type },
      actions: [
        { type: "pointerMove", x: Math.round(x), y: Math.round(y), origin: "viewport" },
        { type: "pointerDown", button: 0 }, ...held ? [{ type: "pause", duration: held }] : [],
        { type: "pointerUp", button: 0 },
      ],
    }],
  });
  const page = {
    // As kept by webkitEngine.pageScript: WebDriver brings no console messages.
    logs: () => page.evaluate(() => window.lepetaikaConsole || []),
    async goto(url) { await select(); await session.send("POST", "/url", { url }); },
    async reload() { await select(); await session.send("POST", "/refresh", {}); },
    async screenshot() { await select(); return session.send("GET", "/screenshot"); },
    async click(x, y) { await select(); await pointer("mouse", x, y); },
    async tap(x, y) { await select(); await pointer("touch", x, y); },
    async hold(x, y, ms) { await select(); await pointer("touch", x, y, ms); },
    async press(key) {
      await select();
      const value = webDriverKeys[key] ?? key;
      await session.send("POST", "/actions", {
        actions: [{ type: "key", id: "keyboard", actions: [
          { type: "keyDown", value }, { type: "keyUp", value }] }],
      });
    },
    async evaluate(fn, arg) {
      await select();
      const result = await session.send("POST", "/execute/async", {
        script: `const done = arguments[arguments.length - 1];
          Promise.resolve().then(() => (${fn}).call(null, arguments[0]))
            .then(value => done({ value }), error => done({ error: String(error) }));`,
        args: [arg ?? null],
      });
      if (result?.error)
        throw new Error(result.error);
      return result?.value;
    },
    async title() { await select(); return session.send("GET", "/title"); },
    addInitScript() {
      throw new Error("plain WebDriver runs no script before the page's own");
    },
    async close() {
      pages.delete(handle);
      // The session's last window stays, emptied: closing it would end the session.
      if (pages.size === 0) {
        await select();
        await session.send("POST", "/url", { url: "about:blank" });
      } else {
        await select();
        await session.send("DELETE", "/window");
        // The session needs a window of its own for what comes next.
        await session.send("POST", "/window", { handle: pages.values().next().value });
      }
    },
  };
  return page;
}

// What the page logs, kept in the page for page.logs(): plain WebDriver does not pass it on.
// It runs first, before emscripten binds the console's functions.
const keepConsole = `(() => {
  const kept = window.lepetaikaConsole = [];
  for (const type of ["log", "info", "warn", "error", "debug"]) {
    const original = console[type];
    console[type] = function (...args) {
      kept.push({ at: Date.now(), type, text: args.map(String).join(" ") });
      return original.apply(this, args);
    };
  }
})();`;

export const webkitEngine = {
  name: "WebKit",
  pageScript: keepConsole,
  cannot: {
    installable: "WebKitGTK has no web app installation to ask about",
    zoom: "plain WebDriver sets no device pixel ratio",
    initScript: "plain WebDriver runs no script in a page before the page's own",
    resumeWithoutGesture: "WebKit lets an audio context start only inside a user gesture",
    heldFinger: "WebKitGTK's WebDriver presses a touch pointer as the mouse (pointerType \"mouse\", "
      + "which counts as the user's activation as it goes down)",
  },
  async launch() {
    const port = await freePort();
    const driver = spawn("WebKitWebDriver", [`--port=${port}`],
      { env: process.env, stdio: ["ignore", "pipe", "pipe"] });
    // Its messages are shown when it fails to start.
    let said = "";
    const keep = chunk => { said = (said + chunk).slice(-4000); };
    driver.stdout.setEncoding("utf8").on("data", keep);
    driver.stderr.setEncoding("utf8").on("data", keep);
    const base = `http://127.0.0.1:${port}`;
    let created;
    for (const end = Date.now() + 10000; !created;) {
      try {
        created = await (await fetch(`${base}/session`, {
          method: "POST",
          headers: { "Content-Type": "application/json" },
          body: JSON.stringify({ capabilities: { alwaysMatch: { "webkitgtk:browserOptions": {
            binary: process.env.LEPETAIKA_MINIBROWSER
              || "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser",
            args: ["--automation"],
          } } } }),
        })).json();
      } catch (error) {
        if (Date.now() > end)
          throw new Error(`WebKitWebDriver did not answer: ${error.message}\n${said}`);
        await sleep(100);
      }
    }
    if (!created.value?.sessionId)
      throw new Error(`WebKitWebDriver made no session: ${JSON.stringify(created.value)}`);
    const session = new WebDriverSession(base, created.value.sessionId);
    const pages = new Set();
    return {
      async newPage({ width = 800, height = 600 } = {}) {
        let handle;
        if (pages.size === 0) {
          handle = await session.send("GET", "/window");
        } else {
          handle = (await session.send("POST", "/window/new", { type: "window" })).handle;
          await session.send("POST", "/window", { handle });
        }
        pages.add(handle);
        await session.send("POST", "/window/rect", { width, height });
        return wrapWebDriverPage(session, handle, pages);
      },
      async close() {
        await session.send("DELETE", "").catch(() => {});
        driver.kill();
      },
    };
  },
};

export const engines = [chromiumEngine, firefoxEngine, webkitEngine];
