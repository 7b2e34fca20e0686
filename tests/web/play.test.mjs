// Plays the web build as a player would, in one browser engine (chromium,
// firefox or webkit: QUILLABY_WEB_ENGINE, chromium by default), against the
// page's folder (QUILLABY_WEB_PAGE) served on 127.0.0.1: every check reads
// what the canvas shows. The one check of time is the game's clock: a game
// left alone ends 13.7 s after the click (11.8 s when the rival walks
// fastest), within 1 % once what was not the game's clock is taken away
// (its start, the page's timers held up, the banner's own drawing). What an
// engine cannot do (touch, console messages in WebKit) is a skipped test
// that says so.
//
//   QUILLABY_WEB_PAGE=FOLDER [QUILLABY_WEB_ENGINE=ENGINE] node --test tests/web/play.test.mjs
import assert from 'node:assert/strict';
import { before } from 'node:test';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import {
    captionPixels, clickAt, closeBox, drawnByBrowser, engineName, frameOn, guardTestFile, maskOf, offCentre, openGame, overlap, poll, readPng,
    shoot, sleep, startEngine, test, titleOn, waitForScreen,
} from './screen.mjs';

const folder = process.env.QUILLABY_WEB_PAGE;
const assets = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../assets');
const titleArt = readPng(path.join(assets, 'title.png'));

const kTitleClient = { width: 318, height: 239 };
const kPlayClient = { width: 592, height: 240 };
const kRivalPink = [248, 0, 128];
const kSmallLineBlue = [0, 0, 255];
// The two endings of a game left alone: the banner's colour and its time
// after the click, in seconds.
// The text is drawn in the carried Mincho face at its point size.
const kEndingsLeftAlone = [
    { name: 'the opponent\'s pillow', colour: [255, 0, 0], seconds: 13.7, text: 'ゐてて。', points: 130 },
    { name: 'the rival reaching the beloved', colour: [200, 20, 0], seconds: 11.8, text: '遅かった。', points: 105 },
];
// How much the banner must cover the engine's own drawing of its text: Qt
// draws the banner alike in every engine, but Firefox's canvas smooths the
// glyphs' edges more, leaving fewer pixels of exactly the banner's colour
// in some texts (ゐてて。 0.77 there, 0.93 in chromium; 遅かった。 0.94 and
// 0.93).
const kLeastOverlap = { chromium: 0.8, firefox: 0.7, webkit: 0.8 };
// Qt 6.4 says this on the console when the window under the pointer goes
// away with no other window there yet, as the title does when it is clicked
// away or closed; nothing else is expected.
const kExpectedMessage = 'warn: window == 0 passed.';
// What an engine lacks that a test needs, and why.
const kLacks = {
    webkit: {
        touch: 'no touch in WebKit: WebKitGTK turns WebDriver touch actions into mouse events and has no Touch()',
        console: 'no console in WebKit: WebKitWebDriver gives no console messages or page errors',
    },
};

let engine, game, frame, playFrame, ratio;
// The frame's widths, measured on the title: left/right/bottom border, top.
let border, top;

const cleanUps = guardTestFile();

before(async () => {
    assert.ok(folder, 'QUILLABY_WEB_PAGE names the page\'s folder');
    engine = await startEngine();
    cleanUps.add(`${engineName}`, () => engine.close());
    game = await openGame(engine, folder, { cleanUps });
}, { timeout: 120000 });

const lacking = (what) => kLacks[engineName]?.[what] ?? false;

function windowOfClient(client) {
    return { width: client.width + 2 * border, height: client.height + top + border };
}

// The title, framed and centred on the canvas: its frame and where its
// picture stands, or nothing while it is not shown.
function titleShown(picture) {
    return titleOn(picture, titleArt, kTitleClient.width, kTitleClient.height);
}

function playWindowShown(picture) {
    const shown = frameOn(picture);
    const size = windowOfClient(kPlayClient);
    return shown && shown.width === size.width && shown.height === size.height ? shown : null;
}

function clientOf(shownFrame) {
    return { x: shownFrame.x + border, y: shownFrame.y + top };
}

