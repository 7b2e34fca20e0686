// The web build on phones, tablets and a small desktop window, in Debian's
// chromium emulating each (its viewport, device pixel ratio and touch), and
// the same touch play in headed Firefox on an Xvfb display. Every check
// reads what the device shows, in its own pixels: the game's screen fitted
// to the viewport, both windows whole and centred, a finger (or the mouse
// on the desktop) setting the power and throwing, the pillow's flight as
// that power throws it, the device turned during the flight, and the page's
// how-to-play in Japanese and English.
//
//   QUILLABY_WEB_PAGE=FOLDER node --test tests/web/devices.test.mjs
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe } from 'node:test';
import { fileURLToPath } from 'node:url';

import {
    closeBox, cropped, fingerDrag, firefox as kFirefox, frameOn, guardTestFile, kScreenGrey, launch, launchFirefox, openGame, readPng,
    shootView, sleep, startXServer, test,
} from './screen.mjs';

const folder = process.env.QUILLABY_WEB_PAGE;
const assets = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../assets');
const pillowArt = readPng(path.join(assets, 'pillow_player.png'));
const opponentPillowArt = readPng(path.join(assets, 'pillow_opponent.png'));

// The windows' client areas and the play window's controls, in the game's
// pixels (CSS pixels of the page's layout).
const kTitleClient = { width: 318, height: 239 };
const kPlayClient = { width: 592, height: 240 };
// The play window's frame around its client area.
const kPlayFrame = { width: 600, height: 270 };
const kBarColumn = 584;
const kBarBottom = 217;
const kThrowButton = { x: 584, y: 228 };
// The page fits a screen of at least this much to the viewport: the play
// window with its frame and a margin.
const kNeeded = { width: 608, height: 278 };
const kRivalPink = [248, 0, 128];
// The banner that ends a game, printed on the field.
const kBannerReds = [[255, 0, 0], [200, 20, 0]];
// A band of the field, in game pixels of the client area, above where any
// pillow flies: nothing but white is ever there while a game goes on.
const kCleanBand = { x0: 2, x1: 560, y0: 2, y1: 50 };

// The player's pillow: olive (128, 128, 0), nothing else on the field of
// that colour; a device shows the art resampled, so near it. (Where yellow
// meets black on the characters the blend is olive-like too, but with a
// green of 0.87 of its red.)
const kOlive = { level: 128, spread: 14, redToGreen: 6, blue: 14 };
const isOlive = ([r, g, b]) => Math.abs(r - kOlive.level) <= kOlive.spread && Math.abs(g - kOlive.level) <= kOlive.spread
    && Math.abs(r - g) <= kOlive.redToGreen && b <= kOlive.blue;
// The opponent's pillow: mid grey (128, 128, 128).
const isGrey = ([red, g, b]) => [red, g, b].every((c) => Math.abs(c - 128) <= 14);

// The box of a colour inside a picture, and how far the picture reaches
// past it on each side, in the picture's pixels.
function colourInArt(art, is) {
    let x0 = Infinity, y0 = Infinity, x1 = -1, y1 = -1;
    for (let j = 0; j < art.height; ++j)
        for (let i = 0; i < art.width; ++i)
            if (is(art.get(i, j)))
                [x0, y0, x1, y1] = [Math.min(x0, i), Math.min(y0, j), Math.max(x1, i), Math.max(y1, j)];
    return { left: x0, top: y0, right: art.width - 1 - x1, bottom: art.height - 1 - y1 };
}
// Where the olive starts inside the pillow's picture.
const kPillowArtOffset = (() => {
    const { left, top } = colourInArt(pillowArt, isOlive);
    return { x: left, y: top };
})();
// Each pillow as its colour, and its picture around that colour.
const kPillows = [
    { is: isOlive, art: colourInArt(pillowArt, isOlive) },
    { is: isGrey, art: colourInArt(opponentPillowArt, isGrey) },
];

// The pillow's flight, as the rules move it each tick: from x 1050 it goes
// power / 60 field units left and rises and falls on a sine arc; field units
// are 7.4 / 15 of a pixel across and 2 down.
const kReadyX = 1050;
const kThrowY = 100;
const arcAt = (count) => kThrowY - 70 * Math.sin(count / 30);
const kPixelsPerUnit = { x: 7.4 / 15, y: 2 };
// The ready spot, where the pillow stands when a throw begins and again
// when it is over, in game pixels of the client area.
const kReady = { x: kReadyX * kPixelsPerUnit.x, y: kThrowY * kPixelsPerUnit.y };

