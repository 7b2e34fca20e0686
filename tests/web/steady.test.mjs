// The page holds still: nothing on it moves from the moment it is opened
// to the title, nor through a game after it, on a phone upright and
// sideways, a tablet and a desktop window, in chromium. A `layout-shift`
// observer, registered before any of the page's own scripts, sees every
// shift from the first paint on (the browser keeps those before it was
// registered); any one fails, whatever its size, and is named with the
// nodes it moved.
//
//   QUILLABY_WEB_PAGE=FOLDER node --test tests/web/steady.test.mjs
import assert from 'node:assert/strict';
import { before, describe } from 'node:test';

import { guardTestFile, launch, openGame, sleep, test } from './screen.mjs';

const folder = process.env.QUILLABY_WEB_PAGE;

const phone = (width, height, ratio) => ({
    width, height, deviceScaleFactor: ratio, isMobile: true, hasTouch: true, isLandscape: width > height,
});
const kDevices = [
    { name: 'a phone upright', viewport: phone(390, 844, 3) },
    { name: 'a phone sideways', viewport: phone(844, 390, 3) },
    { name: 'a tablet sideways', viewport: phone(1024, 768, 2) },
    { name: 'a desktop window', viewport: { width: 1280, height: 800, deviceScaleFactor: 1 } },
];

// Runs in the page before its own scripts: every shift, with what moved.
function watchShifts() {
    window.__shifts = [];
    new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) {
            window.__shifts.push({
                at: Math.round(entry.startTime),
                value: entry.value,
                moved: entry.sources.map(({ node, previousRect: a, currentRect: b }) => `${node?.id || node?.nodeName || '?'}`
                    + ` (${a.x},${a.y} ${a.width}x${a.height} to ${b.x},${b.y} ${b.width}x${b.height})`),
            });
        }
    }).observe({ type: 'layout-shift', buffered: true });
}

const shiftsOn = (page) => page.evaluate(() => window.__shifts);
const told = (shifts) => shifts.map(({ at, value, moved }) => `at ${at} ms, ${value.toFixed(4)}: ${moved.join(', ')}`).join('; ');

let browser;
const cleanUps = guardTestFile().add('chromium', () => browser?.close());

before(async () => {
    assert.ok(folder, 'QUILLABY_WEB_PAGE names the page\'s folder');
    browser = await launch();
}, { timeout: 120000 });

for (const device of kDevices) {
    describe(`on ${device.name}`, () => {
        test('nothing moves from opening the page to the title, nor through a game', async () => {
            const own = cleanUps.nested(`the tab on ${device.name}`);
            await own.runAfter(async () => {
                const { page, tab, url } = await openGame(browser, folder, {
                    viewport: device.viewport, beforeLoad: watchShifts, cleanUps: own,
                });
                await page.goto(url);
                await tab.waitFor(() => document.body.dataset.game === 'title');
                assert.equal(told(await shiftsOn(page)), '', 'no shift up to the title');
                await tab.press('Enter');
                await tab.waitFor(() => document.body.dataset.game === 'game');
                // A few of the game's ticks, for a shift that the play
                // window's showing or its first frames would make.
                await sleep(1500);
                assert.equal(told(await shiftsOn(page)), '', 'no shift through the game');
            });
        });
    });
}