function assertCentred(shownFrame, picture, what) {
    const off = offCentre(shownFrame, picture);
    assert.ok(off.across <= 1 && off.down <= 1,
        `${what} centred on the canvas (margins differ by ${off.across} across, ${off.down} down)`);
}

async function expectTitle() {
    const { frame: shown, art } = await waitForScreen(game.page, 'the title', titleShown);
    frame = shown;
    return art;
}

async function expectPlayWindow() {
    frame = playFrame = await waitForScreen(game.page, 'the play window', playWindowShown);
    return frame;
}

// A point of the pictures on the canvas in CSS pixels, for a click.
const css = ({ x, y }) => ({ x: x / ratio, y: y / ratio });

async function clickCloseBox() {
    const picture = await shoot(game.page);
    const box = closeBox(picture, frameOn(picture));
    assert.ok(box, 'a close box in the title bar');
    await clickAt(game.page, css(box));
}

async function clickTitle(options) {
    const client = clientOf(frame);
    await clickAt(game.page, css({ x: client.x + kTitleClient.width / 2, y: client.y + kTitleClient.height / 2 }), options);
}

function clientArea(shownFrame, client) {
    return { ...clientOf(shownFrame), ...client };
}

test('the page shows its name and icon, then the title, framed and centred', async () => {
    await game.page.goto(game.url);
    assert.equal(await game.page.title(), 'Quillaby');
    assert.equal(await game.page.evaluate(() => document.querySelector('link[rel=icon]').getAttribute('href')), 'icon.png');
    const art = await expectTitle();
    const picture = await shoot(game.page);
    ratio = picture.ratio;
    assert.equal(ratio, engineName === 'webkit' ? 1 : await game.page.evaluate(() => window.devicePixelRatio),
        'screenshots in device pixels, in WebKit in CSS pixels');
    border = art.x - frame.x;
    top = art.y - frame.y;
    const size = windowOfClient(kTitleClient);
    assert.deepEqual({ width: frame.width, height: frame.height }, size,
        `the title's frame holds its ${kTitleClient.width} x ${kTitleClient.height} client area`);
    assert.ok(top > border, 'a caption above the client area');
    assert.ok(captionPixels(picture, frame, border, top) > 50, 'the caption written in the title bar');
    assertCentred(frame, picture, 'the title');
});

test('a click on the title opens the play window, centred, the rival walking in', async () => {
    await clickTitle();
    const shown = await expectPlayWindow();
    const picture = await shoot(game.page);
    assertCentred(shown, picture, 'the play window');
    assert.ok(captionPixels(picture, shown, border, top) > 100, 'the caption written in the title bar');
    assert.ok(picture.count(kRivalPink, clientArea(shown, kPlayClient)) > 0, 'the rival in pink');
});

test('closing the play window brings the title back', async () => {
    await clickCloseBox();
    const art = await expectTitle();
    assertCentred(frame, await shoot(game.page), 'the title');
    assert.deepEqual({ x: art.x - frame.x, y: art.y - frame.y }, { x: border, y: top });
});

// The throw leaves at once, while the rival is still within reach of a
// full-power pillow's first, low ticks: the page says when the game has
// started, so that no screenshot comes between the start and the keys.
test('Enter on the title starts a game, and Home, Tab and Space then throw at full power and knock the rival out', async () => {
    await game.page.waitFor(() => document.body.dataset.game === 'title');
    await game.page.press('Enter');
    await game.page.waitFor(() => document.body.dataset.game === 'game');
    for (const key of ['Home', 'Tab', 'Space'])
        await game.page.press(key);
    await expectPlayWindow();
    await waitForScreen(game.page, 'the rival knocked out (no pink left)',
        (picture) => picture.count(kRivalPink, clientArea(frame, kPlayClient)) === 0);
    await clickCloseBox();
    await expectTitle();
});

test('Space on the title starts a game too', async () => {
    await game.page.press('Space');
    await expectPlayWindow();
    await clickCloseBox();
    await expectTitle();
});

// The game's timer ticks this often.
const kTickMs = 100;

