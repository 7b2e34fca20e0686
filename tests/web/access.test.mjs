// The page as players meet it who play with the keyboard alone or listen to
// a screen reader, in one browser engine (QUILLABY_WEB_ENGINE, chromium by
// default): a whole game from the title to "Start again" with keys only,
// and what the live region says on the way. In chromium also what its
// accessibility tree holds, axe-core's audit of the page in each of its
// states on a desktop and on a phone, full screen on a phone held either
// way, and a page zoomed by a pinch. Every check reads what the page or the
// canvas shows; none waits on the game's clock.
//
//   QUILLABY_WEB_PAGE=FOLDER [QUILLABY_WEB_ENGINE=ENGINE] node --test tests/web/access.test.mjs
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { before } from 'node:test';

import {
    engineName, frameOn, guardTestFile, launch, offCentre, openGame, poll, shoot, startEngine, tabOf, test,
} from './screen.mjs';

const folder = process.env.QUILLABY_WEB_PAGE;
const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
// The web's own rules (WCAG 2.2, A and AA) and axe's best practices, which
// hold the landmarks and the heading.
const kAxeTags = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa', 'best-practice'];

const kDesktop = { width: 1000, height: 640 };
const kRivalPink = [248, 0, 128];
const kPhones = {
    sideways: { width: 844, height: 390, deviceScaleFactor: 3, isMobile: true, hasTouch: true, isLandscape: true },
    upright: { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true },
};

// What the live region says, in the order a listener hears it.
const kSaid = {
    title: 'タイトル画面です。クリックするか、Enter キーかスペースキーを押すとゲームが始まります。'
        + ' The title: click it, or press Enter or Space, to start a game.',
    game: 'ゲームが始まりました。 A game has started.',
    thrown: (power, left) => `強さ ${power} で投げました。残りは ${left} 点です。 Thrown at power ${power}; ${left} points left.`,
    notThrown: (power) => `強さ ${power} では投げられません。強さを 10 以上にしてください。`
        + ` Power ${power} is too little to throw: set 10 or more.`,
    rivalOut: 'ライバルに当たりました。ライバルは倒れました。 The rival is hit and knocked out.',
    opponentThrew: '相手が枕を投げました。 The opponent has thrown a pillow.',
    // The rival knocked out by the throw, the opponent's pillow ends it.
    over: 'ゲーム終了: ゐてて。 Game Over. The game is over: ゐてて。 Game Over.',
    ended: 'ゲームは終わりました。 The game has ended.',
};

// What screen readers hear of the play window's controls on the desktop
// (ui/play_window.cpp), which the page's own elements say too.
const kPowerBar = {
    role: 'slider',
    name: '投げる強さ',
    description: '上へ動かすほど強く遠くへ投げます。上下の矢印キーで10ずつ、Page Up と Page Down で100ずつ動きます。',
};
const kThrowButton = {
    role: 'button',
    name: '枕を投げる',
    description: 'バーで決めた強さで枕を投げます。スペースキーでも投げられます。一投ごとに10点かかります。',
};

const cleanUps = guardTestFile();
const chromiumOnly = engineName === 'chromium' ? false : 'chromium only: its accessibility tree, axe-core, full screen and pinch';

// The page's own word on itself: which window the game shows, which panel
// the page shows, who has the keys and what the live region says.
function pageState() {
    const active = document.activeElement;
    return {
        game: document.body.dataset.game ?? null,
        state: document.body.dataset.state ?? null,
        focus: active?.id || active?.tagName.toLowerCase() || null,
        hint: document.body.classList.contains('keys-in-game'),
        news: document.getElementById('news').textContent,
    };
}

async function waitForState(page, what, check) {
    return poll(what, async () => {
        const state = await page.evaluate(pageState).catch(() => null);
        return state && check(state) ? state : null;
    });
}

// Run in the page: from now on every message the live region is given is
// kept in `window.heard`, in order, however soon the next one follows.
function listenToNews() {
    const news = document.getElementById('news');
    window.heard = [news.textContent];
    new MutationObserver((changes) => {
        for (const change of changes)
            change.addedNodes.forEach((node) => window.heard.push(node.textContent));
    }).observe(news, { childList: true });
}