const phone = (width, height, ratio) => ({
    width, height, deviceScaleFactor: ratio, isMobile: true, hasTouch: true, isLandscape: width > height,
});
const kDevices = [
    { name: 'a phone upright, ratio 3, turned sideways', viewport: phone(390, 844, 3), turned: phone(844, 390, 3) },
    { name: 'a phone sideways, ratio 3, turned upright', viewport: phone(844, 390, 3), turned: phone(390, 844, 3) },
    { name: 'the smallest phone upright, ratio 2', viewport: phone(320, 480, 2), turned: phone(480, 320, 2) },
    { name: 'a phone sideways, ratio 2', viewport: phone(640, 360, 2), turned: phone(360, 640, 2) },
    { name: 'a tablet sideways, ratio 2', viewport: phone(1024, 768, 2), turned: phone(768, 1024, 2) },
    {
        name: 'a small desktop window, resized', mouse: true,
        viewport: { width: 640, height: 340, deviceScaleFactor: 1 }, turned: { width: 700, height: 420, deviceScaleFactor: 1 },
    },
];

// --- reading a view ------------------------------------------------------------------

// A window on the game's screen: its frame on the device and, in the game's
// pixels, its frame's border and caption heights worked out from its size.
function windowOn(view, client) {
    // The canvas's edge pixels blend with the page around it.
    const edge = 2;
    const inside = {
        x: view.canvasOnDevice.x + edge, y: view.canvasOnDevice.y + edge,
        width: view.canvasOnDevice.width - 2 * edge, height: view.canvasOnDevice.height - 2 * edge,
    };
    const screen = cropped(view.picture, inside);
    const found = frameOn(screen);
    if (!found)
        return null;
    const frame = { ...found, x: found.x + Math.max(0, Math.round(inside.x)), y: found.y + Math.max(0, Math.round(inside.y)) };
    const r = view.ratio;
    const border = (frame.width / r - client.width) / 2;
    const top = frame.height / r - client.height - border;
    if (border < 0 || border > 8 || top < 10 || top > 40)
        return null;
    return { frame, border, top, client: clientOf(view, frame, border, top) };
}

// The client area's top-left corner in device pixels.
function clientOf(view, frame, border, top) {
    return { x: frame.x + border * view.ratio, y: frame.y + top * view.ratio };
}

// A point of the client area (game pixels) as a touch or click point (CSS
// pixels of the page's layout).
function pagePoint(view, shown, point) {
    return {
        x: view.viewport.x + (shown.client.x + point.x * view.ratio) / view.ratio,
        y: view.viewport.y + (shown.client.y + point.y * view.ratio) / view.ratio,
    };
}

// Whole: inside both the canvas and what the device shows. Centred: its
// margins on the canvas differ by at most about a game pixel.
function assertWholeAndCentred(view, shown, what) {
    const { frame } = shown;
    const canvas = view.canvasOnDevice;
    const slack = view.ratio + 1;
    assert.ok(frame.x >= canvas.x && frame.y >= canvas.y
        && frame.x + frame.width <= canvas.x + canvas.width + 0.5 && frame.y + frame.height <= canvas.y + canvas.height + 0.5,
        `${what} within the game's screen`);
    assert.ok(frame.x >= 0 && frame.y >= 0 && frame.x + frame.width <= view.picture.width
        && frame.y + frame.height <= view.picture.height, `${what} within what the device shows`);
    const across = Math.abs((frame.x - canvas.x) - (canvas.x + canvas.width - frame.x - frame.width));
    const down = Math.abs((frame.y - canvas.y) - (canvas.y + canvas.height - frame.y - frame.height));
    assert.ok(across <= 2 * slack && down <= 2 * slack,
        `${what} centred on the game's screen (margins differ by ${across.toFixed(1)} and ${down.toFixed(1)} device pixels)`);
}

async function waitForWindow(page, client, what, deadline = 60000) {
    const until = Date.now() + deadline;
    for (;;) {
        const view = await shootView(page);
        const shown = windowOn(view, client);
        if (shown)
            return { view, shown };
        if (Date.now() > until)
            throw new Error(`the device never showed ${what}`);
        await sleep(100);
    }
}

// What the page's own canvas holds, read in the page: set up by
// watchCanvas() once the play window is shown, read now by lookAtCanvas()
// and, once keepFrames() is called, after each frame the game draws. The
// canvas is what the device shows of the game, pixel for pixel; reading it
// in the page spares a screenshot per look, which a busy machine takes so
// long over that the game's clock runs ahead of the test.
const kCanvasWatch = {
    olive: kOlive, grey: kScreenGrey, banner: kBannerReds, client: kPlayClient, frame: kPlayFrame,
    barColumn: kBarColumn, barBottom: kBarBottom, band: kCleanBand,
};

