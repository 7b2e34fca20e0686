// Measures the web build as the README reports it, against the page's
// folder served on 127.0.0.1, in Debian's chromium with software WebGL:
//   - the download: every file the page loads, raw and as a web server
//     sends it compressed (gzip -9, brotli 11);
//   - page open to title drawn: from navigation to the end of the first
//     animation frame that drew the title on the canvas, and beside it the
//     floor page of bench/web-floor/ to its first scene, in turns: a first
//     visit in a browser started for it with a fresh profile and a
//     returning one in a browser started again on that profile (what the
//     browser keeps of the page kept: its HTTP cache, compiled code and the
//     service worker's cache), and the same two in a browser already
//     running, in a context of their own;
//   - the browser's CPU (all its processes) over a game left alone, and over
//     5 s of the frozen scene after its banner, no screenshots taken meanwhile;
//   - the game clock: the banner's first appearance after the click.
//
//   node tests/web/measure.mjs FOLDER [RUNS]
//   (QUILLABY_MEASURE_START_ONLY=1: the download and the start only)
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { brotliCompressSync, constants, gzipSync } from 'node:zlib';

import {
    clickAt, frameOn, launch, openGame, Picture, poll, readPng, shoot, sleep, titleOn, waitForScreen,
} from './screen.mjs';
import { cpuSeconds, share } from './cpu.mjs';
import { serve } from './serve.mjs';

