// SPDX-License-Identifier: GPL-3.0-or-later
// Keeps the page, its engine and the demo, so that the page plays without the network once it
// has been visited. The build writes the site's version into the cache's name: a new build
// is fetched whole and the old copy is dropped.
'use strict';

const kCache = 'winvelm-@VERSION@';
const kFiles = ['./', 'index.html', 'embed.html', 'player.js', 'velm.js', 'velm.wasm', 'demo.QRX',
                'manifest.webmanifest', 'winvelm-32.png', 'winvelm-128.png', 'winvelm-256.png',
                'winvelm.svg'];
const kPages = ['./', 'index.html', 'embed.html'];
const scope = new URL(self.registration.scope);
const keptUrls = new Set(kFiles.map((file) => new URL(file, scope).href));
const pageUrls = new Set(kPages.map((file) => new URL(file, scope).href));

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(kCache)
    .then((cache) => cache.addAll(kFiles.map((file) => new Request(file, { cache: 'reload' }))))
    .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((name) => name.startsWith('winvelm-') && name !== kCache)
      .map((name) => caches.delete(name))))
    .then(() => self.clients.claim()));
});

// The kept files come from the cache (a page whatever its query); everything else, the
// scenarios that addresses name among them, from the network.
self.addEventListener('fetch', (event) => {
  const { request } = event;
  if (request.method !== 'GET') return;
  const url = new URL(request.url);
  url.hash = '';
  const page = pageUrls.has(`${url.origin}${url.pathname}`);
  url.search = page ? '' : url.search;
  if (!keptUrls.has(url.href)) return;
  event.respondWith(caches.open(kCache)
    .then((cache) => cache.match(url.href))
    .then((kept) => kept || fetch(request)));
});