test('the keys alone play from the title to the end and start again, and the live region tells each step', async () => {
    const engine = await startEngine();
    cleanUps.add(engineName, () => engine.close());
    const { page, url } = await openGame(engine, folder, { cleanUps });
    await page.goto(url);

    let state = await waitForState(page, 'the title', (s) => s.game === 'title');
    await page.evaluate(listenToNews);
    assert.equal(state.focus, 'game', 'the game\'s screen has the keys once the game has loaded');
    assert.ok(state.hint, 'the line under the game names the key that leaves it');

    await page.press('Enter');
    await waitForState(page, 'a game started by Enter', (s) => s.game === 'game');
    // Full power, then Tab to the throw button and Space. Thrown within 2.1 s
    // of the game's start (the rules played out for each of the rival's
    // speeds), the pillow knocks the rival out while it is still low, before
    // the opponent, 3 s from the start, lobs its own.
    for (const key of ['PageUp', 'ArrowUp', 'Home', 'Tab', 'Space'])
        await page.press(key);
    await waitForState(page, 'the game\'s end', (s) => s.game === 'over');

    await page.press('Backspace');
    await waitForState(page, 'the title after Backspace closed the play window', (s) => s.game === 'title');

    await page.press('Escape');
    state = await waitForState(page, 'the keys back on the page', (s) => s.focus !== 'game');
    assert.equal(state.focus, 'summary', 'Esc hands the keys to the how-to-play');
    assert.ok(!state.hint, 'the hint is gone with the keys');
    // Back to the game's screen against the page's order.
    for (let presses = 0; (await page.evaluate(pageState)).focus !== 'game'; ++presses) {
        assert.ok(presses < 4, 'Shift+Tab reaches the game\'s screen');
        await page.press('Shift+Tab');
    }

    await page.press('Backspace');
    state = await waitForState(page, 'the ended page after Backspace closed the title', (s) => s.state === 'ended');
    assert.equal(state.focus, 'BUTTON'.toLowerCase(), '"Start again" has the keys');
    assert.deepEqual(await page.evaluate(() => window.heard), [
        kSaid.title, kSaid.game, kSaid.thrown(1000, 110), kSaid.rivalOut, kSaid.opponentThrew, kSaid.over,
        kSaid.title, kSaid.ended,
    ]);
    await page.press('Enter');
    await waitForState(page, 'the title of the page started again', (s) => s.game === 'title' && s.state === 'game');
});

// --- chromium: what a screen reader reads, the auditors, full screen -------------

let browser;
before(async () => {
    if (!chromiumOnly) {
        browser = await launch();
        cleanUps.add('chromium', () => browser.close());
    }
}, { timeout: 60000 });

async function openIn(viewport) {
    const game = await openGame(browser, folder, { viewport, cleanUps });
    await game.page.goto(game.url);
    await waitForState(game.page, 'the title', (s) => s.game === 'title');
    return game.page;
}

function findNode(node, check) {
    if (check(node))
        return node;
    for (const child of node.children ?? []) {
        const found = findNode(child, check);
        if (found)
            return found;
    }
    return null;
}