// Runs in the game's page, with kCanvasWatch. A look at the canvas gives,
// in the canvas's pixels, the box of all that is not the screen's grey
// (the window's frame) and the canvas's pixels to a CSS pixel; where that
// box is the play window's frame, it also gives, in game pixels of the
// client area, where the olive starts (the player's pillow) and how much of
// it there is, the top of the power bar's thumb (the longest run of
// near-white in the bar's middle column), the banner's pixels, and the
// pixels of the clean band that are not white, with the first of them. The
// canvas is read through a copy made for reading, as the browser advises
// for a canvas read back often.
function watchCanvas(known) {
    const canvas = document.querySelector('canvas');
    const context = canvas.getContext('2d');
    const copy = document.createElement('canvas').getContext('2d', { willReadFrequently: true });
    // A pixel as the canvas holds it, in one word: red in the low byte.
    const wordOf = ([r, g, b]) => (0xff << 24 | b << 16 | g << 8 | r) >>> 0;
    const grey = wordOf(known.grey);
    const banner = known.banner.map(wordOf);
    const near = (value, level, spread) => value >= level - spread && value <= level + spread;
    const { olive } = known;
    const isOlive = (r, g, b) => b <= olive.blue && near(r, olive.level, olive.spread)
        && near(g, olive.level, olive.spread) && Math.abs(r - g) <= olive.redToGreen;

    let resizes = 0;
    window.addEventListener('resize', () => ++resizes);

    function look() {
        const { width, height } = canvas;
        [copy.canvas.width, copy.canvas.height] = [width, height];
        copy.drawImage(canvas, 0, 0);
        const words = new Uint32Array(copy.getImageData(0, 0, width, height).data.buffer);
        const channels = (x, y) => {
            const word = words[y * width + x];
            return [word & 0xff, (word >>> 8) & 0xff, (word >>> 16) & 0xff];
        };
        const frame = { x0: width, y0: height, x1: -1, y1: -1 };
        for (let y = 0; y < height; ++y) {
            let left = 0, right = width - 1;
            while (left < width && words[y * width + left] === grey)
                ++left;
            if (left === width)
                continue;
            while (words[y * width + right] === grey)
                --right;
            [frame.x0, frame.x1, frame.y0, frame.y1] = [Math.min(frame.x0, left), Math.max(frame.x1, right), Math.min(frame.y0, y), y];
        }
        const q = width / canvas.getBoundingClientRect().width;
        const seen = { at: performance.now(), resizes, width, height, q, frame };
        const [frameWidth, frameHeight] = [(frame.x1 - frame.x0 + 1) / q, (frame.y1 - frame.y0 + 1) / q];
        if (Math.abs(frameWidth - known.frame.width) > 1.5 || Math.abs(frameHeight - known.frame.height) > 1.5)
            return seen;
        const border = (frameWidth - known.client.width) / 2;
        const client = { x: frame.x0 + border * q, y: frame.y0 + (frameHeight - known.client.height - border) * q };
        const inGame = (x, y) => ({ x: (x - client.x) / q, y: (y - client.y) / q });

        const pillow = { x: Infinity, y: Infinity, count: 0 };
        let bannerPixels = 0;
        const [x1, y1] = [client.x + known.client.width * q, client.y + known.client.height * q];
        for (let y = Math.ceil(client.y); y < y1; ++y) {
            for (let x = Math.ceil(client.x); x < x1; ++x) {
                const [r, g, b] = channels(x, y);
                if (isOlive(r, g, b)) {
                    [pillow.x, pillow.y] = [Math.min(pillow.x, x), Math.min(pillow.y, y)];
                    ++pillow.count;
                }
                if (banner.includes(words[y * width + x]))
                    ++bannerPixels;
            }
        }

        const { band } = known;
        let stray = 0, firstStray = null;
        for (let y = Math.ceil(client.y + band.y0 * q); y < client.y + band.y1 * q; ++y) {
            for (let x = Math.ceil(client.x + band.x0 * q); x < client.x + band.x1 * q; ++x) {
                if (channels(x, y).every((c) => c >= 250))
                    continue;
                ++stray;
                firstStray ??= { ...inGame(x, y), colour: channels(x, y) };
            }
        }

        lastClient = { client, q };
        return {
            ...seen, client,
            pillow: { ...inGame(pillow.x, pillow.y), count: pillow.count / (q * q) },
            thumbTop: thumbTopIn(client, q, channels),
            banner: bannerPixels / (q * q), stray, firstStray,
        };
    }

    // The top of the thumb: the longest run of near-white in the bar's
    // middle column, in game pixels from the client's top, or null.
    function thumbTopIn(client, q, channels) {
        const column = Math.round(client.x + known.barColumn * q);
        const bottom = Math.round(client.y + known.barBottom * q);
        let thumb = { start: 0, length: 0 }, start = -1;
        for (let y = Math.round(client.y); y <= bottom; ++y) {
            const white = y < bottom && channels(column, y).every((c) => c >= 240);
            if (white && start < 0)
                start = y;
            if (!white && start >= 0) {
                if (y - start > thumb.length)
                    thumb = { start, length: y - start };
                start = -1;
            }
        }
        return thumb.length > 0 ? (thumb.start - client.y) / q : null;
    }

    // The thumb's top as the last whole look placed the play window: only
    // the bar's column is read, a look that costs the game's clock next to
    // nothing.
    let lastClient = null;
    function thumb() {
        if (!lastClient)
            return null;
        const { client, q } = lastClient;
        const column = Math.round(client.x + known.barColumn * q);
        const top = Math.round(client.y);
        const height = Math.round(client.y + known.barBottom * q) - top + 1;
        [copy.canvas.width, copy.canvas.height] = [1, height];
        copy.drawImage(canvas, column, top, 1, height, 0, 0, 1, height);
        const data = copy.getImageData(0, 0, 1, height).data;
        const channels = (x, y) => Array.from(data.subarray((y - top) * 4, (y - top) * 4 + 3));
        return thumbTopIn(client, q, channels);
    }

    window.quillabyLook = look;
    window.quillabyThumb = thumb;
    window.quillabyFrames = [];
    window.quillabyKeepFrames = false;
    // Qt draws a frame in one animation frame's callback: a microtask queued
    // by its first drawing call runs once that callback is done.
    let looking = false;
    for (const name of ['putImageData', 'fillRect', 'drawImage']) {
        const draw = CanvasRenderingContext2D.prototype[name];
        CanvasRenderingContext2D.prototype[name] = function (...args) {
            if (this === context && window.quillabyKeepFrames && !looking) {
                looking = true;
                queueMicrotask(() => {
                    looking = false;
                    window.quillabyFrames.push(look());
                });
            }
            return draw.apply(this, args);
        };
    }
}

