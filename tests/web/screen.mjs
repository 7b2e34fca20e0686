// What the end-to-end tests and the measurements share: the browser engines
// that play the page (chromium headless through the DevTools protocol,
// firefox-esr headed over WebDriver BiDi, both through puppeteer-core, and
// WebKitGTK's MiniBrowser through W3C WebDriver), the page served on the
// loopback address, and what the game's canvas shows, read from screenshots.
//
// An engine opens tabs; every tab does the same few things whatever drives
// it: goto, reload, title, evaluate, waitFor, canvasBox, picture (a
// screenshot of part of the page), click, tap, press, followClick, close,
// and keeps `messages` (the console and page errors, or null where the
// engine gives none). `engine.can` says what it lacks.
import { spawn } from 'node:child_process';
import { createWriteStream, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import path from 'node:path';
import { after, afterEach, test as nodeTest } from 'node:test';
import { inflateSync } from 'node:zlib';
import puppeteer from 'puppeteer-core';

import { listening, serve } from './serve.mjs';

export const chromium = process.env.QUILLABY_CHROMIUM || '/usr/bin/chromium';
export const firefox = process.env.QUILLABY_FIREFOX || '/usr/bin/firefox-esr';
export const miniBrowser = process.env.QUILLABY_MINIBROWSER || '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';

// The engine a test file runs in: QUILLABY_WEB_ENGINE, chromium by default.
export const kEngines = ['chromium', 'firefox', 'webkit'];
export const engineName = process.env.QUILLABY_WEB_ENGINE || 'chromium';

// Qt paints its screen, the canvas, this grey where no window is.
export const kScreenGrey = [51, 51, 51];

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Waits for `check()` to give something truthy, and returns it. The deadline
// is only there so that a broken page fails instead of hanging.
export async function poll(what, check, deadline = 60000) {
    const until = Date.now() + deadline;
    for (;;) {
        const result = await check();
        if (result)
            return result;
        if (Date.now() > until)
            throw new Error(`timed out waiting for ${what}`);
        await sleep(100);
    }
}

// --- what the tests start, what a failure leaves behind -------------------------------

// The processes started here that have not ended yet, each with what it is.
const running = new Map();

// Keeps `child` among what a test file must have stopped before it ends,
// and kills it should the file's process end first.
function track(child, what) {
    if (!child)
        return child;
    running.set(child, what);
    const kill = () => child.kill('SIGKILL');
    process.once('exit', kill);
    child.once('exit', () => {
        running.delete(child);
        process.off('exit', kill);
    });
    return child;
}

// A test process stopped by a signal (a time limit's, Ctrl-C) ends as it
// would have, through its 'exit' handlers, which stop what it started:
// Node's own ending on a signal runs none of them, and the browsers that
// puppeteer starts have process groups of their own.
for (const [signal, status] of [['SIGTERM', 143], ['SIGINT', 130], ['SIGHUP', 129]])
    process.once(signal, () => process.exit(status));

export async function stopProcess(child) {
    if (!child || child.exitCode !== null || child.signalCode !== null)
        return;
    const ended = new Promise((resolve) => child.once('exit', resolve));
    child.kill('SIGTERM');
    const stuck = setTimeout(() => child.kill('SIGKILL'), 10000);
    await ended;
    clearTimeout(stuck);
}

// Where a failing test leaves its evidence: the folder QUILLABY_WEB_LOGS
// names (the release script gives each test file one), or nowhere. Each
// engine's own output goes there as it comes, and each failed test's last
// screenshot.
export const logsFolder = process.env.QUILLABY_WEB_LOGS || null;

// The last screenshot any tab took, as the engine gave it (PNG), and that
// tab.
let lastShot = null;
let lastShotTab = null;

// What an engine's processes print: all of it in the logs folder, the last
// lines kept for the message of a test that the engine's end has failed.
// The lines that are worth showing when an engine has failed a test, and
// those by which each engine tells that a process of its own has crashed or
// been killed (chromium's crashed page comes as an event instead).
const kCrashLine = /crash|segmentation|abort|fatal|signal/i;
const kEngineCrashLine = {
    chromium: /(?!)/,
    firefox: /exited on signal|crash/i,
    webkit: /CRASHED/,
};

class EngineLog {
    constructor(name) {
        this.name = name;
        this.lines = [];
        // How many of its lines have told of a crash.
        this.crashes = 0;
        this.file = logsFolder && path.join(logsFolder, `${name}.log`);
        if (this.file) {
            mkdirSync(logsFolder, { recursive: true });
            this.out = createWriteStream(this.file, { flags: 'a' });
        }
    }

    follow(stream) {
        if (!stream)
            return;
        let partial = '';
        stream.setEncoding('utf8');
        stream.on('data', (data) => {
            this.out?.write(data);
            const lines = (partial + data).split('\n');
            partial = lines.pop();
            this.lines.push(...lines);
            this.lines.splice(0, Math.max(0, this.lines.length - 400));
            this.crashes += lines.filter((line) => kEngineCrashLine[this.name].test(line)).length;
        });
    }

    // The lines that tell of a crash, or else the last few.
    lastWords() {
        const crashes = this.lines.filter((line) => kCrashLine.test(line));
        const told = (crashes.length > 0 ? crashes : this.lines).slice(-12);
        const where = this.file ? ` (all of it in ${this.file})` : '';
        return told.length > 0 ? `${this.name}'s last words${where}:\n    ${told.join('\n    ')}` : `${this.name} printed nothing${where}`;
    }

    close() { this.out?.end(); }
}

// How long one test may take: a few times what the longest takes on two busy
// cores. Node's own --test-timeout cannot give it, since each test and the
// whole file alike inherit that one limit; the release script gives the
// file a limit of its own.
export const kTestLimitMs = 180000;

// node:test's test(), each within kTestLimitMs unless its options say
// otherwise.
export function test(name, options, fn) {
    if (typeof options === 'function')
        [options, fn] = [{}, options];
    return nodeTest(name, { timeout: kTestLimitMs, ...options }, fn);
}

// Resolves as `work` does, or fails once `ms` have passed with no answer.
export async function withinLimit(work, ms, what) {
    let timer;
    const limit = new Promise((resolve, reject) => {
        timer = setTimeout(() => reject(new Error(`${what}: no answer in ${ms / 1000} s`)), ms);
    });
    try {
        return await Promise.race([work, limit]);
    } finally {
        clearTimeout(timer);
    }
}

// What a test, or a whole test file, has started and must release: run in
// the reverse order of starting, each step within a time limit and guarded,
// so that one that fails or hangs cannot keep the rest from running. It
// fails after all have run, naming each step that failed.
export class CleanUps {
    #steps = [];

    add(what, step) {
        this.#steps.push({ what, step });
        return this;
    }

    // A list of its own (a test's), run here in its turn unless it has run
    // before.
    nested(what) {
        const list = new CleanUps();
        this.add(what, () => list.run());
        return list;
    }

    // Runs `work`, then this list, whatever became of it; fails with what
    // failed of both.
    async runAfter(work) {
        let failure = null;
        try {
            return await work();
        } catch (error) {
            failure = error;
            throw error;
        } finally {
            await this.run().catch((error) => {
                if (!failure)
                    throw error;
                failure.message += `\n${error.message}`;
            });
        }
    }

    async run({ limit = 30000 } = {}) {
        const failed = [];
        while (this.#steps.length > 0) {
            const { what, step } = this.#steps.pop();
            try {
                await withinLimit(Promise.resolve().then(step), limit, what);
            } catch (error) {
                failed.push(`${what}: ${error.message}`);
            }
        }
        if (failed.length > 0)
            throw new Error(`could not release everything:\n  ${failed.join('\n  ')}`);
    }
}

// What the tests have left running: the processes started here and the
// servers serve() started, each named, with Node's own count of the
// processes and listening sockets it still holds.
export function leftRunning() {
    const left = [...running.values()].map((what) => `${what} still running`);
    left.push(...[...listening.keys()].map((url) => `the server at ${url} still listening`));
    const held = process.getActiveResourcesInfo().filter((kind) => kind === 'ProcessWrap' || kind === 'TCPServerWrap');
    if (held.length > running.size + listening.size)
        left.push(`Node still holds ${held.join(', ')}`);
    return left;
}

function stopWhatIsLeft() {
    for (const child of running.keys())
        child.kill('SIGKILL');
    for (const server of listening.values()) {
        server.close();
        server.closeAllConnections();
    }
}

// What the page of TAB says of itself once a test on it has failed, into
// FILE: its state, the failed panel's reason (where the game stopped, the
// error Qt's loader was given), the console messages the tab kept, and those
// a page's script kept in `window.quillabyConsole` (WebKit's driver gives
// none: tests/webkit_offline_loop.sh -k serves such a page). Whatever the
// page no longer answers is said so.
async function keepPageWords(tab, file) {
    const words = await withinLimit(tab.evaluate(() => ({
        state: document.body.dataset.state,
        game: document.body.dataset.game,
        reason: document.getElementById('reason')?.textContent,
        kept: window.quillabyConsole,
    })), 10000, 'the page\'s words').catch((error) => ({ unanswered: error.message }));
    writeFileSync(file, `${JSON.stringify({ ...words, messages: tab.messages }, null, 2)}\n`);
    console.log(`  the page's state, reason and console: ${file}`);
}

const slug = (text) => text.replace(/[^A-Za-z0-9]+/g, '-').replace(/^-|-$/g, '').slice(0, 80);

// A test file's guard, set up before its tests: its one clean-up list, run
// after all of them, each step within `stepLimit` ms; a failed test's last
// screenshot kept in the logs folder; and a failure, naming them, if
// anything the tests started is still running once the list has run (which
// is then stopped, so that the file ends).
export function guardTestFile({ stepLimit = 30000 } = {}) {
    const cleanUps = new CleanUps();
    afterEach((t) => {
        if (t.passed || !logsFolder || !lastShot)
            return;
        mkdirSync(logsFolder, { recursive: true });
        const file = path.join(logsFolder, `failed-${slug(t.name)}.png`);
        writeFileSync(file, lastShot);
        console.log(`  the last screenshot before "${t.name}" failed: ${file}`);
        return keepPageWords(lastShotTab, path.join(logsFolder, `failed-${slug(t.name)}.txt`));
    });
    after(async () => {
        const problems = [];
        await cleanUps.run({ limit: stepLimit }).catch((error) => problems.push(error.message));
        // Node lets go of a process's or a server's handle only after its end.
        await sleep(200);
        const left = leftRunning();
        if (left.length > 0) {
            stopWhatIsLeft();
            problems.push(`the tests left running: ${left.join('; ')}`);
        }
        if (problems.length > 0)
            throw new Error(problems.join('\n'));
    }, { timeout: 120000 });
    return cleanUps;
}

// --- an X display for the headed engines ----------------------------------------

// Starts Xvfb on a free display (it writes the number it took on fd 3) and
// gives the display and a way to stop it.
export async function startXServer() {
    const server = track(spawn('Xvfb', ['-screen', '0', '1600x1000x24', '-nolisten', 'tcp', '-displayfd', '3'],
        { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] }), 'Xvfb');
    let errors = '';
    server.stderr.on('data', (data) => { errors += data; });
    const display = await new Promise((resolve, reject) => {
        let written = '';
        server.stdio[3].on('data', (data) => {
            written += data;
            if (written.includes('\n'))
                resolve(`:${written.trim()}`);
        });
        server.once('error', reject);
        server.once('exit', (code) => reject(new Error(`Xvfb ended (${code}) before it took a display: ${errors}`)));
    });
    return { display, pid: server.pid, stop: () => stopProcess(server) };
}

