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
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';

import { closeBox, cropped, fingerDrag, frameOn, launch, openGame, readPng, shootView, sleep } from './screen.mjs';

const folder = process.env.QUILLABY_WEB_PAGE;
const assets = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../assets');
const pillowArt = readPng(path.join(assets, 'pillow_player.png'));
const opponentPillowArt = readPng(path.join(assets, 'pillow_opponent.png'));

// The windows' client areas and the play window's controls, in the game's
// pixels (CSS pixels of the page's layout).
const kTitleClient = { width: 318, height: 239 };
const kPlayClient = { width: 592, height: 240 };
const kBarColumn = 584;
const kBarBottom = 217;
const kThrowButton = { x: 584, y: 228 };
// The page fits a screen of at least this much to the viewport: the play
// window with its frame and a margin.
const kNeeded = { width: 608, height: 278 };
const kRivalPink = [248, 0, 128];

// The player's pillow: olive (128, 128, 0), nothing else on the field of
// that colour; a device shows the art resampled, so near it. (Where yellow
// meets black on the characters the blend is olive-like too, but with a
// green of 0.87 of its red.)
const isOlive = ([r, g, b]) => Math.abs(r - 128) <= 14 && Math.abs(g - 128) <= 14 && Math.abs(r - g) <= 6 && b <= 14;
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

