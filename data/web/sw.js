// SPDX-License-Identifier: GPL-3.0-or-later
// Keeps every file of one build so that the page works with no network once it was opened, and
// takes a new build whole. tools/web/make-site fills in the build's name and its files: a new
// build is a new worker, which the browser finds on the next visit (the page registers it past
// the HTTP cache) and installs beside the old one.
const build = "@VERSION@";
const cacheName = `lepetaika-${build}`;
// Each file with the SHA-256 of its bytes: a copy that has other bytes (cut by a lost link, half
// uploaded, an older build's kept by a cache) is not this build's. The page is told by the build's
// name it carries instead: a host may add to a page.
const files = {@FILES@};
const names = Object.keys(files);

const hex = bytes => Array.from(new Uint8Array(bytes), byte => byte.toString(16).padStart(2, "0")).join("");

async function isThisBuilds(file, response) {
  if (file === "index.html")
    return (await response.clone().text()).includes(`<meta name="lepetaika-build" content="${build}">`);
  return hex(await crypto.subtle.digest("SHA-256", await response.clone().arrayBuffer())) === files[file];
}

// One of the build's files, checked. The browser's HTTP cache is asked first, as the page has just
// fetched most of them; a copy that fails the check is fetched again past it. The page always
// comes past it: a host that sends only Last-Modified lets a browser keep a page for hours. A host
// that dropped the connection (a small server given many at once) is asked once more.
async function fetchOne(file) {
  for (const cache of file === "index.html" ? ["reload"] : ["default", "reload"]) {
    const request = () => fetch(new Request(file, { cache }));
    const response = await request().catch(request);
    if (!response.ok)
      throw new Error(`${file}: HTTP ${response.status}`);
    if (await isThisBuilds(file, response))
      return response;
    console.warn(`${file} (${cache}) is not of build ${build}`);
  }
  // A host half-way through an upload, say: the install fails, the old build stays, and the
  // next visit tries again.
  throw new Error(`${file} is not of build ${build}`);
}

async function fill() {
  // A few at a time, as a browser asks a host for a page's files.
  const responses = [];
  let next = 0;
  await Promise.all(Array.from({ length: 4 }, async () => {
    while (next < names.length) {
      const at = next++;
      responses[at] = await fetchOne(names[at]);
    }
  }));
  // One cache, one build: what an install that stopped half-way left of this one goes first.
  await caches.delete(cacheName);
  const cache = await caches.open(cacheName);
  await Promise.all(names.map((file, i) => cache.put(file, responses[i])));
}

self.addEventListener("install", event => {
  event.waitUntil(fill().then(() => self.skipWaiting()));
});

// Complete, it takes over the open pages and drops the other builds' caches.
self.addEventListener("activate", event => {
  event.waitUntil(caches.keys()
    .then(kept => Promise.all(kept.filter(name => name.startsWith("lepetaika-") && name !== cacheName)
      .map(name => caches.delete(name))))
    .then(() => self.clients.claim()));
});

// This build's files from its cache (the page at the scope's own address, with or without
// index.html, is the one kept page); anything else from the network.
self.addEventListener("fetch", event => {
  const request = event.request;
  if (request.method !== "GET")
    return;
  const scope = new URL(self.registration.scope).pathname;
  const path = new URL(request.url).pathname;
  const key = request.mode === "navigate" && (path === scope || path === `${scope}index.html`)
    ? "index.html" : request;
  event.respondWith(caches.open(cacheName)
    .then(cache => cache.match(key, { ignoreSearch: true }))
    .then(kept => kept || fetch(request)));
});