// Runs in the page before the click that starts a game, and keeps in
// window.quillabyClock: the moment the click's button went up (the title
// starts a game on it); the moment each frame the game draws after it
// begins, up to the first that shows one of `colours` in `area` of the
// canvas (CSS pixels; the corner where a banner's first glyph goes), and
// that colour; and every time the page's timers were held up for longer
// than a tick meanwhile: a chain of 10 ms timeouts that waited that long
// for its next turn.
function watchTheClock(colours, area, tickMs) {
    const canvas = document.querySelector('canvas');
    const context = canvas.getContext('2d');
    const copy = document.createElement('canvas').getContext('2d', { willReadFrequently: true });
    const words = colours.map(([r, g, b]) => (0xff << 24 | b << 16 | g << 8 | r) >>> 0);
    const clock = { click: null, frames: [], banner: null, colour: null, heldUp: [] };
    window.quillabyClock = clock;
    const clicked = () => { clock.click ??= performance.now(); };
    window.addEventListener('pointerup', clicked, { capture: true });
    window.addEventListener('mouseup', clicked, { capture: true });

    function look() {
        const q = canvas.width / canvas.getBoundingClientRect().width;
        const [x, y, width, height] = [area.x, area.y, area.width, area.height].map((value) => Math.round(value * q));
        [copy.canvas.width, copy.canvas.height] = [width, height];
        copy.drawImage(canvas, x, y, width, height, 0, 0, width, height);
        const pixels = new Uint32Array(copy.getImageData(0, 0, width, height).data.buffer);
        for (const [i, word] of words.entries()) {
            if (pixels.filter((pixel) => pixel === word).length > 50 * q * q)
                return colours[i];
        }
        return null;
    }
    // Qt draws a frame in one animation frame's callback: a microtask queued
    // by its first drawing call runs once that callback is done.
    let looking = false;
    for (const name of ['putImageData', 'fillRect', 'drawImage']) {
        const draw = CanvasRenderingContext2D.prototype[name];
        CanvasRenderingContext2D.prototype[name] = function (...args) {
            if (this === context && clock.click !== null && clock.banner === null && !looking) {
                looking = true;
                const begun = performance.now();
                clock.frames.push(begun);
                queueMicrotask(() => {
                    looking = false;
                    const colour = look();
                    if (colour)
                        Object.assign(clock, { banner: begun, colour });
                });
            }
            return draw.apply(this, args);
        };
    }

    let last = performance.now();
    (function turn() {
        const now = performance.now();
        if (clock.click !== null && now - last > tickMs)
            clock.heldUp.push({ from: last, to: now });
        last = now;
        if (clock.banner === null)
            setTimeout(turn, 10);
    }());
}

// A game left alone, clicked on and timed in the page itself, where no
// screenshot or script of the test's comes between the game and its clock:
// from the click to the frame that shows the banner, and what of that time
// was not the game's clock. The clock starts with the game, once the title
// has gone and the play window is made (until the first frame drawn after
// the click); a tick comes late only while the browser holds the page's
// timers up for longer than a tick, and by no more than that; and the
// banner's frame comes when its tick's drawing is done (the 130-point text
// takes a slow engine most of a tick), later than a tick after the frame
// before it.
async function timeAGameLeftAlone() {
    const client = clientOf(playFrame);
    const corner = { x: client.x / ratio, y: client.y / ratio, width: 200 / ratio, height: 140 / ratio };
    await game.page.evaluate(watchTheClock, kEndingsLeftAlone.map((ending) => ending.colour), corner, kTickMs);
    await clickTitle();
    await expectPlayWindow();
    const soonest = Math.min(...kEndingsLeftAlone.map((ending) => ending.seconds));
    await sleep((soonest - 2) * 1000);
    const { click, frames, banner, colour, heldUp } = await poll('the banner of a game left alone',
        () => game.page.evaluate(() => window.quillabyClock.banner !== null && window.quillabyClock));
    const ending = kEndingsLeftAlone.find((each) => each.colour.join() === colour.join());
    const beforeBanner = frames.at(-2);
    const seconds = (ms) => ms / 1000;
    // The start, and the hold-ups from the click to the frame before the
    // banner's, counted once where they overlap.
    const spans = [{ from: click, to: frames[0] }, ...heldUp]
        .map(({ from, to }) => ({ from: Math.max(from, click), to: Math.min(to, beforeBanner) }))
        .filter(({ from, to }) => to > from).sort((a, b) => a.from - b.from);
    let notClock = 0, reached = -Infinity;
    for (const { from, to } of spans) {
        notClock += Math.max(0, to - Math.max(from, reached));
        reached = Math.max(reached, to);
    }
    const bannerDrawing = Math.max(0, banner - beforeBanner - kTickMs);
    return {
        ending, seconds: seconds(banner - click), start: seconds(frames[0] - click),
        bannerDrawing: seconds(bannerDrawing), notClock: seconds(notClock + bannerDrawing),
        waits: heldUp.map(({ from, to }) => `${seconds(to - from).toFixed(3)} s at ${seconds(from - click).toFixed(3)} s`),
    };
}