function standsCentred(view, shown) {
    try {
        assertWholeAndCentred(view, shown, 'the window');
        return true;
    } catch {
        return false;
    }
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

// The power bar's thumb: the longest run of near-white in the bar's middle
// column, its top in game pixels from the client's top.
function thumbTop(view, shown) {
    const x = Math.round(shown.client.x + kBarColumn * view.ratio);
    let best = { start: 0, length: 0 };
    let start = -1;
    const bottom = Math.round(shown.client.y + kBarBottom * view.ratio);
    for (let y = Math.round(shown.client.y); y <= bottom; ++y) {
        const white = y < bottom && view.picture.get(x, y).every((c) => c >= 240);
        if (white && start < 0)
            start = y;
        if (!white && start >= 0) {
            if (y - start > best.length)
                best = { start, length: y - start };
            start = -1;
        }
    }
    assert.ok(best.length > 0, 'the power bar\'s thumb in sight');
    return (best.start - shown.client.y) / view.ratio;
}

// The player's pillow on the field: its picture's top-left corner in game
// pixels of the client area, or null when no olive is in sight.
function pillowAt(view, shown) {
    const r = view.ratio;
    let left = Infinity, top = Infinity, seen = 0;
    const x1 = shown.client.x + kPlayClient.width * r, y1 = shown.client.y + kPlayClient.height * r;
    for (let y = Math.ceil(shown.client.y); y < y1; ++y) {
        for (let x = Math.ceil(shown.client.x); x < x1; ++x) {
            if (isOlive(view.picture.get(x, y))) {
                [left, top] = [Math.min(left, x), Math.min(top, y)];
                ++seen;
            }
        }
    }
    // The pillow's olive is 228 of its pixels.
    if (seen < 100 * r * r)
        return null;
    return { x: (left - shown.client.x) / r - kPillowArtOffset.x, y: (top - shown.client.y) / r - kPillowArtOffset.y };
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
// open field between the beloved and the player. Returns the power the thumb then stands
// for, read from where the device shows it.
async function setPower(page, device, { view, shown }) {
    const bottom = thumbTop(view, shown);
    await drag(page, device, dragStart(view, shown, device, bottom + 6), dragStart(view, shown, device, -40));
    const { view: atTop, shown: topShown, top } = await thumbAtRest(page);
    assert.ok(bottom - top > 100, `the drag moved the thumb up (from ${bottom.toFixed(1)} to ${top.toFixed(1)})`);
    const middle = top + (bottom - top) * 0.75;
    await drag(page, device, dragStart(atTop, topShown, device, top + 6), dragStart(atTop, topShown, device, middle + 6));
    const set = await thumbAtRest(page);
    const value = Math.round((1000 * (set.top - top)) / (bottom - top));
    assert.ok(value > 600 && value < 850, `the thumb dragged most of the way back (value ${value})`);
    return { power: 1000 - value, view: set.view, shown: set.shown };
}

// The thumb where the drag left it: the browser may hand the last moves of a
// drag to the page after the drag's call is done, and the game repaints the
// bar on its next pass, so the thumb is read once two screenshots agree.
async function thumbAtRest(page) {
    let before = null;
    for (let look = 0; look < 100; ++look) {
        const { view, shown } = await waitForWindow(page, kPlayClient, 'the play window');
        const top = thumbTop(view, shown);
        if (before !== null && Math.abs(top - before) < 0.5)
            return { view, shown, top };
        before = top;
    }
    throw new Error('the thumb did not come to rest');
}

// The pillow's positions from the throw until it is back at rest (or the
// game ends), turning the device after the first few. The page takes a
// moment to lay itself out anew and Qt to place its window again.
async function followFlight(page, device) {
    const samples = [];
    let turned = false;
    let view, shown, afterTurn = null;
    let still = 0;
    for (let look = 0; look < 400; ++look) {
        ({ view, shown } = await waitForWindow(page, kPlayClient, 'the play window during the flight', 20000));
        // The first look once the page and Qt have settled after the turn.
        if (turned && !afterTurn && standsCentred(view, shown))
            afterTurn = { view, shown };
        const at = pillowAt(view, shown);
        const atRest = at && Math.abs(at.x - kReadyX * kPixelsPerUnit.x) < 3 && Math.abs(at.y - kThrowY * kPixelsPerUnit.y) < 3;
        // Only while it flies on: meeting the opponent's pillow in mid-air,
        // it drops straight down instead.
        const last = samples.at(-1);
        if (at && !atRest && (!last || at.x < last.x - 0.5)) {
            samples.push(at);
            still = 0;
        } else if (++still > 15) {
            break; // the game has ended: the pillow stays where it was
        }
        if (atRest && samples.length > 0)
            break;
        if (samples.length >= 3 && !turned && device.turned) {
            await page.setViewport(device.turned);
            turned = true;
        }
    }
    return { samples, view, shown, turned, afterTurn: afterTurn ?? { view, shown } };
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

before(async () => {
    assert.ok(folder, 'QUILLABY_WEB_PAGE names the page\'s folder');
    browser = await launch();
});

after(async () => {
    await browser?.close();
});

// Every check on one device, in the browser that browserOf() gives.
function playedOn(device, browserOf) {
    let game, play, flight;

    before(async () => {
        game = await openGame(browserOf(), folder, { viewport: device.viewport });
    });

    after(async () => {
        await game?.page.close();
        game?.server.close();
    });

    test('the title whole and centred, as large as fits, as sharp as that allows', async () => {
        await game.page.goto(game.url);
        const { view, shown } = await waitForWindow(game.page, kTitleClient, 'the title');
        assertWholeAndCentred(view, shown, 'the title');
        const { width, height } = device.viewport;
        if (device.viewport.isMobile) {
            // The play window's frame (600 x 270) fills most of the
            // viewport one way or the other.
            const filled = Math.max((600 * view.zoom) / width, (270 * view.zoom) / height);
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
        await tap(game.page, device, pagePoint(view, shown, { x: kTitleClient.width / 2, y: kTitleClient.height / 2 }));
        play = await waitForWindow(game.page, kPlayClient, 'the play window');
        assertWholeAndCentred(play.view, play.shown, 'the play window');
        const client = cropped(play.view.picture, { ...play.shown.client, width: kPlayClient.width * play.view.ratio, height: 200 * play.view.ratio });
        assert.ok(client.count(kRivalPink) > 0, 'the rival in pink, walking in');
    });

    test('a drag sets the power, a tap throws, the pillow flies as that power throws, the device turned meanwhile; no garbage on the field', async () => {
        const set = await setPower(game.page, device, play);
        await tap(game.page, device, pagePoint(set.view, set.shown, kThrowButton));
        flight = await followFlight(game.page, device);
        const { samples } = flight;
        assert.ok(samples.length >= 4, `the pillow seen in flight (${samples.length} times)`);
        const across = Math.max(...samples.map((s) => s.x)) - Math.min(...samples.map((s) => s.x));
        assert.ok(across > 40, `the pillow seen over ${across.toFixed(0)} pixels of its flight`);
        const off = offTheArc(samples, set.power);
        console.log(`  power ${set.power}: ${samples.length} positions seen, ${off.toFixed(1)} field units off the arc (median)`);
        assert.ok(off <= 4, `the flight on the arc of power ${set.power} (${off.toFixed(1)} units off)`);
        for (const power of [set.power * 0.75, set.power * 1.3])
            assert.ok(offTheArc(samples, power) > off, `a power of ${power.toFixed(0)} fits the flight worse`);
        // Just after the turn, above where any pillow flies, nothing but
        // white: a backing store made anew and not cleared would show there.
        const { view, shown } = flight.afterTurn;
        assertWholeAndCentred(view, shown, 'the play window');
        const { stray, first } = strayOnField(view, shown, 2, 50);
        assert.equal(stray, 0, `no garbage on the field (${stray} device pixels not white, the first at ${first})`);
    });

    test('no trail of the pillows on the field after the flight', (t) => {
        assert.ok(flight, 'a flight seen');
        // A busy machine may see the game end (its banner) before the
        // pillow is back at rest; the field then holds the banner.
        const client = cropped(flight.view.picture, { ...flight.shown.client, width: 300 * flight.view.ratio, height: 170 * flight.view.ratio });
        const red = client.count([255, 0, 0]) + client.count([200, 20, 0]);
        if (red > 200) {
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
const kFirefox = '/usr/bin/firefox-esr';
const kFirefoxDevice = {
    name: 'a window touched with a finger',
    viewport: { width: 700, height: 420, deviceScaleFactor: 1, hasTouch: true },
    turned: { width: 760, height: 460, deviceScaleFactor: 1, hasTouch: true },
};

// Xvfb on a free display; resolves to the process and its display name.
function startXvfb() {
    return new Promise((resolve, reject) => {
        const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x800x24', '-nolisten', 'tcp'],
            { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
        let number = '';
        xvfb.stdio[3].on('data', (data) => {
            number += data;
            if (number.includes('\n'))
                resolve({ xvfb, display: `:${number.trim()}` });
        });
        xvfb.on('error', reject);
        xvfb.on('exit', (code) => reject(new Error(`Xvfb ended (${code})`)));
    });
}

describe('in headed Firefox, by touch', { skip: !existsSync(kFirefox) && `${kFirefox} is not installed` }, () => {
    let x, firefox;
    before(async () => {
        x = await startXvfb();
        firefox = await puppeteer.launch({
            browser: 'firefox', executablePath: kFirefox, headless: false,
            env: { ...process.env, DISPLAY: x.display },
        });
    });
    after(async () => {
        await firefox?.close();
        x?.xvfb.kill();
    });
    playedOn(kFirefoxDevice, () => firefox);
});