const lookAtCanvas = (page) => page.evaluate(() => window.quillabyLook());
const thumbNow = (page) => page.evaluate(() => window.quillabyThumb());
const keepFrames = (page) => page.evaluate(() => { window.quillabyKeepFrames = true; });
const framesKept = (page, from) => page.evaluate((i) => window.quillabyFrames.slice(i), from);

// The player's pillow in a look at the canvas: its picture's top-left
// corner in game pixels of the client area. Null when the look shows no
// whole play window (as when the page has just been laid out anew and Qt
// has not yet placed the window again), or too little olive to be the
// pillow, whose olive is 228 of its pixels.
function pillowIn({ client, pillow }) {
    if (!client || pillow.count < 100)
        return null;
    return { x: pillow.x - kPillowArtOffset.x, y: pillow.y - kPillowArtOffset.y };
}

// Whether a look shows the whole play window centred on the canvas: its
// margins differ by at most about a game pixel.
function centredOnCanvas({ client, frame, width, height, q }) {
    const slack = 2 * (q + 1);
    return client !== undefined && Math.abs(frame.x0 - (width - 1 - frame.x1)) <= slack
        && Math.abs(frame.y0 - (height - 1 - frame.y1)) <= slack;
}

// What is on the field above the characters as the pillow comes back to
// rest, in device pixels neither the field's white nor a pillow's picture,
// from `from` pixels down: garbage of a backing store made anew, or a
// pillow's trail.
function strayOnField(view, shown, from, to = 160) {
    const r = view.ratio;
    const area = { x: shown.client.x + 2 * r, y: shown.client.y + from * r, width: 558 * r, height: (to - from) * r };
    const pillows = kPillows.map(({ is, art }) => pictureAround(view.picture, area, is, art, r)).filter(Boolean);
    let stray = 0;
    let first = null;
    for (let y = Math.ceil(area.y); y < area.y + area.height; ++y) {
        for (let x = Math.ceil(area.x); x < area.x + area.width; ++x) {
            if (pillows.some((p) => x >= p.x0 && x <= p.x1 && y >= p.y0 && y <= p.y1))
                continue;
            const colour = view.picture.get(x, y);
            if (!colour.every((c) => c >= 250)) {
                ++stray;
                first ??= `${((x - shown.client.x) / r).toFixed(1)}, ${((y - shown.client.y) / r).toFixed(1)} in ${colour.join(' ')}`;
            }
        }
    }
    return { stray, first };
}

