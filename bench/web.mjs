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
// software WebGL, as the page's tests run it), firefox and webkit (both on
// the X display in DISPLAY). bench/web.sh sets all of it up.
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { cpuSeconds, share } from '../tests/web/cpu.mjs';
import { serve } from '../tests/web/serve.mjs';
import { clickAt, decodePng, frameOn, freePort, launch, readPng, shoot, sleep, titleOn } from '../tests/web/screen.mjs';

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

// --- the browser's CPU: tests/web/cpu.mjs ------------------------------------------


// --- the engines --------------------------------------------------------------------------

const require = createRequire(pathToFileURL(path.join(top, 'tests/web/package.json')));

// Chromium and Firefox through puppeteer: a page that runs `instrument`
// first, screenshots, clicks, script.
async function puppeteerEngine(engine) {
    const browser = engine === 'chromium'
        ? await launch()
        : await (await import(pathToFileURL(require.resolve('puppeteer-core')).href)).default.launch({
            browser: 'firefox',
            executablePath: process.env.QUILLABY_FIREFOX || '/usr/bin/firefox-esr',
            headless: false,
            extraPrefsFirefox: { 'browser.shell.checkDefaultBrowser': false },
        });
    return {
        pid: browser.process().pid,
        async open(url) {
            const page = await browser.newPage();
            await page.setViewport({ width: 800, height: 500 });
            await page.evaluateOnNewDocument(instrumentSource);
            await page.goto(url);
            return {
                shoot: () => shoot(page),
                click: (point) => clickAt(page, point),
                evaluate: (source) => page.evaluate(source),
                close: () => page.close(),
            };
        },
        close: () => browser.close(),
    };
}

// WebKitGTK's MiniBrowser through WebKitWebDriver. WebDriver has no script
// that runs before the page's own, so the page is served with `instrument`
// in a script element at the top of its head.
async function webkitEngine() {
    const port = await freePort();
    const driver = spawn('WebKitWebDriver', [`--port=${port}`], { stdio: 'ignore' });
    const base = `http://127.0.0.1:${port}`;
    const call = async (method, where, body) => {
        const response = await fetch(`${base}${where}`, {
            method, headers: { 'Content-Type': 'application/json' }, body: body && JSON.stringify(body),
        });
        const answer = await response.json();
        if (!response.ok)
            throw new Error(`WebDriver ${method} ${where}: ${JSON.stringify(answer.value)}`);
        return answer.value;
    };
    let session;
    for (let tries = 0; !session; ++tries) {
        try {
            session = (await call('POST', '/session', {
                capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': {
                    binary: '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser', args: ['--automation'],
                } } },
            })).sessionId;
        } catch (error) {
            if (tries > 100)
                throw error;
            await sleep(100);
        }
    }
    const at = `/session/${session}`;
    await call('POST', `${at}/window/rect`, { width: 1280, height: 800 });
    return {
        pid: driver.pid,
        injects: true,
        async open(url) {
            await call('POST', `${at}/url`, { url });
            const evaluate = (source) => call('POST', `${at}/execute/sync`, { script: `return (${source})`, args: [] });
            const canvasBox = () => evaluate("document.querySelector('canvas').getBoundingClientRect().toJSON()");
            return {
                // The canvas cut from a screenshot of the page: WebKit's
                // screenshot of the canvas element alone leaves its top rows
                // black where the page's box around it is taller.
                async shoot() {
                    const { x, y, width, height } = await canvasBox();
                    const png = Buffer.from(await call('GET', `${at}/screenshot`), 'base64');
                    return decodePng(png, { x: Math.round(x), y: Math.round(y), width: Math.round(width), height: Math.round(height) });
                },
                // A point of the canvas, in the viewport's coordinates.
                async click(point) {
                    const box = await canvasBox();
                    await call('POST', `${at}/actions`, { actions: [{
                        type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [
                            { type: 'pointerMove', x: Math.round(box.x + point.x), y: Math.round(box.y + point.y), origin: 'viewport' },
                            { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }],
                    }] });
                },
                evaluate,
                close: () => call('POST', `${at}/url`, { url: 'about:blank' }),
            };
        },
        async close() {
            await call('DELETE', at).catch(() => {});
            driver.kill();
        },
    };
}