// --- chromium and firefox, through puppeteer ---------------------------------------------

// A browser that puppeteer started, followed: its process tracked, its
// output in an engine log, and its end (a crash, or a close) known to its
// tabs.
const followed = new WeakMap();

function follow(browser, name) {
    const log = new EngineLog(name);
    const child = browser.process();
    log.follow(child?.stdout);
    log.follow(child?.stderr);
    track(child, name);
    const state = { log, gone: null };
    browser.once('disconnected', () => {
        state.gone ??= `${name} went away; ${log.lastWords()}`;
        log.close();
    });
    followed.set(browser, state);
    return browser;
}

// Chromium with a fresh profile of its own (puppeteer makes a temporary one)
// or the one in userDataDir, rendering WebGL in software as on a machine
// without a GPU; the sandbox cannot start as root. A call that the browser
// does not answer fails within a minute. withoutGpu starts it as Lighthouse
// does, with no GPU process at all: its canvases are then drawn by the CPU,
// and a canvas's first drawing does not start a software GPU (about 110 ms
// here, against 2 ms).
export async function launch({ userDataDir, withoutGpu = false } = {}) {
    return follow(await puppeteer.launch({
        executablePath: chromium,
        headless: true,
        userDataDir,
        protocolTimeout: 60000,
        args: ['--no-sandbox',
            ...(withoutGpu ? ['--disable-gpu'] : ['--use-angle=swiftshader', '--enable-unsafe-swiftshader'])],
    }), 'chromium');
}