test('a game left alone ends with its banner at its time', async () => {
    const { ending, seconds, start, bannerDrawing, notClock, waits } = await timeAGameLeftAlone();
    console.log(`  ${ending.name}: banner ${seconds.toFixed(3)} s after the click`
        + ` (${(seconds / ending.seconds).toFixed(4)} of ${ending.seconds} s); not the clock, ${notClock.toFixed(3)} s in all:`
        + ` the game's start (its first frame ${start.toFixed(3)} s after the click), the banner's drawing ${bannerDrawing.toFixed(3)} s,`
        + ` the page's timers held up ${waits.length} times${waits.length ? ` (${waits.join(', ')})` : ''};`
        + ` the clock ${((seconds - notClock) / ending.seconds).toFixed(4)} of its time`);
    assert.ok(seconds >= 0.99 * ending.seconds, `the banner no sooner than 1 % before ${ending.seconds} s, at ${seconds} s`);
    assert.ok(seconds - notClock <= 1.01 * ending.seconds,
        `the banner within 1 % of ${ending.seconds} s once the ${notClock.toFixed(3)} s that were not the game's clock are taken away, at ${seconds} s`);
    // What a screen reader says of the end: the banner's text.
    const heard = await game.page.evaluate(() => document.getElementById('news').textContent);
    assert.equal(heard, `ゲーム終了: ${ending.text} Game Over. The game is over: ${ending.text} Game Over.`);
    const shown = playFrame;
    const picture = await waitForScreen(game.page, '"Game Over." in blue',
        (seenNow) => (seenNow.count(kSmallLineBlue, clientArea(shown, kPlayClient)) > 20 ? seenNow : null));
    // The banner's glyphs against the same text drawn by the browser in the
    // face the game carries: the same shapes, where missing glyphs would be
    // empty boxes and another face other shapes.
    const client = clientArea(shown, kPlayClient);
    const banner = maskOf(picture, ending.colour, { ...client, height: 200 });
    assert.ok(banner.size > 1000, 'the banner in large type');
    const reference = await drawnByBrowser(game.page, `${game.url}licenses/fonts/banner-mincho.ttf`,
        ending.text, Math.round((ending.points * 96) / 72), ending.colour, kPlayClient);
    const covered = overlap(banner, maskOf(reference, ending.colour, { x: 0, y: 0, ...kPlayClient }));
    console.log(`  the banner covers the carried face's own drawing of ${ending.text} to ${(covered * 100).toFixed(0)} %`);
    assert.ok(covered > kLeastOverlap[engineName], `the banner drawn in the carried Mincho face (${covered.toFixed(2)} overlap)`);
});

test('after a game, the title again, and a tap on it starts the next game', { skip: lacking('touch') }, async () => {
    await clickCloseBox();
    await expectTitle();
    await clickTitle({ touch: true });
    await expectPlayWindow();
});

