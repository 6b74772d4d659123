// SPDX-License-Identifier: GPL-3.0-or-later
// A static file server on 127.0.0.1 for the page's tests and benchmark.
import { createReadStream, readFileSync, statSync } from "node:fs";
import { createServer } from "node:http";
import { extname, join, normalize, sep } from "node:path";

const types = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".wasm": "application/wasm",
  ".data": "application/octet-stream",
  ".webmanifest": "application/manifest+json",
  ".svg": "image/svg+xml",
  ".png": "image/png",
};

// Serves `root` on `port` (a free one by default); resolves to { url, port, close() }. With
// `inject`, each HTML page gets that script first in its head, as the page's own first script
// (what an engine's automation cannot run before the page's own, the test server can).
export function serve(root, port = 0, { inject } = {}) {
  const server = createServer((request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url, "http://x").pathname));
    let file = join(root, path);
    if (!file.startsWith(root + sep) && file !== root) {
      response.writeHead(403).end();
      return;
    }
    try {
      if (statSync(file).isDirectory())
        file = join(file, "index.html");
      const headers = {
        "Content-Type": types[extname(file)] || "application/octet-stream",
        "Content-Length": statSync(file).size,
        "Cache-Control": "no-cache",
      };
      if (inject && extname(file) === ".html") {
        const page = Buffer.from(readFileSync(file, "utf8")
          .replace(/<head>/i, `<head><script>${inject}</script>`));
        response.writeHead(200, { ...headers, "Content-Length": page.length }).end(page);
        return;
      }
      response.writeHead(200, headers);
      createReadStream(file).pipe(response);
    } catch {
      response.writeHead(404).end();
    }
  });
  return new Promise(resolve => server.listen(port, "127.0.0.1", () => resolve({
    url: `http://127.0.0.1:${server.address().port}/`,
    port: server.address().port,
    close: () => new Promise(done => { server.closeAllConnections(); server.close(done); }),
  })));
}