// The box on the device of the picture whose colour `is` picks out, from
// the box of that colour in the area and how far the picture reaches past
// it (`art`, in game pixels); null when there is too little of the colour
// to be a pillow. At a fractional ratio each edge of the picture, scaled,
// lands on the device pixel nearest it, which may lie a pixel further out:
// the light background's outer row is then 5 device pixels below the grey
// at Qt's ratio 1.58, where 3 game pixels are 4.7.
function pictureAround(picture, area, is, art, r) {
    let x0 = Infinity, y0 = Infinity, x1 = -1, y1 = -1, n = 0;
    for (let y = Math.ceil(area.y); y < area.y + area.height; ++y) {
        for (let x = Math.ceil(area.x); x < area.x + area.width; ++x) {
            if (is(picture.get(x, y))) {
                [x0, y0, x1, y1] = [Math.min(x0, x), Math.min(y0, y), Math.max(x1, x), Math.max(y1, y)];
                ++n;
            }
        }
    }
    if (n < 50)
        return null;
    const out = (pixels) => pixels * r + 1;
    return { x0: x0 - out(art.left), y0: y0 - out(art.top), x1: x1 + out(art.right), y1: y1 + out(art.bottom) };
}

// --- playing --------------------------------------------------------------------------

async function tap(page, device, point) {
    if (device.mouse)
        await page.mouse.click(point.x, point.y);
    else
        await page.touchscreen.tap(point.x, point.y);
}

async function drag(page, device, from, to) {
    if (device.mouse) {
        await page.mouse.move(from.x, from.y);
        await page.mouse.down();
        await page.mouse.move(to.x, to.y, { steps: 12 });
        await page.mouse.up();
    } else {
        await fingerDrag(page, from, to);
    }
}

// Where a finger comes down to set the power: 40 CSS pixels of what the
// device shows left of the client's right edge, well inside the touch area
// beside the bar; the mouse takes the bar itself.
function dragStart(view, shown, device, y) {
    const besideBar = device.mouse ? 8 : 40 / view.zoom;
    return pagePoint(view, shown, { x: kPlayClient.width - besideBar, y });
}

// Sets the bar with a drag from the thumb: first to the very top (power
// 1000), then most of the way back down, for a throw that comes down on the
// open field between the beloved and the player. `view` and `shown` show
// the play window, and it stays where it is. Returns the power the thumb
// then stands for, read from where the canvas shows it.
async function setPower(page, device, { view, shown }) {
    const bottom = await thumbAtRest(page);
    await drag(page, device, dragStart(view, shown, device, bottom + 6), dragStart(view, shown, device, -40));
    const top = await thumbAtRest(page);
    assert.ok(bottom - top > 100, `the drag moved the thumb up (from ${bottom.toFixed(1)} to ${top.toFixed(1)})`);
    const middle = top + (bottom - top) * 0.75;
    await drag(page, device, dragStart(view, shown, device, top + 6), dragStart(view, shown, device, middle + 6));
    const value = Math.round((1000 * ((await thumbAtRest(page)) - top)) / (bottom - top));
    assert.ok(value > 600 && value < 850, `the thumb dragged most of the way back (value ${value})`);
    return 1000 - value;
}

// The thumb's top where the drag left it, in game pixels from the client's
// top: the browser may hand the last moves of a drag to the page after the
// drag's call is done, and the game repaints the bar on its next pass, so
// the thumb is read once two looks a few animation frames apart agree.
async function thumbAtRest(page) {
    let before = null;
    for (let look = 0; look < 100; ++look) {
        await page.evaluate(() => new Promise((done) => {
            let frames = 3;
            const next = () => (--frames > 0 ? requestAnimationFrame(next) : done());
            requestAnimationFrame(next);
        }));
        const thumbTop = await thumbNow(page);
        assert.ok(typeof thumbTop === 'number', 'the power bar\'s thumb in sight');
        if (before !== null && Math.abs(thumbTop - before) < 0.5)
            return thumbTop;
        before = thumbTop;
    }
    throw new Error('the thumb did not come to rest');
}