test('closing the title ends the game; the page says so and starts again', async () => {
    await clickCloseBox();
    await expectTitle();
    await clickCloseBox();
    await game.page.waitFor(() => document.body.dataset.state === 'ended');
    const ended = await game.page.evaluate(() => {
        const panel = document.getElementById('ended');
        return { shown: !panel.hidden, text: panel.innerText };
    });
    assert.ok(ended.shown, 'the ended panel is shown');
    assert.match(ended.text, /終わりました/);
    assert.match(ended.text, /has ended/);
    await game.page.followClick('#ended button');
    await expectTitle();
});

test('nothing on the console but what Qt is expected to say, no page error', { skip: lacking('console') }, () => {
    assert.deepEqual(game.messages.filter((message) => message !== kExpectedMessage), []);
});

// Taken away by a script the server puts before the page's own.
const kWithoutWebAssembly = 'delete window.WebAssembly;';
const kWithoutWebGL = `{
    const getContext = HTMLCanvasElement.prototype.getContext;
    HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
        return /webgl/.test(kind) ? null : getContext.call(this, kind, ...rest);
    };
}`;

// A worker that counts some of the module's bytes, then cannot download or
// compile the rest.
const kWorkerThatFails = `window.Worker = class {
    postMessage() {
        setTimeout(() => {
            this.onmessage({ data: { received: 65536, total: 0 } });
            this.onmessage({ data: { error: 'no compiler here' } });
        });
    }
    terminate() {}
};`;

// The page's panel `id` once the page is in that state: its text.
async function panelText(page, id) {
    await page.waitFor((state) => document.body.dataset.state === state, id);
    return page.evaluate((panel) => document.getElementById(panel).innerText, id);
}

// Plays `play(other)` on the page served with serve.mjs's `serveOptions`
// (a script before the page's own, files answered 404), in a tab of its own.
// The tab and its server are released however the test ends.
async function playedWith(serveOptions, play) {
    const own = cleanUps.nested('a page served on its own');
    await own.runAfter(async () => {
        const other = await openGame(engine, folder, { serveOptions, cleanUps: own });
        await other.page.goto(other.url);
        await play(other);
    });
}

test('without WebAssembly the page says, in Japanese and English, that it cannot run', () => playedWith({ headScript: kWithoutWebAssembly }, async (other) => {
    const text = await panelText(other.page, 'unsupported');
    assert.match(text, /遊べません/);
    assert.match(text, /cannot run/);
    assert.match(text, /WebAssembly/);
    if (other.messages)
        assert.deepEqual(other.messages, []);
}));

// Qt draws its screen on a 2D canvas: a browser without WebGL, or with its
// WebGL blocked, plays as well.
test('without WebGL the game plays: the title, and a click on it opens the play window', () => playedWith({ headScript: kWithoutWebGL }, async (other) => {
    const title = await waitForScreen(other.page, 'the title',
        (picture) => { const shown = titleShown(picture); return shown && { ...shown, ratio: picture.ratio }; });
    const middle = { x: title.art.x + kTitleClient.width / 2, y: title.art.y + kTitleClient.height / 2 };
    await clickAt(other.page, { x: middle.x / title.ratio, y: middle.y / title.ratio });
    await waitForScreen(other.page, 'the play window', (picture) => frameOn(picture)?.width > title.frame.width);
    if (other.messages)
        assert.deepEqual(other.messages.filter((message) => message !== kExpectedMessage), []);
}));

// The worker that compiles the game had its download: the page downloads
// it again and compiles it itself.
test('where the worker cannot compile the game, the page compiles it: the title shows', () => playedWith({ headScript: kWorkerThatFails }, async (other) => {
    await waitForScreen(other.page, 'the title', titleShown);
    if (other.messages)
        assert.deepEqual(other.messages.filter((message) => message !== kExpectedMessage), []);
}));

test('where the game cannot be downloaded, the page says so instead of hanging', () => playedWith({ missing: ['/quillaby.wasm'] }, async (other) => {
    const text = await panelText(other.page, 'failed');
    assert.match(text, /読み込めませんでした/);
    assert.match(text, /could not be loaded/);
    assert.match(text, /404/);
}));
