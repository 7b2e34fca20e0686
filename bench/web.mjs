// The web page's cost beside the floor page's (bench/web-floor/), in every
// window a player has, in turns in one browser: the browser's CPU over 10 s
// of a game left alone (all its processes, from /proc, and by kind of
// process), and what the page asked of the browser meanwhile: animation
// frames, WebGL texture uploads, draw calls and clears, and what a 2D canvas
// was handed, counted by wrapping the page's functions before any of its
// scripts runs. In each window the floor page draws as many pixels as the
// game's canvas has there, alone and amid the game's own page (its line
// under the screen and how to play, as the game's run left them), so that
// what showing the page costs an engine is told from what the game costs.
//
//   node bench/web.mjs FOLDER [ROUNDS] [ENGINES] [WINDOWS]
//
// FOLDER is the unpacked web release (several, comma-separated, are measured
// side by side: two builds, say); ROUNDS (default 3) the runs of each page in
// each window, in turns; ENGINES a comma list of chromium (headless,
// software WebGL), firefox and webkit (both headed on an Xvfb display of
// their own), each started and driven as the page's tests do
// (tests/web/screen.mjs); WINDOWS a comma list of the windows' names below
// (default all that the engine can give). bench/web.sh sets all of it up.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { cpuSeconds, share } from '../tests/web/cpu.mjs';
import { CleanUps, poll, sleep, startEngine } from '../tests/web/screen.mjs';
import { serve } from '../tests/web/serve.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const top = path.dirname(here);
const [foldersArgument, roundsArgument, enginesArgument, windowsArgument] = process.argv.slice(2);
if (!foldersArgument) {
    console.error('usage: node bench/web.mjs FOLDER[,FOLDER...] [ROUNDS] [chromium,firefox,webkit] [WINDOW,...]');
    process.exit(2);
}
const folders = foldersArgument.split(',');
const rounds = Number(roundsArgument || 3);
const engines = (enginesArgument || 'chromium').split(',');
const kSeconds = 10;

// --- what the page asks of the browser ----------------------------------------------

// Runs in the page before its own scripts. The counts live in
// window.__quillabyCounts; bytes are those the calls hand over.
function instrument() {
    const counts = { frames: 0, uploads: 0, uploadBytes: 0, draws: 0, clears: 0, puts: 0, putBytes: 0, draws2d: 0 };
    window.__quillabyCounts = counts;
    const request = window.requestAnimationFrame;
    window.requestAnimationFrame = function (callback) {
        return request.call(window, (time) => {
            ++counts.frames;
            callback(time);
        });
    };
    // Bytes a pixel of FORMAT and TYPE takes (WebGL's unsized formats).
    const channels = { 0x1906: 1, 0x1909: 1, 0x190a: 2, 0x1907: 3, 0x1908: 4 };
    const packed = { 0x8033: 2, 0x8034: 2, 0x8363: 2 };
    const pixelBytes = (format, type) => packed[type] || (channels[format] || 4) * (type === 0x1401 ? 1 : 2);
    const upload = (width, height, format, type) => {
        ++counts.uploads;
        counts.uploadBytes += width * height * pixelBytes(format, type);
    };
    const wrap = (proto, name, before) => {
        const original = proto[name];
        proto[name] = function (...args) {
            before(args);
            return original.apply(this, args);
        };
    };
    for (const context of [window.WebGLRenderingContext, window.WebGL2RenderingContext]) {
        if (!context)
            continue;
        const proto = context.prototype;
        // (target, level, internalformat, width, height, border, format, type, data)
        // or (target, level, internalformat, format, type, source).
        wrap(proto, 'texImage2D', (a) => (a.length >= 8
            ? upload(a[3], a[4], a[6], a[7])
            : upload(a[5].width, a[5].height, a[3], a[4])));
        // (target, level, x, y, width, height, format, type, data)
        // or (target, level, x, y, format, type, source).
        wrap(proto, 'texSubImage2D', (a) => (a.length >= 8
            ? upload(a[4], a[5], a[6], a[7])
            : upload(a[6].width, a[6].height, a[4], a[5])));
        for (const name of ['drawArrays', 'drawElements'])
            wrap(proto, name, () => ++counts.draws);
        wrap(proto, 'clear', () => ++counts.clears);
    }
    // A 2D canvas: the pictures put on it pixel for pixel (the bytes of the
    // part put, where a call names one), and what is drawn on it otherwise.
    const canvas2d = window.CanvasRenderingContext2D?.prototype;
    if (canvas2d) {
        // (imageData, x, y) or (imageData, x, y, dirtyX, dirtyY, dirtyWidth, dirtyHeight)
        wrap(canvas2d, 'putImageData', (a) => {
            ++counts.puts;
            counts.putBytes += (a.length >= 7 ? a[5] * a[6] : a[0].width * a[0].height) * 4;
        });
        for (const name of ['drawImage', 'fillRect', 'fillText'])
            wrap(canvas2d, name, () => ++counts.draws2d);
    }
}