// Firefox headed on DISPLAY: headless, it has no WebGL here.
export async function launchFirefox(display) {
    return follow(await puppeteer.launch({
        browser: 'firefox',
        executablePath: firefox,
        headless: false,
        protocolTimeout: 60000,
        env: { ...process.env, DISPLAY: display },
    }), 'firefox');
}

// Key names as puppeteer knows them over both protocols.
const kPuppeteerKeys = { Space: ' ' };

// A puppeteer page as a tab. Once the page has crashed, or its browser has
// gone, every call fails at once with that cause and the engine's last
// words, instead of waiting on an engine that will never answer.
class PuppeteerTab {
    constructor(page) {
        this.page = page;
        this.messages = [];
        page.on('console', (message) => this.messages.push(`${message.type()}: ${message.text()}`));
        page.on('pageerror', (error) => this.messages.push(`page error: ${error.message}`));
        const state = followed.get(page.browser());
        this.ended = new Promise((resolve, reject) => {
            page.once('error', (error) => reject(new Error(`the page crashed (${error.message}); ${state?.log.lastWords() ?? ''}`)));
            page.browser().once('disconnected', () => reject(new Error(state?.gone ?? 'the browser went away')));
        });
        this.ended.catch(() => {});
    }

    // A call under way when the page crashed may fail another way first, or
    // even answer from the engine's own page about the crash (Firefox's
    // tab-crashed page): it fails with the crash if the page or the engine's
    // output tells of one soon after.
    async live(work) {
        // A call left behind by a crash may still fail later: nobody waits
        // on it then.
        Promise.resolve(work).catch(() => {});
        if (this.crash)
            throw new Error(`the page had crashed: ${this.crash.message}`);
        const log = followed.get(this.page.browser())?.log;
        const crashes = log?.crashes ?? 0;
        const crashed = () => log && log.crashes > crashes
            && (this.crash = new Error(`the page's process ended; ${log.lastWords()}`));
        const told = () => Promise.race([this.ended.catch((ended) => ended), sleep(2000).then(crashed)]);
        let result;
        try {
            result = await Promise.race([work, this.ended]);
        } catch (error) {
            throw (await told()) || error;
        }
        const crash = crashed();
        if (crash)
            throw crash;
        return result;
    }

    goto(url, options) { return this.live(this.page.goto(url, options)); }
    reload() { return this.live(this.page.reload()); }
    title() { return this.live(this.page.title()); }
    evaluate(fn, ...args) { return this.live(this.page.evaluate(fn, ...args)); }
    waitFor(fn, ...args) { return this.live(this.page.waitForFunction(fn, { timeout: 60000 }, ...args)); }
    async canvasBox() { return (await this.live(this.page.$('canvas'))).boundingBox(); }
    // The part of the page in `clip` (CSS pixels); in device pixels.
    async picture(clip) {
        lastShot = Buffer.from(await this.live(this.page.screenshot({ clip, type: 'png' })));
        lastShotTab = this;
        return decodePng(lastShot);
    }
    click(x, y) { return this.live(this.page.mouse.click(x, y)); }
    tap(x, y) { return this.live(this.page.touchscreen.tap(x, y)); }
    // KEY, or MODIFIER+KEY held together.
    async press(key) {
        const [held, pressed] = key.includes('+') ? key.split('+') : [null, key];
        const keyboard = this.page.keyboard;
        if (held)
            await this.live(keyboard.down(held));
        try {
            await this.live(keyboard.press(kPuppeteerKeys[pressed] ?? pressed));
        } finally {
            if (held)
                await this.live(keyboard.up(held));
        }
    }
    // Clicks the element and waits for the page it loads.
    async followClick(selector) { await this.live(Promise.all([this.page.waitForNavigation(), this.page.click(selector)])); }
    close() { return this.page.isClosed() ? undefined : this.page.close(); }
}

