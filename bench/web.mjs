// The web page's cost beside the floor page's (bench/web-floor/), in turns in
// one browser: the browser's CPU over 10 s of a game left alone (all its
// processes, from /proc, and by kind of process), and what the page asked of
// the browser meanwhile: animation frames, WebGL texture uploads (calls and
// bytes), draw calls and clears, counted by wrapping the page's WebGL
// functions before any of its scripts runs.
//
//   node bench/web.mjs FOLDER [ROUNDS] [ENGINES]
//
// FOLDER is the unpacked web release (several, comma-separated, are measured
// side by side: two builds, say); ROUNDS (default 5) the runs of each page in
// each engine, in turns; ENGINES a comma list of chromium (headless,
// software WebGL), firefox and webkit (both headed on an Xvfb display of
// their own), each started and driven as the page's tests do
// (tests/web/screen.mjs). bench/web.sh sets all of it up.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { cpuSeconds, share } from '../tests/web/cpu.mjs';
import {
    CleanUps, clickAt, frameOn, poll, readPng, shoot, sleep, startEngine, titleOn, waitForScreen,
} from '../tests/web/screen.mjs';
import { serve } from '../tests/web/serve.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const top = path.dirname(here);
const [foldersArgument, roundsArgument, enginesArgument] = process.argv.slice(2);
if (!foldersArgument) {
    console.error('usage: node bench/web.mjs FOLDER[,FOLDER...] [ROUNDS] [chromium,firefox,webkit]');
    process.exit(2);
}
const folders = foldersArgument.split(',');
const rounds = Number(roundsArgument || 5);
const engines = (enginesArgument || 'chromium').split(',');
const kSeconds = 10;
const titleArt = readPng(path.join(top, 'assets/title.png'));
const titleShown = (picture) => titleOn(picture, titleArt, 318, 239);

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

// A tab on `url`, given to `run`, and closed whatever became of it.
async function inTab(engine, url, run) {
    const tab = await engine.open();
    try {
        await tab.goto(url);
        return await run(tab);
    } finally {
        await tab.close();
    }
}

// The game: the title clicked away, then 10 s of the game left alone from
// the moment the play window shows.
const gameRun = (engine, url) => inTab(engine, url, async (tab) => {
    const { frame, art } = await waitForScreen(tab, 'the title', titleShown);
    const ratio = (await shoot(tab)).ratio;
    await clickAt(tab, { x: (art.x + 159) / ratio, y: (art.y + 120) / ratio });
    await waitForScreen(tab, 'the play window', (picture) => frameOn(picture)?.width > frame.width);
    return measured(engine, tab);
});

const floorRun = (engine, url) => inTab(engine, `${url}bench/web-floor/index.html`, async (tab) => {
    await poll('the floor page to start', () => tab.evaluate(() => window.floorStarted || 0), 30000);
    return measured(engine, tab);
});

// --- the report ---------------------------------------------------------------------------------

const percent = (value) => (value * 100).toFixed(1);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const loadAverage = () => readFileSync('/proc/loadavg', 'latin1').split(' ').slice(0, 3).join(' ');

// One column a page: each game folder, then the floor; ratios to the floor.
function report(name, columns) {
    const floor = columns.at(-1);
    const kinds = [...new Set(columns.flatMap((column) => column.runs.flatMap((run) => Object.keys(run.cpu))))]
        .filter((kind) => kind !== 'gone');
    const cell = (text) => ` ${text.padStart(24)}`;
    console.log(`\n${name}: browser CPU, % of one core over ${kSeconds} s, median (range) of ${floor.runs.length} runs each, in turns`);
    console.log(`  ${'process'.padEnd(16)}${columns.map((column) => cell(column.name)).join('')}`);
    for (const kind of kinds) {
        const values = (column) => column.runs.map((run) => run.cpu[kind] || 0);
        const cells = columns.map((column) => {
            const all = values(column);
            const text = `${percent(median(all))} (${percent(Math.min(...all))}–${percent(Math.max(...all))})`;
            const base = median(values(floor));
            return cell(column === floor || !base ? text : `${text} ${(median(all) / base).toFixed(2)}x`);
        });
        console.log(`  ${kind.padEnd(16)}${cells.join('')}`);
    }
    console.log(`  what the page asked for over ${kSeconds} s, median:`);
    for (const key of kCountKeys) {
        const value = (column) => median(column.runs.map((run) => run.counts[key]));
        const shown = (column) => (key.endsWith('Bytes') ? `${(value(column) / 1e6).toFixed(2)} MB` : String(value(column)));
        console.log(`    ${key.padEnd(14)}${columns.map((column) => cell(shown(column))).join('')}`);
    }
}

async function measureEngine(name) {
    const cleanUps = new CleanUps();
    try {
        const engine = await startEngine(name);
        cleanUps.add(name, () => engine.close());
        const columns = [];
        const sites = [];
        for (const page of folders) {
            sites.push(await served(page));
            columns.push({ name: `game ${columns.length + 1}`, runs: [] });
        }
        const floorSite = await served(top);
        columns.push({ name: 'floor', runs: [] });
        for (const site of [...sites, floorSite])
            cleanUps.add(`the server at ${site.url}`, () => site.stop());
        for (let round = 0; round < rounds; ++round) {
            for (let i = 0; i < folders.length; ++i)
                columns[i].runs.push(await gameRun(engine, sites[i].url));
            columns.at(-1).runs.push(await floorRun(engine, floorSite.url));
        }
        report(name, columns);
    } finally {
        await cleanUps.run();
    }
}

console.log(`load average before: ${loadAverage()}`);
for (const name of engines)
    await measureEngine(name);
console.log(`\nload average after: ${loadAverage()}`);
