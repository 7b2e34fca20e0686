// What the end-to-end test and the measurements share: Debian's chromium
// driven headless through the DevTools protocol, the page served on the
// loopback address, and what the game's canvas shows, read from screenshots.
import { readFileSync } from 'node:fs';
import { inflateSync } from 'node:zlib';
import puppeteer from 'puppeteer-core';

import { serve } from './serve.mjs';

export const chromium = process.env.QUILLABY_CHROMIUM || '/usr/bin/chromium';

// Qt paints its screen, the canvas, this grey where no window is.
export const kScreenGrey = [51, 51, 51];

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Chromium with a fresh profile of its own (puppeteer makes a temporary one),
// rendering WebGL in software as on a machine without a GPU; the sandbox
// cannot start as root.
export async function launch() {
    return puppeteer.launch({
        executablePath: chromium,
        headless: true,
        args: ['--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader'],
    });
}

// Serves FOLDER and opens a page on it that records its console and errors.
export async function openGame(browser, folder, { viewport = { width: 800, height: 500 }, beforeLoad } = {}) {
    const { server, url } = await serve(folder);
    const page = await browser.newPage();
    await page.setViewport(viewport);
    const messages = [];
    page.on('console', (message) => messages.push(`${message.type()}: ${message.text()}`));
    page.on('pageerror', (error) => messages.push(`page error: ${error.message}`));
    if (beforeLoad)
        await page.evaluateOnNewDocument(beforeLoad);
    return { server, url, page, messages };
}

// --- pictures --------------------------------------------------------------------

// An RGB picture: width, height and get(x, y) as [r, g, b].
class Picture {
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

// Decodes a non-interlaced PNG of 8-bit RGB or RGBA (what chromium's
// screenshots are) or of palette indices (the game's art).
export function decodePng(bytes) {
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
    const lines = Buffer.alloc(stride * height);
    for (let y = 0; y < height; ++y) {
        const filter = raw[y * (stride + 1)];
        const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
        for (let i = 0; i < stride; ++i) {
            const a = i >= step ? lines[y * stride + i - step] : 0;
            const b = y > 0 ? lines[(y - 1) * stride + i] : 0;
            const c = i >= step && y > 0 ? lines[(y - 1) * stride + i - step] : 0;
            const add = [0, a, b, (a + b) >> 1, paeth(a, b, c)][filter];
            lines[y * stride + i] = (line[i] + add) & 0xff;
        }
    }
    const rgb = Buffer.alloc(width * height * 3);
    for (let y = 0; y < height; ++y) {
        for (let x = 0; x < width; ++x) {
            const out = (y * width + x) * 3;
            if (type === 3) {
                const bit = x * depth;
                const index = (lines[y * stride + (bit >> 3)] >> (8 - depth - (bit & 7))) & ((1 << depth) - 1);
                palette.copy(rgb, out, index * 3, index * 3 + 3);
            } else {
                lines.copy(rgb, out, y * stride + x * channels, y * stride + x * channels + 3);
            }
        }
    }
    return new Picture(width, height, rgb);
}

export const readPng = (file) => decodePng(readFileSync(file));

// --- the canvas -------------------------------------------------------------------

export async function canvasBox(page) {
    return (await page.$('canvas')).boundingBox();
}

// What the canvas shows now (or the part of it given, in canvas pixels).
export async function shoot(page, area) {
    const box = await canvasBox(page);
    const clip = area
        ? { x: box.x + area.x, y: box.y + area.y, width: area.width, height: area.height }
        : box;
    return decodePng(Buffer.from(await page.screenshot({ clip, type: 'png' })));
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
// (the client area may show less than the whole picture: width, height).
export function findArt(picture, frame, art, width = art.width, height = art.height) {
    let best = { x: 0, y: 0, share: -1 };
    for (let dy = 0; dy + height <= frame.height && dy <= 40; ++dy) {
        for (let dx = 0; dx + width <= frame.width && dx <= 12; ++dx) {
            let equal = 0, compared = 0;
            for (let y = 0; y < height; y += 3) {
                for (let x = 0; x < width; x += 3) {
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
    const found = findArt(picture, frame, art, width, height);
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
// `pixels` px, in `colour` on white: the picture of a canvas of the size given.
// The font is loaded from a page of the same site, `pageUrl`.
export async function drawnByBrowser(browser, pageUrl, fontUrl, text, pixels, colour, size) {
    const page = await browser.newPage();
    try {
        await page.goto(pageUrl);
        const png = await page.evaluate(async (url, text, pixels, colour, size) => {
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
    } finally {
        await page.close();
    }
}

// Clicks (or taps) at a point of the canvas.
export async function clickAt(page, point, { touch = false } = {}) {
    const box = await canvasBox(page);
    const [x, y] = [box.x + point.x, box.y + point.y];
    if (touch)
        await page.touchscreen.tap(x, y);
    else
        await page.mouse.click(x, y);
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