const instrumentSource = `(${instrument})();`;
const kCountKeys = ['frames', 'uploads', 'uploadBytes', 'draws', 'clears', 'puts', 'putBytes', 'draws2d'];

// --- the engines: tests/web/screen.mjs's, as the tests drive them ----------------------

// The process under which all of an engine's processes run: the browser's,
// or WebKitWebDriver's, which starts MiniBrowser.
const rootOf = (engine) => engine.browser?.process().pid ?? engine.driver.pid;

// Serves ROOT with `instrument` at the top of every index.html's head, before
// any of the page's own scripts, the same way in every engine (WebDriver
// has no script that runs before the page's own).
const served = (root) => serve(root, { headScript: instrumentSource });

// --- the windows a player has --------------------------------------------------------------

// A phone (a touch screen at device ratio 3, laid out as phones lay pages
// out, by the meta viewport) upright and held sideways, and three desktop
// windows at device ratios 1 and 2. Firefox and WebKit are headed on a
// 1600 x 1000 display and emulate no phone; WebKit's WebDriver sets no
// device ratio.
const phone = { ratio: 3, phone: true };
const kWindows = [
    { name: 'phone upright', width: 390, height: 844, ...phone },
    { name: 'phone sideways', width: 844, height: 390, ...phone },
    ...[[800, 500], [1280, 800], [1920, 1080]].flatMap(([width, height]) => [1, 2].map((ratio) => (
        { name: `${width}x${height}@${ratio}`, width, height, ratio }))),
];
const kDisplay = { width: 1600, height: 1000 };
const engineGives = (engine, window) => engine === 'chromium'
    || (!window.phone && window.width <= kDisplay.width && window.height <= kDisplay.height
        && (engine === 'firefox' || window.ratio === 1));
const chosenWindows = windowsArgument
    ? windowsArgument.split(',').map((name) => kWindows.find((window) => window.name === name)
        ?? (() => { throw new Error(`no window ${name}: ${kWindows.map((window) => window.name).join(', ')}`); })())
    : kWindows;

const viewportOf = (window) => ({
    width: window.width, height: window.height, deviceScaleFactor: window.ratio,
    isMobile: Boolean(window.phone), hasTouch: Boolean(window.phone),
});

// Headless chromium draws its window, not the viewport it emulates: a window
// smaller than the page's viewport shows, and costs, only part of it. Its
// window is made as large as the viewport and its own bars for each tab;
// the bars are measured once, in a tab that emulates nothing.
const barsOf = new WeakMap();
async function chromiumBars(engine) {
    if (!barsOf.has(engine)) {
        const session = await engine.browser.target().createCDPSession();
        try {
            const { targetId } = await session.send('Target.createTarget', { url: 'about:blank' });
            const { sessionId } = await session.send('Target.attachToTarget', { targetId, flatten: true });
            const { result } = await session.connection().session(sessionId).send('Runtime.evaluate', {
                expression: '[outerWidth - innerWidth, outerHeight - innerHeight]', returnByValue: true,
            });
            await session.send('Target.closeTarget', { targetId });
            barsOf.set(engine, { width: result.value[0], height: result.value[1] });
        } finally {
            await session.detach();
        }
    }
    return barsOf.get(engine);
}

async function fitWindow(engine, tab, window) {
    if (engine.name !== 'chromium')
        return;
    const bars = await chromiumBars(engine);
    const session = await tab.page.createCDPSession();
    try {
        const { windowId } = await session.send('Browser.getWindowForTarget');
        await session.send('Browser.setWindowBounds', {
            windowId, bounds: { width: window.width + bars.width, height: window.height + bars.height },
        });
    } finally {
        await session.detach();
    }
}

// --- one run each ----------------------------------------------------------------------------

const counts = (tab) => tab.evaluate(() => window.__quillabyCounts);

