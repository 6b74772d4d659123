// SPDX-License-Identifier: GPL-3.0-or-later
// Keeps every file of one build so that the page works with no network once it was opened, and
// takes a new build whole. tools/web/make-site fills in the build's name and its files: a new
// build is a new worker, which the browser finds on the next visit (the page registers it past
// the HTTP cache) and installs beside the old one.
const build = "@VERSION@";
const cacheName = `lepetaika-${build}`;
const files = [@FILES@];
// Named by their contents: any copy of these, the browser's own included, is this build's. The
// others (the page, the manifest, the icons) are fetched past the browser's HTTP cache, which may
// hand out an older build's for days when the host says nothing of caching.
const hashed = new Set([@HASHED@]);

// One of the build's files; a host that dropped the connection (a small server given many at
// once) is asked once more.
async function fetchOne(file) {
  const request = () => fetch(new Request(file, { cache: hashed.has(file) ? "default" : "reload" }));
  const response = await request().catch(request);
  if (!response.ok)
    throw new Error(`${file}: HTTP ${response.status}`);
  return response;
}

async function fill() {
  // A few at a time, as a browser asks a host for a page's files.
  const responses = [];
  let next = 0;
  await Promise.all(Array.from({ length: 4 }, async () => {
    while (next < files.length) {
      const at = next++;
      responses[at] = await fetchOne(files[at]);
    }
  }));
  // A page of another build (a host half-way through an upload, say) is not kept: the install
  // fails, the old build stays, and the next visit tries again.
  const page = await responses[files.indexOf("index.html")].clone().text();
  if (!page.includes(`<meta name="lepetaika-build" content="${build}">`))
    throw new Error(`index.html is not of build ${build}`);
  // One cache, one build: what an install that stopped half-way left of this one goes first.
  await caches.delete(cacheName);
  const cache = await caches.open(cacheName);
  await Promise.all(files.map((file, i) => cache.put(file, responses[i])));
}

self.addEventListener("install", event => {
  event.waitUntil(fill().then(() => self.skipWaiting()));
});

// Complete, it takes over the open pages and drops the other builds' caches.
self.addEventListener("activate", event => {
  event.waitUntil(caches.keys()
    .then(names => Promise.all(names.filter(name => name.startsWith("lepetaika-") && name !== cacheName)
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