const [folder, runsArgument] = process.argv.slice(2);
if (!folder) {
    console.error('usage: node measure.mjs FOLDER [RUNS]');
    process.exit(2);
}
const runs = Number(runsArgument || 7);
const titleArt = readPng(path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../assets/title.png'));
const titleShown = (picture) => titleOn(picture, titleArt, 318, 239);
const kBannerColours = [[255, 0, 0], [200, 20, 0]];

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const range = (values) => `${Math.min(...values).toFixed(0)}–${Math.max(...values).toFixed(0)}`;

function downloads() {
    const rows = [];
    for (const name of ['index.html', 'page.js', 'qtloader.js', 'quillaby.js', 'quillaby.wasm']) {
        const bytes = readFileSync(path.join(folder, name));
        rows.push({
            name,
            raw: bytes.length,
            gzip: gzipSync(bytes, { level: 9 }).length,
            brotli: brotliCompressSync(bytes, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length,
        });
    }
    rows.push(rows.reduce((sum, row) => ({
        name: 'all', raw: sum.raw + row.raw, gzip: sum.gzip + row.gzip, brotli: sum.brotli + row.brotli,
    }), { raw: 0, gzip: 0, brotli: 0 }));
    return rows;
}


// The first screenshot for which `seen` gives something, taken as fast as
// they come: when it was asked for, and what `seen` gave.
async function firstShowing(page, seen) {
    for (const until = performance.now() + 60000; performance.now() < until; ) {
        const started = performance.now();
        const found = seen(await shoot(page));
        if (found)
            return { started, found };
    }
    throw new Error('not seen within a minute');
}

async function freshPage() {
    const browser = await launch();
    const game = await openGame(browser, folder);
    return { browser, game };
}

// Runs in the game's page before its own scripts. Qt draws the screen in
// animation frames, on the page's canvas (through a 2D context, or WebGL in
// older builds): after each frame that drew on it, this reads the canvas
// back while the frame is still in it, and keeps it with the moment the
// frame was done, until the measurement has looked. Nothing else on the
// page waits for it, and no screenshot is taken meanwhile: a screenshot
// makes the page draw a frame of its own, and the browser's screencast
// passes on no frame while one is being taken.
function keepDrawnFrames() {
    const frames = [];
    window.quillabyFrames = frames;
    let context = null;
    let drew = false;
    const getContext = HTMLCanvasElement.prototype.getContext;
    HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
        const made = getContext.call(this, kind, ...rest);
        if (!context && this.id === 'game' && made)
            context = made;
        return made;
    };
    const drawing = {
        CanvasRenderingContext2D: ['putImageData', 'fillRect', 'drawImage'],
        WebGLRenderingContext: ['drawArrays', 'drawElements'],
        WebGL2RenderingContext: ['drawArrays', 'drawElements'],
    };
    for (const [type, names] of Object.entries(drawing)) {
        for (const name of names) {
            const draw = window[type].prototype[name];
            window[type].prototype[name] = function (...args) {
                drew ||= this === context;
                return draw.apply(this, args);
            };
        }
    }
    // RGBA rows from the top.
    function readBack() {
        const { width, height } = context.canvas;
        if (context instanceof CanvasRenderingContext2D)
            return { width, height, pixels: new Uint8Array(context.getImageData(0, 0, width, height).data.buffer) };
        const [w, h] = [context.drawingBufferWidth, context.drawingBufferHeight];
        const up = new Uint8Array(w * h * 4);
        context.readPixels(0, 0, w, h, context.RGBA, context.UNSIGNED_BYTE, up);
        const pixels = new Uint8Array(w * h * 4);
        for (let y = 0; y < h; ++y)
            pixels.set(up.subarray((h - 1 - y) * w * 4, (h - y) * w * 4), y * w * 4);
        return { width: w, height: h, pixels };
    }
    const request = window.requestAnimationFrame.bind(window);
    window.requestAnimationFrame = (callback) => request((time) => {
        callback(time);
        if (!drew || window.quillabyFramesSeen || frames.length >= 200)
            return;
        drew = false;
        const at = performance.now();
        frames.push({ at, ...readBack() });
    });
}

// Frame `index` of those the page kept, as a picture, and the moment it was
// done, from the page's time origin.
async function keptFrame(page, index) {
    const { at, width, height, data } = await page.evaluate((i) => {
        const { at, width, height, pixels } = window.quillabyFrames[i];
        let text = '';
        for (let from = 0; from < pixels.length; from += 0x8000)
            text += String.fromCharCode(...pixels.subarray(from, from + 0x8000));
        return { at, width, height, data: btoa(text) };
    }, index);
    const rgba = Buffer.from(data, 'base64');
    const rgb = new Uint8Array(width * height * 3);
    for (let i = 0; i < width * height; ++i)
        rgba.copy(rgb, i * 3, i * 4, i * 4 + 3);
    return { at, picture: new Picture(width, height, rgb) };
}

// From the page's time origin to the end of the first frame that drew the
// title. The title stays once drawn, so the frames are looked at once it
// is seen on the canvas.
async function gameOpened(page) {
    await poll('the title', async () => {
        await sleep(150);
        return titleShown(await shoot(page));
    });
    await page.evaluate(() => { window.quillabyFramesSeen = true; });
    const count = await page.evaluate(() => window.quillabyFrames.length);
    for (let i = 0; i < count; ++i) {
        const { at, picture } = await keptFrame(page, i);
        if (titleShown(picture))
            return at;
    }
    throw new Error(`none of the ${count} frames the page kept shows the title`);
}

// Runs in the floor page before its own script. The floor page draws its
// first scene in a task of its own, and the browser shows it with its next
// animation frame: the moment that frame starts is the one to set beside the
// end of the game's frame that drew the title, both just before the browser
// puts its frame together.
function noteFloorShown() {
    let started;
    Object.defineProperty(window, 'floorStarted', {
        configurable: true,
        get: () => started,
        set(value) {
            started = value;
            requestAnimationFrame(() => { window.floorShown = performance.now(); });
        },
    });
}

// From the floor page's time origin to the frame that shows its first scene.
async function floorOpened(page) {
    return poll('the floor page', () => page.evaluate(() => window.floorShown));
}

// A visit to the game or the floor page: from navigation to the first
// frame that shows its first picture, in ms. A page with a service worker
// is left only once the worker has taken the release, as a player's visit
// lasts that long.
async function visit(tabs, site) {
    const page = await tabs.newPage();
    try {
        await page.setViewport({ width: 800, height: 500 });
        await page.evaluateOnNewDocument(site.hook);
        const opened = Date.now();
        await page.goto(site.url, { waitUntil: 'domcontentloaded' });
        const at = await site.opened(page);
        const origin = await page.evaluate(() => performance.timeOrigin);
        await page.evaluate(async () => {
            if (await navigator.serviceWorker?.getRegistration())
                await Promise.race([navigator.serviceWorker.ready, new Promise((resolve) => setTimeout(resolve, 10000))]);
        });
        return origin + at - opened;
    } finally {
        await page.close();
    }
}

// A first visit and a returning one in a browser started for each, on one
// profile (the browser keeps what it keeps by profile and address).
async function visitsInNewBrowsers(site) {
    const profile = mkdtempSync(path.join(tmpdir(), 'quillaby-profile-'));
    try {
        const times = [];
        for (let i = 0; i < 2; ++i) {
            const browser = await launch({ userDataDir: profile });
            try {
                times.push(await visit(browser, site));
            } finally {
                await browser.close();
            }
        }
        return { first: times[0], again: times[1] };
    } finally {
        rmSync(profile, { recursive: true, force: true });
    }
}

// A first visit and a returning one in a browser that is already running
// and has drawn WebGL before, as a player's browser has, in a context of
// their own (which shares nothing with other contexts but the browser's
// processes): tells the page's own start from the browser's.
async function visitsInRunningBrowser(browser, site) {
    const context = await browser.createBrowserContext();
    try {
        return { first: await visit(context, site), again: await visit(context, site) };
    } finally {
        await context.close();
    }
}

async function startGame(game) {
    await game.page.goto(game.url);
    const { frame, art } = await waitForScreen(game.page, 'the title', titleShown);
    await clickAt(game.page, { x: art.x + 159, y: art.y + 120 });
    const clicked = performance.now();
    await waitForScreen(game.page, 'the play window', (picture) => frameOn(picture)?.width > frame.width);
    return clicked;
}

async function cpuOfGameLeftAlone() {
    const { browser, game } = await freshPage();
    try {
        const pid = browser.process().pid;
        const clicked = await startGame(game);
        const atClick = cpuSeconds('chromium', pid);
        await sleep(clicked + 14500 - performance.now());
        const atEnd = cpuSeconds('chromium', pid);
        const playing = share(atClick, atEnd, (performance.now() - clicked) / 1000);
        const picture = await shoot(game.page);
        if (!kBannerColours.some((colour) => picture.count(colour) > 1000))
            throw new Error('no banner 14.5 s after the click');
        const frozenFrom = performance.now();
        await sleep(5000);
        const frozen = share(atEnd, cpuSeconds('chromium', pid), (performance.now() - frozenFrom) / 1000);
        return { playing, frozen };
    } finally {
        await browser.close();
        game.server.close();
    }
}

async function gameClock() {
    const { browser, game } = await freshPage();
    try {
        const clicked = await startGame(game);
        await sleep(clicked + 11000 - performance.now());
        const { started, found } = await firstShowing(game.page,
            (picture) => kBannerColours.find((banner) => picture.count(banner) > 50));
        return { seconds: (started - clicked) / 1000, ending: found[1] === 0 ? 'ゐてて。 (13.7 s)' : '遅かった。 (11.8 s)' };
    } finally {
        await browser.close();
        game.server.close();
    }
}

console.log('download (bytes): file, raw, gzip -9, brotli 11');
for (const row of downloads())
    console.log(`  ${row.name.padEnd(14)} ${String(row.raw).padStart(9)} ${String(row.gzip).padStart(9)} ${String(row.brotli).padStart(9)}`);

// The game and the floor page in turns, each visited first in browsers
// started for it, then in one browser kept running.
const gameSite = await serve(folder);
const floorSite = await serve(path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..'));
const sites = [
    { name: 'the game, to its title', url: gameSite.url, hook: keepDrawnFrames, opened: gameOpened },
    {
        name: 'the floor page, to its first scene', url: `${floorSite.url}bench/web-floor/index.html`,
        hook: noteFloorShown, opened: floorOpened,
    },
];
const starts = sites.map(() => ({ first: [], again: [], runningFirst: [], runningAgain: [] }));
const runningBrowser = await launch();
const warm = await runningBrowser.newPage();
await warm.evaluate(() => document.createElement('canvas').getContext('webgl2')?.clear(0));
for (let i = 0; i < runs; ++i) {
    for (const [k, site] of sites.entries()) {
        const started = await visitsInNewBrowsers(site);
        const running = await visitsInRunningBrowser(runningBrowser, site);
        starts[k].first.push(started.first);
        starts[k].again.push(started.again);
        starts[k].runningFirst.push(running.first);
        starts[k].runningAgain.push(running.again);
    }
}
await runningBrowser.close();
gameSite.server.close();
floorSite.server.close();
const figures = (times) => `${median(times).toFixed(0)} (${range(times)})`;
console.log(`page open to first picture drawn, ms, median (range) of ${runs} runs in turns:`);
for (const [k, site] of sites.entries()) {
    const s = starts[k];
    console.log(`  ${site.name}: a browser started for the visit, fresh profile ${figures(s.first)},`
        + ` started again on it ${figures(s.again)}; a browser already running, fresh context ${figures(s.runningFirst)},`
        + ` again in that context ${figures(s.runningAgain)}`);
}
if (process.env.QUILLABY_MEASURE_START_ONLY)
    process.exit(0);

const cpu = [];
for (let i = 0; i < 3; ++i)
    cpu.push(await cpuOfGameLeftAlone());
const percent = (share) => Object.entries(share).map(([kind, value]) => `${kind} ${(value * 100).toFixed(1)}`).join(', ');
for (const c of cpu)
    console.log(`browser CPU, % of one core: over a game left alone ${percent(c.playing)}; over 5 s of the frozen scene ${percent(c.frozen)}`);

for (let i = 0; i < 3; ++i) {
    const clock = await gameClock();
    console.log(`game clock: ${clock.ending} seen ${clock.seconds.toFixed(3)} s after the click`);
}