test('chromium\'s accessibility tree names the game\'s screen and holds the news', { skip: chromiumOnly }, async () => {
    const page = await openIn(kDesktop);
    const tree = await page.accessibility.snapshot({ interestingOnly: false });
    assert.ok(findNode(tree, (n) => n.role === 'main'), 'one main landmark');
    assert.ok(findNode(tree, (n) => n.role === 'heading' && n.level === 1 && n.name === 'Quillaby'), 'the game\'s name as the heading');
    const screen = findNode(tree, (n) => n.role === 'application');
    assert.ok(screen, 'the canvas is an application');
    assert.match(screen.name, /Quillaby ゲーム画面 The game's screen/);
    assert.match(screen.description ?? '', /Enter キーかスペースキーでゲームが始まります。.*Esc goes back to the page\./s);
    const news = findNode(tree, (n) => n.role === 'status');
    assert.ok(news, 'the live region');
    assert.ok(findNode(news, (n) => n.name?.includes(kSaid.title)), `the live region says the title: ${JSON.stringify(news)}`);
});

// The play window's controls as chromium's accessibility tree holds them
// (the DevTools protocol's whole tree: puppeteer's snapshot leaves out the
// active descendant), each by its role and name with its description and
// value, and the one the browser reports as focused: the game's screen, which
// has the keys, points at it as its active descendant.
async function gameControls(page) {
    const devtools = await page.target().createCDPSession();
    try {
        const { nodes } = await devtools.send('Accessibility.getFullAXTree');
        const property = (node, name) => node.properties?.find((p) => p.name === name)?.value;
        const control = (node) => node && {
            role: node.role?.value, name: node.name?.value, description: node.description?.value,
            ...(node.value ? { value: node.value.value } : {}),
        };
        const shown = nodes.filter((n) => !n.ignored);
        const screen = shown.find((n) => n.role?.value === 'application');
        const active = property(screen, 'activedescendant')?.relatedNodes?.[0]?.backendDOMNodeId;
        return {
            bar: control(shown.find((n) => n.role?.value === 'slider')),
            button: control(shown.find((n) => n.role?.value === 'button' && n.name?.value === kThrowButton.name)),
            focused: control(active === undefined ? undefined : shown.find((n) => n.backendDOMNodeId === active)) ?? null,
            screenFocused: property(screen, 'focused')?.value === true,
        };
    } finally {
        await devtools.detach();
    }
}

async function waitForControls(page, what, check) {
    let last;
    try {
        return await poll(what, async () => {
            last = await gameControls(page);
            return check(last) ? last : null;
        }, 30000);
    } catch (error) {
        error.message += `: last seen ${JSON.stringify(last)}`;
        throw error;
    }
}

test('chromium\'s tree holds the play window\'s power bar and throw button while a game is up, focused as in the game', { skip: chromiumOnly }, async () => {
    const page = await openIn(kDesktop);
    const none = { bar: undefined, button: undefined, focused: null, screenFocused: true };
    assert.deepEqual(await gameControls(page), none, 'no control of the game at the title');

    await page.keyboard.press('Enter');
    await waitForState(page, 'a game', (s) => s.game === 'game');
    const bar = (value) => ({ ...kPowerBar, value });
    let seen = await waitForControls(page, 'the power bar focused', (c) => c.focused?.role === 'slider');
    assert.deepEqual(seen, { bar: bar(0), button: kThrowButton, focused: bar(0), screenFocused: true });
    // Never laid out: nothing shows, nothing takes a pointer.
    assert.deepEqual(await page.evaluate(() => ['power-bar', 'throw-button'].map((id) => document.getElementById(id).getClientRects().length)), [0, 0]);

    // Tab there and back as in the game, a press with no power between.
    await page.keyboard.press('Tab');
    await waitForControls(page, 'the throw button focused after Tab', (c) => c.focused?.name === kThrowButton.name);
    await page.keyboard.press('Space');
    await waitForState(page, 'the press with no power said', (s) => s.news === kSaid.notThrown(0));
    await page.keyboard.press('Tab');
    await waitForControls(page, 'the power bar focused after Tab again', (c) => c.focused?.name === kPowerBar.name);

    for (const [key, power] of [['PageUp', 100], ['ArrowUp', 110]]) {
        await page.keyboard.press(key);
        seen = await waitForControls(page, `the power after ${key}`, (c) => c.focused?.value === power);
        assert.deepEqual(seen.bar, bar(power), `the bar after ${key}`);
    }

    await page.keyboard.press('Backspace');
    await waitForState(page, 'the title after Backspace', (s) => s.game === 'title');
    assert.deepEqual(await gameControls(page), none, 'no control of the game at the title again');
});

// Runs axe-core on the page as it is now.
async function audit(page) {
    await page.evaluate(axeSource);
    const result = await page.evaluate((tags) => window.axe.run(document, { runOnly: { type: 'tag', values: tags } }), kAxeTags);
    return result.violations.map((v) => `${v.impact} ${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
}

async function pressButton(page, selector) {
    await page.focus(selector);
    await page.keyboard.press('Enter');
}

for (const [name, viewport] of [['a desktop', kDesktop], ['a phone', kPhones.upright]]) {
    test(`axe-core finds nothing on ${name}: the title, the how-to-play open, full screen, a game, the ended page`, { skip: chromiumOnly }, async () => {
        const page = await openIn(viewport);
        const found = {};
        found.title = await audit(page);
        await page.evaluate(() => { document.getElementById('how').open = true; });
        found['how to play'] = await audit(page);
        await pressButton(page, '#full');
        await page.waitForFunction(() => document.fullscreenElement?.id === 'page', { timeout: 30000 });
        found['full screen'] = await audit(page);
        await page.evaluate(() => document.exitFullscreen());
        await page.waitForFunction(() => !document.fullscreenElement, { timeout: 30000 });
        await page.focus('canvas');
        await page.keyboard.press('Enter');
        await waitForState(page, 'a game', (s) => s.game === 'game');
        found['a game'] = await audit(page);
        await page.keyboard.press('Backspace');
        await waitForState(page, 'the title', (s) => s.game === 'title');
        await page.keyboard.press('Backspace');
        await waitForState(page, 'the ended page', (s) => s.state === 'ended');
        found.ended = await audit(page);
        assert.deepEqual(found, { title: [], 'how to play': [], 'full screen': [], 'a game': [], ended: [] });
    });
}

// The play window's frame on the canvas: how far it is off centre, in CSS
// pixels, and how much of the canvas it fills across and down. The canvas's
// outermost pixels are left out: after a change of zoom its last row of
// device pixels may show the page behind it.
async function playWindowOnCanvas(page) {
    const box = await tabOf(page).canvasBox();
    const picture = await shoot(page, { x: 1, y: 1, width: box.width - 2, height: box.height - 2 });
    const frame = frameOn(picture);
    assert.ok(frame, 'a window on the canvas');
    const { across, down } = offCentre(frame, picture);
    return {
        offCentre: Math.max(across, down) / picture.ratio,
        fills: Math.max(frame.width / picture.width, frame.height / picture.height),
        // The rival's shirt: the window drawn, not only its frame.
        drawn: picture.count(kRivalPink) > 0,
    };
}

// Waits for the play window to be centred and, if `fills` is given, to fill
// that much of the canvas one way; what it last saw when it was not.
async function waitForPlayWindow(page, what, fills = 0) {
    let last;
    try {
        return await poll(what, async () => {
            last = await playWindowOnCanvas(page);
            return last.offCentre <= 2 && last.fills >= fills && last.drawn ? last : null;
        }, 30000);
    } catch (error) {
        error.message += `: last seen ${JSON.stringify(last)}`;
        throw error;
    }
}

const boxOf = (selector) => {
    const { x, y, width, height } = document.querySelector(selector).getBoundingClientRect();
    return { x, y, width, height };
};

for (const [name, viewport] of Object.entries(kPhones)) {
    test(`full screen on a phone held ${name}: the game whole, centred and as large as fits, then the page as it was`, { skip: chromiumOnly }, async () => {
        const page = await openIn(viewport);
        await page.focus('canvas');
        await page.keyboard.press('Enter');
        await waitForState(page, 'a game', (s) => s.game === 'game');
        const before = await page.evaluate(boxOf, '#screen');

        const button = await page.$('#full');
        const box = await button.boundingBox();
        await page.touchscreen.tap(box.x + box.width / 2, box.y + box.height / 2);
        await page.waitForFunction(() => document.fullscreenElement?.id === 'page', { timeout: 30000 });
        await waitForPlayWindow(page, 'the play window zoomed to fill the screen', 0.9);
        const screen = await page.evaluate(boxOf, '#screen');
        const view = await page.evaluate(() => ({ width: innerWidth, height: innerHeight }));
        assert.ok(screen.x >= 0 && screen.y >= 0 && screen.x + screen.width <= view.width && screen.y + screen.height <= view.height,
            `the game's screen ${JSON.stringify(screen)} inside the full screen ${JSON.stringify(view)}`);

        await page.touchscreen.tap(...await page.evaluate(() => {
            const { x, y, width, height } = document.getElementById('full').getBoundingClientRect();
            return [x + width / 2, y + height / 2];
        }));
        await page.waitForFunction(() => !document.fullscreenElement, { timeout: 30000 });
        await poll('the page as it was', async () => {
            const now = await page.evaluate(boxOf, '#screen');
            return JSON.stringify(now) === JSON.stringify(before);
        });
        await waitForPlayWindow(page, 'the play window at its own size again, centred');
        assert.equal((await page.evaluate(pageState)).game, 'game', 'the game went on throughout');
    });
}

test('a phone\'s page zoomed to 200 % by a pinch still plays: a tap on the title starts a game', { skip: chromiumOnly }, async () => {
    const page = await openIn(kPhones.sideways);
    const devtools = await page.target().createCDPSession();
    cleanUps.add('the DevTools session', () => devtools.detach());
    await devtools.send('Emulation.setPageScaleFactor', { pageScaleFactor: 2 });
    await page.waitForFunction(() => window.visualViewport.scale > 1.9, { timeout: 30000 });
    // A point of the title picture that the zoomed view shows: its top left
    // quarter, in the view's own pixels.
    const point = await page.evaluate(() => {
        const canvas = document.querySelector('canvas').getBoundingClientRect();
        const view = window.visualViewport;
        const [x, y] = [canvas.x + canvas.width * 0.4, canvas.y + canvas.height * 0.4];
        return [(x - view.offsetLeft), (y - view.offsetTop), x < view.offsetLeft + view.width && y < view.offsetTop + view.height];
    });
    assert.ok(point[2], 'the zoomed view shows the point');
    await page.touchscreen.tap(point[0], point[1]);
    await waitForState(page, 'a game started by the tap', (s) => s.game === 'game');
});
