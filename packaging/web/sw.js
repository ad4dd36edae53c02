// The page's service worker: every file of the site kept in one cache named
// by the worker's scope and the build, so that after one visit the game starts
// without a network. offline.cmake fills in the build's name and its files
// (each with its SHA-256) when the site is put together.
//
// Caches belong to the origin, not to a scope: a host may serve two installs
// of the game (a stable and a test build, /a/ and /b/), and each keeps its
// own. A worker deletes only older builds of its own scope.
'use strict';
const BUILD = '{{{ BUILD }}}';
const SCOPE = self.registration.scope;
const MINE = 'leapwick ' + SCOPE + ' ';
const CACHE = MINE + BUILD;
const FILES = {{{ FILES }}};

async function sha256(buffer) {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', buffer));
  return Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join('');
}

// Every file fetched past any HTTP cache and checked against this build's
// own digest: a server half-way through taking a new build gives a file of
// the wrong build, the install fails, and the build already kept stays.
self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    const fetched = await Promise.all(Object.keys(FILES).map(async (name) => {
      const response = await fetch(name, { cache: 'reload' });
      if (!response.ok) throw new Error(`${name}: ${response.status}`);
      const body = await response.arrayBuffer();
      const got = await sha256(body);
      if (got !== FILES[name]) throw new Error(`${name} is not of build ${BUILD}`);
      return [name, new Response(body, { headers: response.headers })];
    }));
    const cache = await caches.open(CACHE);
    await Promise.all(fetched.map(([name, response]) => cache.put(name, response)));
  })());
});

// A newer build waits until the page asks for it (it does before the game
// starts, and loads again), so one page never mixes two builds' files. It
// takes over only when the asking page is the only one of the scope (tabs and
// frames; Firefox counts workers among the clients too, so windows only):
// another tab of the older build, open or still loading, would otherwise be
// handed to this build half-way and load the rest of its files from it. The
// answer goes back on the message's port: true when this build takes over.
// The first visit's page is not taken over: it has every file from the server.
self.addEventListener('message', (event) => {
  if (event.data !== 'leapwick-take-over' || !event.ports[0]) return;
  event.waitUntil((async () => {
    const others = (await self.clients.matchAll({ type: 'window', includeUncontrolled: true }))
      .filter((client) => client.url.startsWith(SCOPE) && !(event.source && client.id === event.source.id));
    const alone = others.length === 0;
    event.ports[0].postMessage(alone);
    if (alone) self.skipWaiting();
  })());
});

// Older builds' caches of this scope go; other scopes' are theirs. Not waited
// for: a page of the old build still held (a browser's back-forward cache)
// can keep a deletion waiting, and the new build's page must not wait with it.
// A browser may end an idle worker before such a deletion is done (WebKit was
// seen to keep the old cache so), so each page this build serves asks for it
// again, the worker kept alive for it without the page waiting.
const tidy = () => caches.keys().then((names) => Promise.all(
  names.filter((name) => name.startsWith(MINE) && name !== CACHE).map((name) => caches.delete(name))));
self.addEventListener('activate', () => {
  tidy();
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  const url = new URL(request.url);
  const scope = new URL(SCOPE);
  if (request.method !== 'GET' || url.origin !== scope.origin || !url.pathname.startsWith(scope.pathname)) return;
  let name = url.pathname.slice(scope.pathname.length);
  if (name === '' || name.endsWith('/')) name += 'index.html';
  try {
    name = decodeURIComponent(name);
  } catch (e) {
    return;
  }
  if (!Object.prototype.hasOwnProperty.call(FILES, name)) return;
  if (name === 'index.html') event.waitUntil(tidy());
  event.respondWith((async () => {
    const cache = await caches.open(CACHE);
    return (await cache.match(name)) || fetch(request);
  })());
});