async function measured(engine, tab) {
    const root = rootOf(engine);
    const fromCpu = cpuSeconds(engine.name, root);
    const fromCounts = await counts(tab);
    const started = performance.now();
    await sleep(kSeconds * 1000);
    const toCounts = await counts(tab);
    const cpu = share(fromCpu, cpuSeconds(engine.name, root), (performance.now() - started) / 1000);
    const asked = Object.fromEntries(kCountKeys.map((key) => [key, toCounts[key] - fromCounts[key]]));
    return { cpu, counts: asked };
}

// A tab in WINDOW on `url`, given to `run`, and closed whatever became of it.
async function inTab(engine, window, url, run) {
    const tab = await engine.open({ viewport: viewportOf(window) });
    try {
        await fitWindow(engine, tab, window);
        await tab.goto(url);
        return await run(tab);
    } finally {
        await tab.close();
    }
}

// The game: the title started by Enter, as a player at the keys starts it
// (a click at the title's picture would need its place, which a phone's
// scale moves), how to play opened or closed as HOW asks (by its summary,
// as a player does), then 10 s of the game left alone from a second and a
// half after it started (past the play window's opening). Also gives the
// canvas's size, in its pixels and in CSS pixels.
const gameIs = (tab, what) => poll(`the game's ${what}`, () => tab.evaluate((state) => document.body.dataset.game === state, what));
const gameRun = (engine, window, url, how) => inTab(engine, window, url, async (tab) => {
    await gameIs(tab, 'title');
    await tab.evaluate(() => document.getElementById('game').focus());
    await tab.press('Enter');
    await gameIs(tab, 'game');
    await sleep(1500);
    await tab.evaluate((open) => {
        const details = document.getElementById('how');
        if (details.open !== open)
            details.querySelector('summary').click();
    }, how === 'open');
    await poll('how to play to fold or unfold', () => tab.evaluate((open) => document.getElementById('how').open === open
        && getComputedStyle(document.getElementById('how')).display !== 'none', how === 'open'), 5000);
    const canvas = await tab.evaluate(() => {
        const element = document.getElementById('game');
        const box = element.getBoundingClientRect();
        return { width: element.width, height: element.height, cssWidth: box.width, cssHeight: box.height };
    });
    // What the page's fit made of the page, for the floor amid the page.
    const dress = await tab.evaluate(() => {
        const screen = document.getElementById('screen');
        return {
            viewport: document.querySelector('meta[name=viewport]').content,
            screen: `${screen.offsetWidth}x${screen.offsetHeight}`,
            classes: document.getElementById('page').className,
            body: document.body.className,
            shown: [...document.querySelectorAll('#bar [id]')].filter((part) => !part.hidden).map((part) => part.id).join(' '),
        };
    });
    return { ...(await measured(engine, tab)), canvas, dress };
});

// The floor page with a canvas of PIXELS, one CSS pixel to a device pixel
// of the window; alone, or amid the game's page as DRESS tells, with how to
// play as HOW asks.
const floorRun = (engine, window, url, pixels, how, dress) => {
    const query = new URLSearchParams({ pixels: `${pixels.width}x${pixels.height}` });
    if (how)
        Object.entries({ page: how, ...dress }).forEach(([key, value]) => query.set(key, value));
    return inTab(engine, window, `${url}bench/web-floor/index.html?${query}`, async (tab) => {
        await poll('the floor page to start', () => tab.evaluate(() => window.floorStarted || 0), 30000);
        return measured(engine, tab);
    });
};

// --- the report ---------------------------------------------------------------------------------

const percent = (value) => (value * 100).toFixed(1);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const loadAverage = () => readFileSync('/proc/loadavg', 'latin1').split(' ').slice(0, 3).join(' ');
const cpuOf = (runs, kind = 'total') => runs.map((run) => run.cpu[kind] || 0);
const spread = (values) => `${percent(median(values))} (${percent(Math.min(...values))}–${percent(Math.max(...values))})`;