// Closes the play window and opens it again from the title, for a game
// whose clock has spent nothing on screenshots or whole looks at the canvas
// (on a phone that shows three device pixels to a CSS pixel, a busy machine
// takes seconds over one): the points tapped were found in earlier
// screenshots, which still hold, and the page says which window is up.
// Needs watchCanvas(), and a whole look at the play window first for the
// thumb's reads.
async function newGameUnseen(page, device, closeAt, titleAt) {
    assert.ok(closeAt && titleAt, 'the close box and the title found');
    assert.ok((await lookAtCanvas(page)).client, 'the play window on the canvas');
    await tap(page, device, closeAt);
    await page.waitForFunction(() => document.body.dataset.game === 'title', { timeout: 60000 });
    await tap(page, device, titleAt);
    await page.waitForFunction(() => document.body.dataset.game === 'game', { timeout: 60000 });
}

// The pillow's positions from the throw until it is back at rest or the
// game has ended with its banner, from the frames the page keeps, turning
// the device after the first few. Gives also the frames after the turn that
// show the play window whole and centred on the canvas (Qt may show it
// elsewhere for a frame while it places it again), and a screenshot of the
// device once the flight is over.
async function followFlight(page, device) {
    const samples = [], afterTurn = [];
    let turned = false, done = false, ended = false, dropped = false;
    let read = 0, idle = 0;
    // The frames drawn since the last look, each given to `see`.
    const look = async (see) => {
        const frames = await framesKept(page, read);
        read += frames.length;
        idle = frames.length > 0 ? 0 : idle + 1;
        if (idle > 600)
            throw new Error(`the game drew nothing for 600 looks, with the pillow seen ${samples.length} times`);
        for (const frame of frames) {
            if (frame.banner > 200) {
                done = ended = true;
                return;
            }
            if (frame.resizes > 0 && centredOnCanvas(frame))
                afterTurn.push(frame);
            if (see(frame))
                return;
        }
    };
    while (!done) {
        await look((frame) => {
            const at = pillowIn(frame);
            if (!at)
                return false;
            const last = samples.at(-1);
            if (last && Math.abs(at.x - kReady.x) < 3 && Math.abs(at.y - kReady.y) < 3) {
                done = true;
                return true;
            }
            // Only while it flies on, leftwards from the ready spot: meeting
            // the opponent's pillow in mid-air, it drops straight down
            // instead. Before the throw it stands on the floor below the
            // spot, and the throw puts it on the spot first.
            if (at.x < (last ?? kReady).x - 0.5)
                samples.push(at);
            else if (last && Math.abs(at.x - last.x) < 0.5 && at.y > last.y + 1)
                dropped = true;
            return false;
        });
        if (samples.length >= 3 && !turned && device.turned) {
            await page.setViewport(device.turned);
            turned = true;
        }
        await sleep(50);
    }
    // A flight over before the page was laid out anew: the frames after it
    // until one shows the play window placed again.
    for (const until = Date.now() + 30000; turned && !ended && afterTurn.length === 0 && Date.now() < until;) {
        await look(() => afterTurn.length > 0);
        await sleep(50);
    }
    const { view, shown } = await waitForWindow(page, kPlayClient, 'the play window after the flight');
    return { samples, afterTurn, view, shown, ended, dropped, turned };
}

// How far the seen flight strays from the arc of that power, in field units
// down: the median over the positions seen.
function offTheArc(samples, power) {
    const off = samples.map(({ x, y }) => {
        const count = (kReadyX - x / kPixelsPerUnit.x) / (power / 60);
        return Math.abs(y / kPixelsPerUnit.y - arcAt(count));
    }).sort((a, b) => a - b);
    return off[Math.floor(off.length / 2)];
}

// --- the tests -----------------------------------------------------------------------

let browser;
// The devices whose game ended, or whose pillow met the opponent's, before
// enough of the flight was seen to fit its arc.
const arcsUnchecked = [];
// The browser goes after the devices' tabs.
const cleanUps = guardTestFile().add('chromium', () => browser?.close());

before(async () => {
    assert.ok(folder, 'QUILLABY_WEB_PAGE names the page\'s folder');
    browser = await launch();
}, { timeout: 120000 });