class PuppeteerEngine {
    constructor(name, browser, can, stop = async () => {}) {
        Object.assign(this, { name, browser, can, stopExtra: stop });
    }

    async open({ viewport = { width: 800, height: 500 } } = {}) {
        const page = await this.browser.newPage();
        await page.setViewport(viewport);
        return tabOf(page);
    }

    // The browser, then what it ran on, even when the browser cannot be
    // closed.
    async close() {
        const cleanUps = new CleanUps();
        cleanUps.add(`${this.name}'s display`, () => this.stopExtra());
        cleanUps.add(`${this.name}'s process`, () => stopProcess(this.browser.process()));
        cleanUps.add(this.name, () => this.browser.close());
        await cleanUps.run();
    }
}

// --- WebKit, through W3C WebDriver over HTTP -------------------------------------------

export async function freePort() {
    const probe = createServer();
    await new Promise((resolve) => probe.listen(0, '127.0.0.1', resolve));
    const { port } = probe.address();
    await new Promise((resolve) => probe.close(resolve));
    return port;
}

async function webDriver(base, method, path, body) {
    const response = await fetch(`${base}${path}`, {
        method,
        signal: AbortSignal.timeout(60000),
        headers: { 'Content-Type': 'application/json' },
        body: body === undefined ? undefined : JSON.stringify(body),
    });
    const { value } = await response.json();
    if (!response.ok)
        throw new Error(`WebDriver ${method} ${path}: ${value.error}: ${value.message}`);
    return value;
}

// The WebDriver key codes of the keys the tests press.
const kWebDriverKeys = {
    Home: '\uE011', Tab: '\uE004', Space: '\uE00D', Enter: '\uE007', Escape: '\uE00C', Backspace: '\uE003',
    PageUp: '\uE00E', ArrowUp: '\uE013', Shift: '\uE008',
};

// A MiniBrowser window. WebKitWebDriver drives one session at a time: the
// engine's tabs are windows of its one session, each command sent to the
// tab's own. Screenshots are in CSS pixels; there are no console messages
// and no touch.
class WebDriverTab {
    constructor(engine, handle) {
        Object.assign(this, { engine, handle });
        this.messages = null;
    }

    async command(method, path, body) {
        await this.engine.focus(this.handle);
        return this.engine.command(method, path, body);
    }

    // A page loaded anew has a canvas of its own.
    goto(url) {
        this.canvasId = this.canvas = null;
        return this.command('POST', '/url', { url });
    }

    reload() {
        this.canvasId = this.canvas = null;
        return this.command('POST', '/refresh', {});
    }

    title() { return this.command('GET', '/title'); }

    // Runs `fn` in the page, awaiting what it returns.
    async evaluate(fn, ...args) {
        const script = `const done = arguments[arguments.length - 1];
            Promise.resolve().then(() => (${fn}).apply(null, Array.from(arguments).slice(0, -1)))
                .then((value) => done({ value }), (error) => done({ error: String(error) }));`;
        const result = await this.command('POST', '/execute/async', { script, args });
        if ('error' in result)
            throw new Error(`in the page: ${result.error}`);
        return result.value;
    }

    waitFor(fn, ...args) { return poll(`${fn} in WebKit`, () => this.evaluate(fn, ...args)); }

    // Asked for once a page: every script run and screenshot here holds up
    // the page's own timers, and with them the game's clock. The canvas
    // stays where it is on a desktop window.
    async canvasBox() {
        if (!this.canvas) {
            ({ canvas: this.canvas, shot: this.shotBox } = await this.evaluate(() => {
                const box = (element) => {
                    const { x, y, width, height } = element.getBoundingClientRect();
                    return { x, y, width, height };
                };
                const canvas = document.querySelector('canvas');
                return { canvas: box(canvas), shot: box(document.getElementById('page') || canvas) };
            }));
        }
        return this.canvas;
    }

    // A screenshot of the page's box around the canvas where the clip lies on
    // the canvas (half the time of the whole page's), of the page otherwise;
    // only the clip decoded. Not of the canvas itself: WebKit's screenshot of
    // an element inside the page's box leaves black as many rows at its top
    // as the box is taller than the element.
    async picture(clip, box) {
        box ??= await this.canvasBox();
        await this.canvasBox();
        const inCanvas = clip.x >= box.x && clip.y >= box.y
            && clip.x + clip.width <= box.x + box.width && clip.y + clip.height <= box.y + box.height;
        const from = inCanvas ? this.shotBox : { x: 0, y: 0 };
        this.canvasId ??= await this.canvasElement();
        const path = inCanvas ? `/element/${this.canvasId}/screenshot` : '/screenshot';
        const png = Buffer.from(await this.command('GET', path), 'base64');
        lastShot = png;
        lastShotTab = this;
        return decodePng(png, {
            x: Math.round(clip.x - from.x), y: Math.round(clip.y - from.y), width: Math.round(clip.width), height: Math.round(clip.height),
        });
    }

    async canvasElement() {
        const element = await this.command('POST', '/element', { using: 'css selector', value: '#page, canvas' });
        return Object.values(element)[0];
    }

    actions(source) { return this.command('POST', '/actions', { actions: [source] }); }

    click(x, y) {
        return this.actions({
            type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
            actions: [
                { type: 'pointerMove', duration: 0, origin: 'viewport', x: Math.round(x), y: Math.round(y) },
                { type: 'pointerDown', button: 0 },
                { type: 'pointerUp', button: 0 },
            ],
        });
    }

    tap() { throw new Error('WebKit here has no touch'); }