// Serves FOLDER; for an engine without a script before the page's own, every
// HTML file with `instrument` at the top of its head.
async function served(root, engine) {
    if (!engine.injects)
        return serve(root);
    const { createServer: createHttp } = await import('node:http');
    const plain = await serve(root);
    const server = createHttp(async (request, response) => {
        const upstream = await fetch(new URL(request.url, plain.url));
        const type = upstream.headers.get('content-type') || 'application/octet-stream';
        let body = Buffer.from(await upstream.arrayBuffer());
        if (type.startsWith('text/html'))
            body = Buffer.from(body.toString('utf8').replace('<head>', `<head><script>${instrumentSource}</script>`));
        response.writeHead(upstream.status, { 'Content-Type': type, 'Content-Length': body.length, 'Cache-Control': 'no-cache' });
        response.end(body);
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    return {
        url: `http://127.0.0.1:${server.address().port}/`,
        server: { close: () => { server.close(); plain.server.close(); } },
    };
}

// --- one run each ----------------------------------------------------------------------------

const counts = (page) => page.evaluate('window.__quillabyCounts');

async function measured(engine, page) {
    const fromCpu = cpuSeconds(engine.name, engine.pid);
    const fromCounts = await counts(page);
    const started = performance.now();
    await sleep(kSeconds * 1000);
    const toCounts = await counts(page);
    const cpu = share(fromCpu, cpuSeconds(engine.name, engine.pid), (performance.now() - started) / 1000);
    const asked = Object.fromEntries(kCountKeys.map((key) => [key, toCounts[key] - fromCounts[key]]));
    return { cpu, counts: asked };
}

// The game: the title clicked away, then 10 s of the game left alone from
// the moment the play window shows.
async function gameRun(engine, url) {
    const page = await engine.open(url);
    try {
        const { frame, art } = await waitForScreenOn(page, 'the title', titleShown);
        await page.click({ x: art.x + 159, y: art.y + 120 });
        await waitForScreenOn(page, 'the play window', (picture) => frameOn(picture)?.width > frame.width);
        return await measured(engine, page);
    } finally {
        await page.close();
    }
}

async function floorRun(engine, url) {
    const page = await engine.open(`${url}bench/web-floor/index.html`);
    try {
        for (const until = performance.now() + 30000; !(await page.evaluate('window.floorStarted || 0'));) {
            if (performance.now() > until)
                throw new Error('the floor page did not start');
            await sleep(50);
        }
        return await measured(engine, page);
    } finally {
        await page.close();
    }
}

// waitForScreen of screen.mjs takes a puppeteer page; this one takes ours.
async function waitForScreenOn(page, what, seen) {
    for (const until = performance.now() + 60000; performance.now() < until;) {
        const picture = await page.shoot();
        const found = seen(picture);
        if (found)
            return found;
        await sleep(100);
    }
    throw new Error(`${what} not seen within a minute`);
}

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
    const engine = name === 'webkit' ? await webkitEngine() : await puppeteerEngine(name);
    engine.name = name;
    const sites = [];
    const columns = [];
    try {
        for (const page of folders) {
            sites.push(await served(page, engine));
            columns.push({ name: `game ${columns.length + 1}`, runs: [] });
        }
        const floorSite = await served(top, engine);
        sites.push(floorSite);
        columns.push({ name: 'floor', runs: [] });
        for (let round = 0; round < rounds; ++round) {
            for (let i = 0; i < folders.length; ++i)
                columns[i].runs.push(await gameRun(engine, sites[i].url));
            columns.at(-1).runs.push(await floorRun(engine, floorSite.url));
        }
    } finally {
        await engine.close();
        for (const site of sites)
            site.server.close();
    }
    report(name, columns);
}

console.log(`load average before: ${loadAverage()}`);
for (const name of engines)
    await measureEngine(name);
console.log(`\nload average after: ${loadAverage()}`);
