// SPDX-License-Identifier: GPL-3.0-or-later
// Keeps every file of one build so that the page works with no network once it was opened.
// tools/web/make-site fills in the build's name and its files: a new build is a new worker.
const cacheName = "lepetaika-@VERSION@";
const files = [@FILES@];

self.addEventListener("install", event => {
  event.waitUntil(caches.open(cacheName).then(cache => cache.addAll(files)).then(() => self.skipWaiting()));
});

self.addEventListener("activate", event => {
  event.waitUntil(caches.keys()
    .then(names => Promise.all(names.filter(name => name.startsWith("lepetaika-") && name !== cacheName)
      .map(name => caches.delete(name))))
    .then(() => self.clients.claim()));
});

// This build's files from the cache; anything else from the network. The page's folder is
// its index.html, kept once.
self.addEventListener("fetch", event => {
  if (event.request.method !== "GET")
    return;
  const folder = new URL(event.request.url).pathname === new URL("./", self.registration.scope).pathname;
  event.respondWith(caches.open(cacheName)
    .then(cache => cache.match(folder ? "index.html" : event.request, { ignoreSearch: true }))
    .then(kept => kept || fetch(event.request)));
});
