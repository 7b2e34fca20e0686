// Measures the web build as the README reports it, against the page's
// folder served on 127.0.0.1, in Debian's chromium with software WebGL:
//   - the download: every file the page loads, raw and as a web server
//     sends it compressed (gzip -9, brotli 11);
//   - page open to title drawn: from navigation to the first frame the
//     browser drew that shows the title, each time in a fresh browser with a fresh profile (a
//     first visit), then in a browser started again on that profile (a
//     returning visit: what the browser keeps of the page, its HTTP cache
//     and compiled code, kept), and in a browser already running, in a
//     context of its own each time;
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
    canvasBox, clickAt, decodePng, frameOn, launch, openGame, readPng, shoot, sleep, titleOn, waitForScreen,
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

// From navigation to the title drawn, in a browser started on the profile
// in userDataDir: the time the browser gives the first frame it drew that
// shows the title (its screencast's frames come with the moment each was
// drawn, which a screenshot, taken when the page next draws, does not tell).
// The screencast passes on no frame while the one before is unanswered, so
// when none has come for a while a tiny screenshot makes the page draw
// again: at worst the title is seen that much late.
async function titleTime(url, userDataDir, running = null) {
    const browser = running ? await running.createBrowserContext() : await launch({ userDataDir });
    try {
        const page = await browser.newPage();
        await page.setViewport({ width: 800, height: 500 });
        const session = await page.createCDPSession();
        let box = null;
        let lastFrame = performance.now();
        const drawn = new Promise((resolve, reject) => {
            setTimeout(() => reject(new Error('no title drawn within a minute')), 60000).unref();
            session.on('Page.screencastFrame', ({ data, metadata, sessionId }) => {
                session.send('Page.screencastFrameAck', { sessionId }).catch(() => {});
                lastFrame = performance.now();
                if (!box)
                    return;
                const area = { x: Math.round(box.x), y: Math.round(box.y + metadata.offsetTop), width: Math.round(box.width), height: Math.round(box.height) };
                if (titleShown(decodePng(Buffer.from(data, 'base64')).cropped(area)))
                    resolve(metadata.timestamp * 1000);
            });
        });
        await session.send('Page.startScreencast', { format: 'png', everyNthFrame: 1 });
        const opened = Date.now();
        await page.goto(url, { waitUntil: 'domcontentloaded' });
        box = await canvasBox(page);
        let seen = null;
        drawn.then((time) => { seen = time; }, () => { seen = NaN; });
        while (seen === null) {
            await sleep(100);
            if (seen === null && performance.now() - lastFrame > 250)
                await page.screenshot({ clip: { x: 0, y: 0, width: 1, height: 1 } });
        }
        return (await drawn) - opened;
    } finally {
        await browser.close();
    }
}

// A first visit in a browser that is already running and has drawn WebGL
// before, as a player's browser has: each visit in a context of its own, which
// shares nothing with the others but the browser's processes. Tells the
// page's own start from the browser's.
async function titleTimesInRunningBrowser(count) {
    const { server, url } = await serve(folder);
    const browser = await launch();
    try {
        const warm = await browser.newPage();
        await warm.evaluate(() => document.createElement('canvas').getContext('webgl2')?.clear(0));
        const times = [];
        for (let i = 0; i < count; ++i)
            times.push(await titleTime(url, null, browser));
        return times;
    } finally {
        await browser.close();
        server.close();
    }
}

// A first visit and a returning one, on one address (the browser keeps what
// it keeps by address).
async function titleTimes() {
    const { server, url } = await serve(folder);
    const profile = mkdtempSync(path.join(tmpdir(), 'quillaby-profile-'));
    try {
        return { first: await titleTime(url, profile), again: await titleTime(url, profile) };
    } finally {
        server.close();
        rmSync(profile, { recursive: true, force: true });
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

const first = [];
const again = [];
for (let i = 0; i < runs; ++i) {
    const times = await titleTimes();
    first.push(times.first);
    again.push(times.again);
}
console.log(`page open to title drawn (ms, ${runs} runs): first visit (fresh profile) median ${median(first).toFixed(0)}, ${range(first)};`
    + ` returning visit (its cache kept) median ${median(again).toFixed(0)}, ${range(again)}`);
const running = await titleTimesInRunningBrowser(runs);
console.log(`page open to title drawn (ms, ${runs} runs) in a browser already running, each visit in a fresh context:`
    + ` median ${median(running).toFixed(0)}, ${range(running)}`);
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