// One table for all windows of all engines: a row for each game (each
// folder, how to play open and closed), with its floor in that window.
function report(rows) {
    const games = folders.length > 1 ? folders.map((folder, i) => `game ${i + 1}`) : ['game'];
    console.log(`\nBrowser CPU, % of one core over ${kSeconds} s of a game left alone, median (range) of ${rounds} runs each, in turns with the floor in the same window; the floor's canvas has as many pixels as the game's. The floor alone, and the floor amid the game's page with how to play as the game had it.\n`);
    console.log('| engine | window | the game\'s canvas (pixels / CSS) | how to play | page | the page | the floor | ratio | the floor amid the page | ratio |');
    console.log('| --- | --- | --- | --- | --- | --- | --- | --- | --- | --- |');
    for (const row of rows) {
        const floor = cpuOf(row.floor);
        for (const [i, game] of row.games.entries()) {
            for (const how of ['closed', 'open']) {
                const runs = game[how];
                const { canvas } = runs[0];
                const size = `${canvas.width} × ${canvas.height} / ${Math.round(canvas.cssWidth)} × ${Math.round(canvas.cssHeight)}`;
                const amid = cpuOf(row.amid[how]);
                const ratio = (to) => `**${(median(cpuOf(runs)) / median(to)).toFixed(2)}×**`;
                console.log(`| ${row.engine} | ${row.window.name} | ${size} | ${how} | ${games[i]} | ${spread(cpuOf(runs))} | ${spread(floor)} | ${ratio(floor)} | ${spread(amid)} | ${ratio(amid)} |`);
            }
        }
    }
    console.log(`\nBy kind of process, medians (game closed / open / floor / the floor amid the page closed / open):`);
    for (const row of rows) {
        const kinds = [...new Set([...row.floor, ...row.amid.closed, ...row.amid.open, ...row.games.flatMap((game) => [...game.open, ...game.closed])]
            .flatMap((run) => Object.keys(run.cpu)))].filter((kind) => kind !== 'gone' && kind !== 'total');
        const cells = kinds.map((kind) => `${kind} ${row.games.map((game) => `${percent(median(cpuOf(game.closed, kind)))} / ${percent(median(cpuOf(game.open, kind)))}`).join(', ')} / ${percent(median(cpuOf(row.floor, kind)))} / ${percent(median(cpuOf(row.amid.closed, kind)))} / ${percent(median(cpuOf(row.amid.open, kind)))}`);
        console.log(`  ${row.engine} ${row.window.name}: ${cells.join('; ')}`);
    }
    console.log(`\nWhat the page asked for over ${kSeconds} s, medians (game closed / open / floor):`);
    for (const row of rows) {
        const cells = kCountKeys.map((key) => {
            const value = (runs) => median(runs.map((run) => run.counts[key]));
            const shown = (runs) => (key.endsWith('Bytes') ? `${(value(runs) / 1e6).toFixed(2)} MB` : String(value(runs)));
            return `${key} ${row.games.map((game) => `${shown(game.closed)} / ${shown(game.open)}`).join(', ')} / ${shown(row.floor)}`;
        });
        console.log(`  ${row.engine} ${row.window.name}: ${cells.join('; ')}`);
    }
}

async function measureEngine(name, rows) {
    const windows = chosenWindows.filter((window) => engineGives(name, window));
    if (windows.length === 0)
        return;
    const cleanUps = new CleanUps();
    try {
        const engine = await startEngine(name);
        cleanUps.add(name, () => engine.close());
        const sites = [];
        for (const page of folders)
            sites.push(await served(page));
        const floorSite = await served(top);
        for (const site of [...sites, floorSite])
            cleanUps.add(`the server at ${site.url}`, () => site.stop());
        for (const window of windows) {
            const row = { engine: name, window, games: folders.map(() => ({ open: [], closed: [] })), floor: [], amid: { open: [], closed: [] } };
            for (let round = 0; round < rounds; ++round) {
                for (const [i, site] of sites.entries()) {
                    for (const how of ['closed', 'open'])
                        row.games[i][how].push(await gameRun(engine, window, site.url, how));
                }
                const { canvas } = row.games[0].closed[0];
                row.floor.push(await floorRun(engine, window, floorSite.url, canvas));
                for (const how of ['closed', 'open'])
                    row.amid[how].push(await floorRun(engine, window, floorSite.url, canvas, how, row.games[0][how][0].dress));
            }
            rows.push(row);
            console.log(`${name} ${window.name}: done (load average ${loadAverage()})`);
        }
    } finally {
        await cleanUps.run();
    }
}

console.log(`load average before: ${loadAverage()}`);
const rows = [];
for (const name of engines)
    await measureEngine(name, rows);
report(rows);
console.log(`\nload average after: ${loadAverage()}`);
