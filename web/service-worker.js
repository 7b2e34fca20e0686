// Lets the page play with no network once it has been visited: the
// release's files, kept in a cache named after the release, answer the
// page's requests before the network does. `kRelease` (written in below by
// web/release-key.mjs) names each file with the hash of its contents;
// its key changes with any of them, and so does this script, which is how
// the browser learns of a new release: on the next visit it installs the new
// worker, which takes over at once and deletes the caches of the old ones.
'use strict';

const kCacheName = `quillaby-${kRelease.key}`;
const scope = self.registration.scope;
const integrityOf = new Map(kRelease.files.map(([name, integrity]) => [new URL(name, scope).href, integrity]));

// The page's address asked for by name is the same file as the page itself.
function cachedUrl(request) {
    const url = new URL(request.url);
    url.search = '';
    url.hash = '';
    return url.href === new URL('index.html', scope).href ? scope : url.href;
}

// A file of this release. The visit that installs the worker has just
// downloaded most of them: the browser's own cache gives those back,
// if they are this release's (the integrity check tells); anything else
// comes from the network.
async function download(url, integrity) {
    try {
        return await fetch(new Request(url, { cache: 'force-cache', integrity }));
    } catch {
        return fetch(new Request(url, { cache: 'reload', integrity }));
    }
}

async function cacheRelease() {
    const cache = await caches.open(kCacheName);
    await Promise.all([...integrityOf].map(async ([url, integrity]) => {
        const response = await download(url, integrity);
        if (!response.ok)
            throw new Error(`${url}: HTTP ${response.status}`);
        await cache.put(url, response);
    }));
}

self.addEventListener('install', (event) => {
    event.waitUntil(cacheRelease().then(() => self.skipWaiting()));
});

async function dropOldReleases() {
    for (const name of await caches.keys()) {
        if (name.startsWith('quillaby-') && name !== kCacheName)
            await caches.delete(name);
    }
    await self.clients.claim();
}

self.addEventListener('activate', (event) => {
    event.waitUntil(dropOldReleases());
});

self.addEventListener('fetch', (event) => {
    const url = cachedUrl(event.request);
    if (event.request.method !== 'GET' || !integrityOf.has(url))
        return;
    event.respondWith((async () => {
        const cached = await caches.match(url, { cacheName: kCacheName });
        return cached || fetch(event.request);
    })());
});
