// The page installed and kept for playing offline, in one engine (as
// play.test.mjs; the installability is chromium's own check): the first
// visit downloads each file once and keeps them, the page plays with its
// server stopped, and a new release served on the same site takes the old
// one's place after one visit.
//
//   QUILLABY_WEB_PAGE=FOLDER [QUILLABY_WEB_ENGINE=ENGINE] node --test tests/web/offline.test.mjs
import assert from 'node:assert/strict';
import { cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { before } from 'node:test';
import { fileURLToPath } from 'node:url';

import { kCachedFiles, kWorkerFile, releaseOf, writeWorker } from '../../web/release-key.mjs';
import {
    clickAt, closeBox, engineName, frameOn, guardTestFile, openGame, readPng, shoot, startEngine, test, titleOn, waitForScreen,
} from './screen.mjs';

const folder = process.env.QUILLABY_WEB_PAGE;
const assets = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../assets');
const titleArt = readPng(path.join(assets, 'title.png'));
const kTitleClient = { width: 318, height: 239 };
// The banners a game left alone can end with.
const kBannerColours = [[255, 0, 0], [200, 20, 0]];

let engine;
const cleanUps = guardTestFile();

before(async () => {
    assert.ok(folder, 'QUILLABY_WEB_PAGE names the page\'s folder');
    engine = await startEngine();
    cleanUps.add(engineName, () => engine.close());
}, { timeout: 120000 });

// The page's folder served, and a tab on it, both gone after the tests.
async function visit(pageFolder) {
    const { tab, ...served } = await openGame(engine, pageFolder, { cleanUps });
    await tab.goto(served.url);
    return { served, tab };
}

const titleShown = (picture) => titleOn(picture, titleArt, kTitleClient.width, kTitleClient.height);

// Waits until the page is in the hands of its service worker and the caches
// are exactly the release's of KEY.
function keptAs(tab, key) {
    return tab.waitFor(async (name) => navigator.serviceWorker.controller !== null
        && (await caches.keys()).join() === name, `quillaby-${key}`);
}

// The request paths of the cached files (the page itself is '/').
const cachedPaths = Object.keys(kCachedFiles).map((address) => new URL(address, 'http://host/').pathname);

// Where an engine cannot pass a test here, and why.
const kLacks = {
    webkit: {
        once: 'in WebKit (MiniBrowser under WebDriver) the worker\'s requests do not find what the page has just downloaded in the browser\'s cache: the first visit sends most files twice',
    },
};
const lacking = (what) => kLacks[engineName]?.[what] ?? false;

test('the first visit downloads each file once', { skip: lacking('once') }, async () => {
    const { served, tab } = await visit(folder);
    await waitForScreen(tab, 'the title', titleShown);
    await keptAs(tab, releaseOf(folder).key);
    const once = Object.fromEntries([...cachedPaths, `/${kWorkerFile}`].map((name) => [name, 1]));
    assert.deepEqual(Object.fromEntries(served.downloads), once, 'each file of the release and the worker sent once');
    const again = [...served.requests].filter(([name]) => served.requests.get(name) > served.downloads.get(name));
    console.log(`  asked for again and answered "not modified": ${again.map(([name, n]) => `${name} (${n} requests)`).join(', ') || 'nothing'}`);
});

test('after one visit the cache holds exactly the release\'s files', async () => {
    const { key } = releaseOf(folder);
    const { tab } = await visit(folder);
    await waitForScreen(tab, 'the title', titleShown);
    await keptAs(tab, key);
    const kept = await tab.evaluate(async (name) => {
        const cache = await caches.open(name);
        return (await cache.keys()).map((request) => new URL(request.url).pathname).sort();
    }, `quillaby-${key}`);
    assert.deepEqual(kept, [...cachedPaths].sort());
});

test('chromium finds the page installable', { skip: engineName !== 'chromium' && 'the installability check is chromium\'s' }, async () => {
    const { tab } = await visit(folder);
    await waitForScreen(tab, 'the title', titleShown);
    await keptAs(tab, releaseOf(folder).key);
    const session = await tab.page.createCDPSession();
    const { installabilityErrors } = await session.send('Page.getInstallabilityErrors');
    assert.deepEqual(installabilityErrors, []);
    const manifest = JSON.parse(readFileSync(path.join(folder, 'manifest.webmanifest'), 'utf8'));
    assert.equal(manifest.display, 'standalone');
    assert.equal(manifest.orientation, 'landscape');
    assert.equal(manifest.background_color, '#3a6ea5', 'the page\'s own blue');
});

test('the manifest\'s icons are the game\'s icon, each of its pixels a square of whole pixels', () => {
    const icon = readPng(path.join(assets, 'icon.png'));
    const manifest = JSON.parse(readFileSync(path.join(folder, 'manifest.webmanifest'), 'utf8'));
    assert.deepEqual(manifest.icons.map((entry) => entry.sizes), ['192x192', '512x512']);
    for (const entry of manifest.icons) {
        const scaled = readPng(path.join(folder, entry.src));
        const factor = scaled.width / icon.width;
        assert.equal(`${scaled.width}x${scaled.height}`, entry.sizes);
        let wrong = 0;
        for (let y = 0; y < scaled.height; ++y)
            for (let x = 0; x < scaled.width; ++x)
                if (!scaled.is(x, y, icon.get(Math.floor(x / factor), Math.floor(y / factor))))
                    ++wrong;
        assert.equal(wrong, 0, `${entry.src}: every pixel that of the icon under it`);
    }
});

// The frame's widths, from the title: where its picture stands in its frame.
function edgesOf(title) {
    return { border: title.art.x - title.frame.x, top: title.art.y - title.frame.y };
}

async function clickCloseBox(tab) {
    const picture = await shoot(tab);
    const box = closeBox(picture, frameOn(picture));
    assert.ok(box, 'a close box in the title bar');
    await clickAt(tab, box);
}

test('with the server stopped, a reload plays: the title, a game to its banner, the ended page, Start again', async () => {
    const { served, tab } = await visit(folder);
    await waitForScreen(tab, 'the title', titleShown);
    await keptAs(tab, releaseOf(folder).key);
    served.stop();
    await tab.reload();
    const title = await waitForScreen(tab, 'the title, offline', titleShown);
    const { border, top } = edgesOf(title);
    const client = { x: title.frame.x + border, y: title.frame.y + top };
    await clickAt(tab, { x: client.x + kTitleClient.width / 2, y: client.y + kTitleClient.height / 2 });
    const play = await waitForScreen(tab, 'the play window, offline', (picture) => {
        const shown = frameOn(picture);
        return shown && shown.width > title.frame.width ? shown : null;
    });
    const corner = { x: play.x + border, y: play.y + top, width: 200, height: 140 };
    await waitForScreen(tab, 'the banner of a game left alone, offline',
        (picture) => kBannerColours.some((colour) => picture.count(colour, corner) > 50));
    await clickCloseBox(tab);
    await waitForScreen(tab, 'the title after the game, offline', titleShown);
    await clickCloseBox(tab);
    await tab.waitFor(() => document.body.dataset.state === 'ended');
    await tab.followClick('#ended button');
    await waitForScreen(tab, 'the title after Start again, offline', titleShown);
    assert.equal(await tab.evaluate(() => document.body.dataset.state), 'game');
});

// The page's folder copied, its index.html given another title and the
// service worker the build would write for it.
function nextRelease() {
    const root = mkdtempSync(path.join(tmpdir(), 'quillaby-next-release-'));
    cleanUps.add(`the next release in ${root}`, () => rmSync(root, { recursive: true, force: true }));
    const next = path.join(root, path.basename(folder));
    cpSync(folder, next, { recursive: true });
    const index = path.join(next, 'index.html');
    const html = readFileSync(index, 'utf8');
    assert.ok(html.includes('<title>Quillaby</title>'));
    writeFileSync(index, html.replace('<title>Quillaby</title>', '<title>Quillaby, the next release</title>'));
    return { next, key: writeWorker(next).key };
}

test('a new release on the same site is played after one visit, and the old one\'s cache is gone', async () => {
    const { key: oldKey } = releaseOf(folder);
    const { next, key } = nextRelease();
    assert.notEqual(key, oldKey, 'a changed file, a new key');
    const { served, tab } = await visit(folder);
    await waitForScreen(tab, 'the title', titleShown);
    await keptAs(tab, oldKey);
    served.useFolder(next);
    served.downloads.clear();
    await tab.reload();
    assert.equal(await tab.title(), 'Quillaby', 'the visit that finds the new release still shows the old one');
    await keptAs(tab, key);
    assert.deepEqual(Object.fromEntries(served.downloads), { [`/${kWorkerFile}`]: 1, '/': 1 },
        'the new release\'s worker and its one changed file sent, nothing else');
    await tab.reload();
    assert.equal(await tab.title(), 'Quillaby, the next release');
    await waitForScreen(tab, 'the title of the new release', titleShown);
    assert.deepEqual(await tab.evaluate(() => caches.keys()), [`quillaby-${key}`]);
});