    // KEY, or MODIFIER+KEY held together.
    press(key) {
        const values = key.split('+').map((name) => {
            const value = kWebDriverKeys[name];
            if (!value)
                throw new Error(`no WebDriver code for the key ${name}`);
            return value;
        });
        const actions = [
            ...values.map((value) => ({ type: 'keyDown', value })),
            ...values.reverse().map((value) => ({ type: 'keyUp', value })),
        ];
        return this.actions({ type: 'key', id: 'keyboard', actions });
    }

    // WebDriver's element click waits for a page that the click itself
    // loads, not always for one that the page's handler asks for
    // (location.reload()): that may leave after the click has been
    // answered, and a script then run on the page going fails with "no such
    // frame". So the tab waits for a document other than the one clicked.
    async followClick(selector) {
        const clicked = await this.evaluate(() => performance.timeOrigin);
        this.canvasId = this.canvas = null;
        const element = await this.command('POST', '/element', { using: 'css selector', value: selector });
        await this.command('POST', `/element/${Object.values(element)[0]}/click`, {});
        await poll('the page the click loads', () => this.evaluate((origin) => performance.timeOrigin !== origin, clicked)
            .catch((error) => {
                if (!/no such frame/.test(error.message))
                    throw error;
                return false;
            }));
    }

    async setViewport({ width, height }) {
        // The window's rectangle holds the browser's own bars: grown by what
        // they take until the page has the size asked for.
        let inner = await this.evaluate(() => ({ width: window.innerWidth, height: window.innerHeight }));
        for (let tries = 0; tries < 3 && (inner.width !== width || inner.height !== height); ++tries) {
            const outer = await this.command('GET', '/window/rect');
            await this.command('POST', '/window/rect', { width: outer.width + width - inner.width, height: outer.height + height - inner.height });
            inner = await this.evaluate(() => ({ width: window.innerWidth, height: window.innerHeight }));
        }
    }

    close() { return this.engine.closeWindow(this.handle); }
}

class WebDriverEngine {
    constructor(driver, base, x, log) {
        Object.assign(this, { name: 'webkit', driver, base, x, log });
        this.can = { touch: false, console: false };
        this.session = null;
        this.current = null;
        // Why the session can no longer be driven, once it cannot.
        this.gone = null;
        driver.once('exit', (code, signal) => { this.gone ??= `WebKitWebDriver ended (${signal ?? code})`; });
    }

    // The driver's output, and MiniBrowser's and its web process's, which
    // it passes on, go to the engine's log.
    static async start() {
        const x = await startXServer();
        const log = new EngineLog('webkit');
        try {
            const port = await freePort();
            const driver = track(spawn('WebKitWebDriver', [`--port=${port}`], {
                stdio: ['ignore', 'pipe', 'pipe'],
                env: { ...process.env, DISPLAY: x.display },
            }), 'WebKitWebDriver');
            log.follow(driver.stdout);
            log.follow(driver.stderr);
            const base = `http://127.0.0.1:${port}`;
            try {
                await poll('WebKitWebDriver to answer', () => fetch(`${base}/status`).then((r) => r.ok, () => false), 20000);
            } catch (error) {
                await stopProcess(driver);
                throw error;
            }
            return new WebDriverEngine(driver, base, x, log);
        } catch (error) {
            log.close();
            await x.stop();
            throw error;
        }
    }

    // A command of the session. Once the session has ended (its page crashed
    // or hung, or the driver went), this and every later command fail with
    // that cause and the engine's last words: a command under way when the
    // page crashed says so itself, though WebKit answers it with another
    // error, since the engine's output tells of the crash soon after.
    async command(method, path, body) {
        if (this.gone)
            throw new Error(`WebKit's session had ended: ${this.gone}`);
        const crashes = this.log.crashes;
        try {
            return await webDriver(`${this.base}/session/${this.session}`, method, path, body);
        } catch (error) {
            const told = () => this.gone || /invalid session id|session deleted/i.test(error.message) || this.log.crashes > crashes;
            for (const until = Date.now() + 2000; !told() && Date.now() < until;)
                await sleep(100);
            if (!told())
                throw error;
            this.gone ??= error.message;
            this.gone = `${this.gone}; ${this.log.lastWords()}`;
            throw new Error(`WebKit's session ended: ${this.gone}`);
        }
    }

    async focus(handle) {
        if (this.current !== handle)
            await this.command('POST', '/window', { handle });
        this.current = handle;
    }

    async open({ viewport = { width: 800, height: 500 } } = {}) {
        if (!this.session) {
            const { sessionId } = await webDriver(this.base, 'POST', '/session', {
                capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: miniBrowser, args: ['--automation'] } } },
            });
            this.session = sessionId;
            this.current = await this.command('GET', '/window');
            this.windows = new Set([this.current]);
            this.spare = this.current;
        }
        // The session's first window serves the first tab.
        let handle = this.spare;
        this.spare = null;
        if (!handle) {
            // A new window is opened from one that is open.
            await this.focus(this.windows.values().next().value);
            ({ handle } = await this.command('POST', '/window/new', { type: 'window' }));
            this.windows.add(handle);
        }
        const tab = new WebDriverTab(this, handle);
        await tab.setViewport(viewport);
        return tab;
    }

    async closeWindow(handle) {
        if (!this.windows?.delete(handle) || this.gone)
            return;
        if (this.windows.size === 0) {
            await this.command('DELETE', '');
            this.session = null;
            return;
        }
        await this.focus(handle);
        await this.command('DELETE', '/window');
        this.current = null;
    }

    // The session, the driver and the display, each whatever became of the
    // one before.
    async close() {
        const cleanUps = new CleanUps();
        cleanUps.add('WebKit\'s log', () => this.log.close());
        cleanUps.add('WebKit\'s display', () => this.x.stop());
        cleanUps.add('WebKitWebDriver', () => stopProcess(this.driver));
        if (this.session && !this.gone)
            cleanUps.add('WebKit\'s session', () => this.command('DELETE', ''));
        await cleanUps.run();
    }
}

