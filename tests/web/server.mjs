// SPDX-License-Identifier: GPL-3.0-or-later
// A static file server on 127.0.0.1 for the page's tests and benchmark.
import { createReadStream, existsSync, readFileSync, statSync } from "node:fs";
import { createServer } from "node:http";
import { createServer as createNetServer } from "node:net";
import { extname, join, normalize, sep } from "node:path";

const types = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".wasm": "application/wasm",
  ".data": "application/octet-stream",
  ".webmanifest": "application/manifest+json",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".flac": "audio/flac",
  // As most hosts send it: no charset.
  ".txt": "text/plain",
};

// How a host may say (or not) how long a file may be cached.
const cachingHeaders = {
  // Every visit asks again: what the tests' host has always done.
  "no-cache": () => ({ "Cache-Control": "no-cache" }),
  // Nothing said but when the file changed, as python3 -m http.server and many static hosts do:
  // the browser keeps it for a tenth of its age without asking.
  "last-modified": stats => ({ "Last-Modified": stats.mtime.toUTCString() }),
  // A year for every file, as hosts tuned for files named by their contents do.
  "max-age": () => ({ "Cache-Control": "public, max-age=31536000" }),
};

// Sends `file` at `rate` bytes a second (a slow network).
async function sendSlowly(file, response, rate) {
  const slice = Math.max(1, Math.round(rate / 20));
  const data = readFileSync(file);
  for (let at = 0; at < data.length && !response.destroyed; at += slice) {
    response.write(data.subarray(at, at + slice));
    await new Promise(resolve => setTimeout(resolve, 50));
  }
  response.end();
}

// One link shared by all of a server's answers: `rate` bytes a second, each answer starting
// `latency` ms after its request (the round trip).
function sharedLink(rate, latency) {
  let free = 0; // when the link has sent all it was given so far (ms)
  const slice = Math.max(1, Math.round(rate / 50));
  return async (data, response) => {
    await new Promise(resolve => setTimeout(resolve, latency));
    for (let at = 0; at < data.length && !response.destroyed; at += slice) {
      const piece = data.subarray(at, at + slice);
      free = Math.max(free, Date.now()) + piece.length * 1000 / rate;
      await new Promise(resolve => setTimeout(resolve, free - Date.now()));
      response.write(piece);
    }
    response.end();
  };
}

// A file cut half-way by a lost link, as a browser sees it when the host said no length
// (HTTP/1.0's way): the connection closes and the answer looks complete.
function sendCut(file, type, socket) {
  const data = readFileSync(file);
  socket.end(Buffer.concat([Buffer.from(`HTTP/1.1 200 OK\r\nContent-Type: ${type}\r\n`
    + "Cache-Control: no-cache\r\nConnection: close\r\n\r\n"), data.subarray(0, data.length >> 1)]));
}

// Serves `root` on `port` (a free one by default); resolves to { url, port, close(), requests }.
// With `inject`, each HTML page gets that script first in its head, as the page's own first
// script (what an engine's automation cannot run before the page's own, the test server can).
// `caching` is one of cachingHeaders' kinds; files larger than a megabyte are sent at `rate`
// bytes a second where it is given; `link` ({ rate, latency }) sends every answer through one
// slow link, the precompressed copy (.br, .gz) where the browser takes it. `under` serves the
// site in that folder of the host (`/lepetaika/`), and the folder's address without its slash as
// the page itself, as some hosts do. `fault(path)` may say "cut" (half the file, looking whole)
// or "drop" (the connection closed unanswered). `requests` lists each path asked for, with the
// fault it met.
export function serve(root, port = 0, { inject, caching = "no-cache", rate, link, under, fault } = {}) {
  const send = link && sharedLink(link.rate, link.latency);
  const requests = [];
  const server = createServer((request, response) => {
    let path = normalize(decodeURIComponent(new URL(request.url, "http://x").pathname));
    if (under) {
      if (path !== under.replace(/\/$/, "") && !path.startsWith(under)) {
        response.writeHead(404).end();
        return;
      }
      path = path.slice(under.replace(/\/$/, "").length) || "/";
    }
    const faulty = fault?.(path);
    requests.push({ path, fault: faulty });
    if (faulty === "drop") {
      request.socket.destroy();
      return;
    }
    let file = join(root, path);
    if (!file.startsWith(root + sep) && file !== root) {
      response.writeHead(403).end();
      return;
    }
    try {
      if (statSync(file).isDirectory())
        file = join(file, "index.html");
      const stats = statSync(file);
      const headers = {
        "Content-Type": types[extname(file)] || "application/octet-stream",
        "Content-Length": stats.size,
        ...cachingHeaders[caching](stats),
      };
      const since = Date.parse(request.headers["if-modified-since"] ?? "");
      if (caching === "last-modified" && Math.floor(stats.mtimeMs / 1000) <= since / 1000) {
        response.writeHead(304, { "Last-Modified": headers["Last-Modified"] }).end();
        return;
      }
      if (faulty === "cut") {
        sendCut(file, headers["Content-Type"], request.socket);
        return;
      }
      if (send) {
        const accepted = request.headers["accept-encoding"] ?? "";
        const [encoding, suffix] = /\bbr\b/.test(accepted) ? ["br", ".br"] : /\bgzip\b/.test(accepted) ? ["gzip", ".gz"] : [];
        let data = inject && extname(file) === ".html"
          ? Buffer.from(readFileSync(file, "utf8").replace(/<head>/i, `<head><script>${inject}</script>`)) : null;
        if (!data && encoding && existsSync(file + suffix)) {
          data = readFileSync(file + suffix);
          headers["Content-Encoding"] = encoding;
        }
        data ??= readFileSync(file);
        response.writeHead(200, { ...headers, "Content-Length": data.length, Vary: "Accept-Encoding" });
        send(data, response);
        return;
      }
      if (inject && extname(file) === ".html") {
        const page = Buffer.from(readFileSync(file, "utf8")
          .replace(/<head>/i, `<head><script>${inject}</script>`));
        response.writeHead(200, { ...headers, "Content-Length": page.length }).end(page);
        return;
      }
      response.writeHead(200, headers);
      if (rate && stats.size > 1e6)
        sendSlowly(file, response, rate);
      else
        createReadStream(file).pipe(response);
    } catch {
      response.writeHead(404).end();
    }
  });
  return new Promise(resolve => server.listen(port, "127.0.0.1", () => resolve({
    url: `http://127.0.0.1:${server.address().port}${under ?? "/"}`,
    port: server.address().port,
    requests,
    close: () => new Promise(done => { server.closeAllConnections(); server.close(done); }),
  })));
}

// A port that nothing listens on now, for a server of another kind.
export async function freePort() {
  const server = createNetServer().listen(0, "127.0.0.1");
  await new Promise(resolve => server.once("listening", resolve));
  const { port } = server.address();
  await new Promise(resolve => server.close(resolve));
  return port;
}