// Every check on one device, in the browser that browserOf() gives; the
// device's tab and server released once its checks are over.
function playedOn(device, browserOf) {
    let game, play, flight, titleAt, closeAt;
    const own = cleanUps.nested(`the tab on ${device.name}`);

    before(async () => {
        game = await openGame(browserOf(), folder, { viewport: device.viewport, cleanUps: own });
    }, { timeout: 60000 });

    after(() => own.run(), { timeout: 60000 });

    test('the title whole and centred, as large as fits, as sharp as that allows', async () => {
        await game.page.goto(game.url);
        const { view, shown } = await waitForWindow(game.page, kTitleClient, 'the title');
        assertWholeAndCentred(view, shown, 'the title');
        const { width, height } = device.viewport;
        if (device.viewport.isMobile) {
            // The play window's frame fills most of the viewport one way
            // or the other.
            const filled = Math.max((kPlayFrame.width * view.zoom) / width, (kPlayFrame.height * view.zoom) / height);
            assert.ok(filled > 0.88, `the game as large as fits (the play window's frame fills ${(filled * 100).toFixed(0)} %)`);
        }
        assert.ok(view.canvas.width >= kNeeded.width && view.canvas.height >= kNeeded.height, 'room for the play window');
        const canvas = await game.page.$eval('canvas', (c) => ({ width: c.width, cssWidth: c.getBoundingClientRect().width }));
        const shownDevicePixels = canvas.cssWidth * view.ratio;
        assert.ok(canvas.width >= Math.min(shownDevicePixels, canvas.cssWidth * device.viewport.deviceScaleFactor) - 2,
            `the canvas drawn at the resolution shown (${canvas.width} for ${shownDevicePixels.toFixed(0)} device pixels)`);
    });

    test('a tap on the title opens the play window, whole and centred', async () => {
        const { view, shown } = await waitForWindow(game.page, kTitleClient, 'the title');
        titleAt = pagePoint(view, shown, { x: kTitleClient.width / 2, y: kTitleClient.height / 2 });
        await tap(game.page, device, titleAt);
        play = await waitForWindow(game.page, kPlayClient, 'the play window');
        assertWholeAndCentred(play.view, play.shown, 'the play window');
        const client = cropped(play.view.picture, { ...play.shown.client, width: kPlayClient.width * play.view.ratio, height: 200 * play.view.ratio });
        assert.ok(client.count(kRivalPink) > 0, 'the rival in pink, walking in');
        const r = play.view.ratio;
        const box = closeBox(play.view.picture, play.shown.frame, 24 * r);
        assert.ok(box, 'a close box in the title bar');
        closeAt = { x: play.view.viewport.x + box.x / r, y: play.view.viewport.y + box.y / r };
    });

    test('a drag sets the power, a tap throws, the pillow flies as that power throws, the device turned meanwhile; no garbage on the field', async () => {
        await game.page.evaluate(watchCanvas, kCanvasWatch);
        await newGameUnseen(game.page, device, closeAt, titleAt);
        const power = await setPower(game.page, device, play);
        await keepFrames(game.page);
        await tap(game.page, device, pagePoint(play.view, play.shown, kThrowButton));
        flight = await followFlight(game.page, device);
        const { samples } = flight;
        const across = samples.length > 0 ? Math.max(...samples.map((s) => s.x)) - Math.min(...samples.map((s) => s.x)) : 0;
        // A machine so busy that the test throws late may see the game end
        // at its time (the rival at the beloved, the opponent's pillow
        // home), or the pillow meet the opponent's, already on its way, in
        // mid-air, before it has flown far: too little of the arc to fit,
        // which says nothing of the game. The rest is checked all the same.
        if ((flight.ended || flight.dropped) && (samples.length < 4 || across <= 40)) {
            arcsUnchecked.push(device.name);
            console.log(`  ${flight.ended ? 'the game ended with its banner' : 'the pillow met the opponent\'s in mid-air'}`
                + ` after ${across.toFixed(0)} pixels of the flight (${samples.length} positions): its arc not checked on this device`);
        } else {
            assert.ok(samples.length >= 4, `the pillow seen in flight (${samples.length} times)`);
            assert.ok(across > 40, `the pillow seen over ${across.toFixed(0)} pixels of its flight`);
            const off = offTheArc(samples, power);
            console.log(`  power ${power}: ${samples.length} positions seen, ${off.toFixed(1)} field units off the arc (median)`);
            assert.ok(off <= 4, `the flight on the arc of power ${power} (${off.toFixed(1)} units off)`);
            for (const other of [power * 0.75, power * 1.3])
                assert.ok(offTheArc(samples, other) > off, `a power of ${other.toFixed(0)} fits the flight worse`);
        }
        // In every frame after the turn that shows the window whole and
        // centred, above where any pillow flies, nothing but white: a
        // backing store made anew and not cleared would show there. A
        // device is turned once its pillow has been seen flying; where the
        // game ended first, it never was.
        if (device.turned && !flight.turned) {
            assert.ok(flight.ended, 'the device turned during the flight');
            console.log('  the game ended before the device could be turned during the flight: the field after a turn not checked on this device');
            return;
        }
        assert.ok(flight.afterTurn.length > 0, 'a frame after the turn shows the play window whole and centred');
        const dirty = flight.afterTurn.filter((frame) => frame.stray > 0);
        assert.equal(dirty.length, 0, `no garbage on the field: ${dirty.length} of the ${flight.afterTurn.length} frames after the turn`
            + ` show some (${dirty[0]?.stray} device pixels not white in the first, the first at ${JSON.stringify(dirty[0]?.firstStray)})`);
        assertWholeAndCentred(flight.view, flight.shown, 'the play window after the turn');
    });

    test('no trail of the pillows on the field after the flight', (t) => {
        assert.ok(flight, 'a flight seen');
        // A busy machine may see the game end (its banner) before the
        // pillow is back at rest, or before the screenshot; the field then
        // holds the banner.
        const client = cropped(flight.view.picture, { ...flight.shown.client, width: 300 * flight.view.ratio, height: 170 * flight.view.ratio });
        if (kBannerReds.reduce((sum, red) => sum + client.count(red), 0) > 200) {
            t.skip('the game ended with its banner before the pillow came back to rest');
            return;
        }
        const { stray, first } = strayOnField(flight.view, flight.shown, 2);
        assert.equal(stray, 0, `${stray} device pixels above the characters neither white nor a pillow, the first at ${first}`);
    });

    test('the close box closes the play window: the title again, whole and centred', async () => {
        const { view, shown } = await waitForWindow(game.page, kPlayClient, 'the play window');
        const r = view.ratio;
        const box = closeBox(view.picture, shown.frame, 24 * r);
        assert.ok(box, 'a close box in the title bar');
        await tap(game.page, device, { x: view.viewport.x + box.x / r, y: view.viewport.y + box.y / r });
        const title = await waitForWindow(game.page, kTitleClient, 'the title again');
        assertWholeAndCentred(title.view, title.shown, 'the title');
    });

    test('how to play, in Japanese and English, beside or under the game, foldable', async () => {
        const how = await game.page.$eval('#how', (details) => {
            const box = details.getBoundingClientRect();
            const screen = document.getElementById('screen').getBoundingClientRect();
            const apart = box.left >= screen.right - 0.5 || box.top >= screen.bottom - 0.5;
            return { text: details.textContent, tag: details.tagName, apart };
        });
        assert.equal(how.tag, 'DETAILS');
        assert.ok(how.apart, 'beside or under the game\'s screen, not over it');
        assert.match(how.text, /遊び方/);
        assert.match(how.text, /How to play/);
        assert.match(how.text, /強さ/);
        assert.match(how.text, /power/);
    });

    test('no page error, nothing on the console but Qt\'s expected line', () => {
        assert.deepEqual(game.messages.filter((m) => m !== 'warn: window == 0 passed.'), []);
    });
}