// Starts the engine NAME (chromium, firefox or webkit) with a fresh profile.
export async function startEngine(name = engineName) {
    if (name === 'chromium')
        return new PuppeteerEngine(name, await launch(), { touch: true, console: true });
    if (name === 'firefox') {
        const x = await startXServer();
        const browser = await launchFirefox(x.display).catch(async (error) => {
            await x.stop();
            throw error;
        });
        return new PuppeteerEngine(name, browser, { touch: true, console: true }, x.stop);
    }
    if (name === 'webkit')
        return WebDriverEngine.start();
    throw new Error(`no engine ${name}: ${kEngines.join(', ')}`);
}

const tabs = new WeakMap();

// The tab of a puppeteer page, for those who drive one themselves.
export function tabOf(page) {
    if (page instanceof PuppeteerTab || page instanceof WebDriverTab)
        return page;
    if (!tabs.has(page))
        tabs.set(page, new PuppeteerTab(page));
    return tabs.get(page);
}

// Serves FOLDER (with serve.mjs's `options`) and opens a tab on it in
// `browser`: an engine from startEngine(), or a puppeteer browser from
// launch(), which gives the puppeteer page as `page` as it always has. The
// server and the tab are each added to `cleanUps` as soon as they exist,
// so that a failure on the way leaves neither behind.
export async function openGame(browser, folder, { viewport = { width: 800, height: 500 }, beforeLoad, serveOptions, cleanUps } = {}) {
    const own = cleanUps ?? new CleanUps();
    try {
        const served = await serve(folder, serveOptions);
        own.add(`the server at ${served.url}`, () => served.stop());
        if (browser.open) {
            const tab = await browser.open({ viewport });
            own.add(`the tab on ${served.url}`, () => tab.close());
            return { ...served, page: tab, tab, messages: tab.messages };
        }
        const page = await browser.newPage();
        own.add(`the tab on ${served.url}`, () => page.close());
        await page.setViewport(viewport);
        const tab = tabOf(page);
        if (beforeLoad)
            await page.evaluateOnNewDocument(beforeLoad);
        return { ...served, page, tab, messages: tab.messages };
    } catch (error) {
        if (!cleanUps)
            await own.run().catch((failed) => { error.message += `\n${failed.message}`; });
        throw error;
    }
}

// --- pictures --------------------------------------------------------------------

// An RGB picture: width, height and get(x, y) as [r, g, b].
export class Picture {
    constructor(width, height, rgb) {
        this.width = width;
        this.height = height;
        this.rgb = rgb;
    }

    get(x, y) {
        const i = (y * this.width + x) * 3;
        return [this.rgb[i], this.rgb[i + 1], this.rgb[i + 2]];
    }

    is(x, y, [r, g, b]) {
        const i = (y * this.width + x) * 3;
        return this.rgb[i] === r && this.rgb[i + 1] === g && this.rgb[i + 2] === b;
    }

    // The part of the picture in the rectangle.
    cropped({ x, y, width, height }) {
        const rgb = new Uint8Array(width * height * 3);
        for (let row = 0; row < height; ++row)
            rgb.set(this.rgb.subarray(((y + row) * this.width + x) * 3, ((y + row) * this.width + x + width) * 3), row * width * 3);
        return new Picture(width, height, rgb);
    }

    // How many pixels of the rectangle (the whole picture by default) have
    // exactly this colour.
    count(colour, area = { x: 0, y: 0, width: this.width, height: this.height }) {
        let n = 0;
        for (let y = area.y; y < area.y + area.height; ++y)
            for (let x = area.x; x < area.x + area.width; ++x)
                if (this.is(x, y, colour))
                    ++n;
        return n;
    }
}

function paeth(a, b, c) {
    const p = a + b - c;
    const pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Undoes one line's PNG filter (`line` starts with its filter byte) into
// `lines` at `at`, the line above it being the `stride` bytes before.
function unfilter(line, lines, at, stride, step, hasUp) {
    const filter = line[0];
    for (let i = 0; i < stride; ++i) {
        const value = line[i + 1];
        const a = i >= step ? lines[at + i - step] : 0;
        const b = hasUp ? lines[at + i - stride] : 0;
        let add = 0;
        switch (filter) {
        case 1: add = a; break;
        case 2: add = b; break;
        case 3: add = (a + b) >> 1; break;
        case 4: add = paeth(a, b, i >= step && hasUp ? lines[at + i - step - stride] : 0); break;
        default: break;
        }
        lines[at + i] = (value + add) & 0xff;
    }
}

// Decodes a non-interlaced PNG of 8-bit RGB or RGBA (what the engines'
// screenshots are) or of palette indices (the game's art): the whole
// picture, or the part of it in `area` (whole pixels).
export function decodePng(bytes, area) {
    let offset = 8, width, height, depth, type;
    let palette = null;
    const idat = [];
    while (offset < bytes.length) {
        const length = bytes.readUInt32BE(offset);
        const kind = bytes.toString('latin1', offset + 4, offset + 8);
        const body = bytes.subarray(offset + 8, offset + 8 + length);
        if (kind === 'IHDR') {
            width = body.readUInt32BE(0);
            height = body.readUInt32BE(4);
            [depth, type] = [body[8], body[9]];
            if (body[12] !== 0)
                throw new Error('interlaced PNG');
        } else if (kind === 'PLTE') {
            palette = body;
        } else if (kind === 'IDAT') {
            idat.push(body);
        }
        offset += 12 + length;
    }
    const channels = { 2: 3, 6: 4, 3: 1 }[type];
    if (!channels || (type !== 3 && depth !== 8))
        throw new Error(`PNG of colour type ${type}, depth ${depth}`);
    const raw = inflateSync(Buffer.concat(idat));
    const stride = Math.ceil((width * channels * depth) / 8);
    const step = Math.max(1, (channels * depth) / 8);
    // Only the lines down to the area's last are needed: each line's filter
    // reads the one above it.
    const [left, top, right, bottom] = area
        ? [area.x, area.y, area.x + area.width, area.y + area.height]
        : [0, 0, width, height];
    const lines = Buffer.alloc(stride * bottom);
    for (let y = 0; y < bottom; ++y)
        unfilter(raw.subarray(y * (stride + 1), (y + 1) * (stride + 1)), lines, y * stride, stride, step, y > 0);
    const [outWidth, outHeight] = [right - left, bottom - top];
    const rgb = Buffer.alloc(outWidth * outHeight * 3);
    for (let y = top; y < bottom; ++y) {
        for (let x = left; x < right; ++x) {
            const out = ((y - top) * outWidth + x - left) * 3;
            if (type === 3) {
                const bit = x * depth;
                const index = (lines[y * stride + (bit >> 3)] >> (8 - depth - (bit & 7))) & ((1 << depth) - 1);
                palette.copy(rgb, out, index * 3, index * 3 + 3);
            } else {
                lines.copy(rgb, out, y * stride + x * channels, y * stride + x * channels + 3);
            }
        }
    }
    return new Picture(outWidth, outHeight, rgb);
}

export const readPng = (file) => decodePng(readFileSync(file));

// --- the canvas -------------------------------------------------------------------

export async function canvasBox(page) {
    return tabOf(page).canvasBox();
}

// What the canvas shows now (or the part of it given, in CSS pixels of the
// canvas). The picture's `ratio` is its pixels to a CSS pixel: the device
// pixel ratio in chromium and firefox, 1 in WebKit, whose screenshots are
// in CSS pixels.
export async function shoot(page, area) {
    const tab = tabOf(page);
    const box = await tab.canvasBox();
    const clip = area
        ? { x: box.x + area.x, y: box.y + area.y, width: area.width, height: area.height }
        : box;
    const picture = await tab.picture(clip, box);
    picture.ratio = picture.width / clip.width;
    return picture;
}

// The outer frame of the one window on the canvas: the box of everything
// that is not the screen's grey. Null when no window is shown.
export function frameOn(picture) {
    let left = picture.width, top = picture.height, right = -1, bottom = -1;
    for (let y = 0; y < picture.height; ++y) {
        for (let x = 0; x < picture.width; ++x) {
            if (picture.is(x, y, kScreenGrey))
                continue;
            left = Math.min(left, x);
            right = Math.max(right, x);
            top = Math.min(top, y);
            bottom = Math.max(bottom, y);
        }
    }
    return right < 0 ? null : { x: left, y: top, width: right - left + 1, height: bottom - top + 1 };
}

// How far the frame's two margins on the screen differ, across and down.
export function offCentre(frame, picture) {
    const right = picture.width - frame.x - frame.width;
    const bottom = picture.height - frame.y - frame.height;
    return { across: Math.abs(frame.x - right), down: Math.abs(frame.y - bottom) };
}

// Where, inside the frame, the picture `art` stands the best: its top-left
// corner on the canvas and the share of the compared pixels that are equal
// (the client area may show less than the whole picture: width, height;
// a band of `margin` pixels along its edges is not compared).
export function findArt(picture, frame, art, width = art.width, height = art.height, margin = 0) {
    let best = { x: 0, y: 0, share: -1 };
    for (let dy = 0; dy + height <= frame.height && dy <= 40; ++dy) {
        for (let dx = 0; dx + width <= frame.width && dx <= 12; ++dx) {
            let equal = 0, compared = 0;
            for (let y = margin; y < height - margin; y += 3) {
                for (let x = margin; x < width - margin; x += 3) {
                    ++compared;
                    if (picture.is(frame.x + dx + x, frame.y + dy + y, art.get(x, y)))
                        ++equal;
                }
            }
            if (equal / compared > best.share)
                best = { x: frame.x + dx, y: frame.y + dy, share: equal / compared };
        }
    }
    return best;
}

// The close box in a frame's title bar: the box of the dark pixels of its
// cross in the right end of the bar, and its middle.
export function closeBox(picture, frame, bar = 24) {
    let left = Infinity, top = Infinity, right = -1, bottom = -1;
    for (let y = frame.y; y < frame.y + bar; ++y) {
        for (let x = frame.x + frame.width - bar; x < frame.x + frame.width; ++x) {
            const [r, g, b] = picture.get(x, y);
            if (r + g + b > 150)
                continue;
            left = Math.min(left, x);
            right = Math.max(right, x);
            top = Math.min(top, y);
            bottom = Math.max(bottom, y);
        }
    }
    return right < 0 ? null : { x: (left + right) / 2, y: (top + bottom) / 2 };
}

// How many pixels of the caption's text the title bar shows: the near-white
// ones between the icon and the close box.
export function captionPixels(picture, frame, border, top) {
    let n = 0;
    for (let y = frame.y + border; y < frame.y + top; ++y) {
        for (let x = frame.x + border + 20; x < frame.x + frame.width - 24; ++x) {
            const [r, g, b] = picture.get(x, y);
            if (r >= 240 && g >= 240 && b >= 240)
                ++n;
        }
    }
    return n;
}

// Looks at the canvas until `seen(picture)` gives something, and returns it.
// The deadline is only there so that a broken game fails instead of hanging:
// it is no measure of how fast anything should be.
export async function waitForScreen(page, what, seen, { area, deadline = 60000 } = {}) {
    const until = Date.now() + deadline;
    let last = null;
    for (;;) {
        last = await shoot(page, area);
        const result = seen(last);
        if (result)
            return result;
        if (Date.now() > until) {
            const error = new Error(`the canvas never showed ${what}`);
            error.picture = last;
            throw error;
        }
        await sleep(50);
    }
}

// The title window on the canvas: its frame and where the title picture
// (`art`, of which the client area shows width x height) stands in it, or
// null while the canvas shows no such window.
export function titleOn(picture, art, width, height) {
    const frame = frameOn(picture);
    if (!frame)
        return null;
    // The title draws its focus frame over the picture's outer 2 pixels.
    const found = findArt(picture, frame, art, width, height, 2);
    return found.share > 0.99 ? { frame, art: found } : null;
}

// The pixels of exactly `colour` in the area, as a set of "x,y" keys
// relative to the top-left corner of their bounding box.
export function maskOf(picture, colour, area) {
    const points = [];
    for (let y = area.y; y < area.y + area.height; ++y)
        for (let x = area.x; x < area.x + area.width; ++x)
            if (picture.is(x, y, colour))
                points.push([x, y]);
    const left = Math.min(...points.map(([x]) => x));
    const top = Math.min(...points.map(([, y]) => y));
    return new Set(points.map(([x, y]) => `${x - left},${y - top}`));
}

// How much two masks cover each other: the shared pixels over all of them.
export function overlap(a, b) {
    let shared = 0;
    for (const point of a)
        if (b.has(point))
            ++shared;
    return shared / (a.size + b.size - shared);
}

// `text` as the browser itself draws it in the font file at `fontUrl`, at
// `pixels` px, in `colour` on white: the picture of a canvas of the size
// given, drawn off screen in the tab's own page (of the font's site).
export async function drawnByBrowser(page, fontUrl, text, pixels, colour, size) {
    const png = await tabOf(page).evaluate(async (url, text, pixels, colour, size) => {
        const face = new FontFace('carried', `url(${url})`);
        document.fonts.add(await face.load());
        const canvas = document.createElement('canvas');
        [canvas.width, canvas.height] = [size.width, size.height];
        const context = canvas.getContext('2d');
        context.fillStyle = 'white';
        context.fillRect(0, 0, size.width, size.height);
        context.fillStyle = `rgb(${colour.join(',')})`;
        context.font = `${pixels}px carried`;
        context.textBaseline = 'top';
        context.fillText(text, 0, 0);
        return canvas.toDataURL('image/png');
    }, fontUrl, text, pixels, colour, size);
    return decodePng(Buffer.from(png.split(',')[1], 'base64'));
}

// Clicks (or taps) at a point of the canvas, in CSS pixels.
export async function clickAt(page, point, { touch = false } = {}) {
    const tab = tabOf(page);
    const box = await tab.canvasBox();
    const [x, y] = [box.x + point.x, box.y + point.y];
    if (touch)
        await tab.tap(x, y);
    else
        await tab.click(x, y);
}

// --- phones and other viewports ------------------------------------------------------

// A part of a picture as a picture of its own (the area is clipped to it).
export function cropped(picture, area) {
    const x0 = Math.max(0, Math.round(area.x)), y0 = Math.max(0, Math.round(area.y));
    const x1 = Math.min(picture.width, Math.round(area.x + area.width));
    const y1 = Math.min(picture.height, Math.round(area.y + area.height));
    const rgb = Buffer.alloc((x1 - x0) * (y1 - y0) * 3);
    for (let y = y0; y < y1; ++y)
        picture.rgb.copy(rgb, (y - y0) * (x1 - x0) * 3, (y * picture.width + x0) * 3, (y * picture.width + x1) * 3);
    return new Picture(x1 - x0, y1 - y0, rgb);
}

// What the page shows now, as the device shows it (device pixels), and how
// to read it: the device pixels per CSS pixel of the page's layout (the
// device's ratio times the zoom the meta viewport gave), the visual
// viewport, and the canvas's box in device pixels.
export async function shootView(page) {
    const view = await page.evaluate(() => {
        const box = document.querySelector('canvas').getBoundingClientRect();
        const viewport = window.visualViewport;
        return {
            ratio: window.devicePixelRatio * viewport.scale,
            zoom: viewport.scale,
            viewport: { x: viewport.offsetLeft, y: viewport.offsetTop, width: viewport.width, height: viewport.height },
            canvas: { x: box.x, y: box.y, width: box.width, height: box.height },
        };
    });
    const picture = decodePng(Buffer.from(await page.screenshot({ type: 'png' })));
    const r = view.ratio;
    const canvas = {
        x: (view.canvas.x - view.viewport.x) * r, y: (view.canvas.y - view.viewport.y) * r,
        width: view.canvas.width * r, height: view.canvas.height * r,
    };
    return { ...view, picture, canvasOnDevice: canvas };
}

// A finger's drag through points given in CSS pixels of the page's layout,
// in steps, as puppeteer's touchscreen sends them.
export async function fingerDrag(page, from, to, steps = 12) {
    await page.touchscreen.touchStart(from.x, from.y);
    for (let i = 1; i <= steps; ++i)
        await page.touchscreen.touchMove(from.x + ((to.x - from.x) * i) / steps, from.y + ((to.y - from.y) * i) / steps);
    await page.touchscreen.touchEnd();
}