for (const device of kDevices)
    describe(`on ${device.name}`, () => playedOn(device, () => browser));

// --- Firefox ---------------------------------------------------------------------------

// Headless Firefox has no WebGL here: it runs headed, on an X server of its
// own, and puppeteer drives it over WebDriver BiDi. It honours neither a
// phone's mode nor the meta viewport, but sends real touch events.
const kFirefoxDevice = {
    name: 'a window touched with a finger',
    viewport: { width: 700, height: 420, deviceScaleFactor: 1, hasTouch: true },
    turned: { width: 760, height: 460, deviceScaleFactor: 1, hasTouch: true },
};

describe('in headed Firefox, by touch', { skip: !existsSync(kFirefox) && `${kFirefox} is not installed` }, () => {
    let firefox;
    const own = cleanUps.nested('headed Firefox');
    before(async () => {
        const x = await startXServer();
        own.add('Firefox\'s display', () => x.stop());
        firefox = await launchFirefox(x.display);
        own.add('Firefox', () => firefox.close());
    }, { timeout: 120000 });
    after(() => own.run(), { timeout: 60000 });
    playedOn(kFirefoxDevice, () => firefox);
});

test('the flight fitted to its arc on every device but a few whose flight was cut short', () => {
    const devices = kDevices.length + 1;
    assert.ok(arcsUnchecked.length <= devices / 2,
        `the arc fitted on ${devices - arcsUnchecked.length} of ${devices} devices; not on ${arcsUnchecked.join(', ')}`);
});
