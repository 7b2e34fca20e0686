// A slow phone's first visit: from navigation to the title on the screen,
// with chromium's CPU slowed down by DevTools' throttling, nothing cached,
// each page served as a static host serves it (tests/web/serve.mjs with
// asHost). The title is on the screen at the end of the first animation
// frame that puts pixels on the game's canvas after the game's news that
// the title window is shown (the `quillaby-news` event, sent as the window
// is shown and before it is drawn); the news itself is timed too.
//
//   node bench/slow-title.mjs FOLDER[,FOLDER...] [RUNS] [RATE]
//
// FOLDER is an unpacked web release (several, comma-separated, are measured
// in turns: two builds, say); RUNS (default 6) the visits to each in each of
// two browsers: one started for the visit, and one already running, in a
// fresh context of its own; RATE (default 6) how many times slower the CPU
// is. Prints each visit and the medians. Exits 0 whatever the figures are.
import { CleanUps, launch, poll } from '../tests/web/screen.mjs';
import { serve } from '../tests/web/serve.mjs';

const [foldersArgument, runsArgument, rateArgument] = process.argv.slice(2);
if (!foldersArgument) {
    console.error('usage: node bench/slow-title.mjs FOLDER[,FOLDER...] [RUNS] [RATE]');
    process.exit(2);
}
const folders = foldersArgument.split(',');
const runs = Number(runsArgument || 6);
const rate = Number(rateArgument || 6);

// Runs in the page before its own scripts.
function noteTitle() {
    const times = {};
    window.quillabyTitle = times;
    window.addEventListener('quillaby-news', ({ detail: { what } }) => {
        if (what === 'title' && times.news === undefined)
            times.news = performance.now();
    });
    let drew = false;
    const put = CanvasRenderingContext2D.prototype.putImageData;
    CanvasRenderingContext2D.prototype.putImageData = function (...args) {
        drew ||= times.news !== undefined && this.canvas.id === 'game';
        return put.apply(this, args);
    };
    const request = window.requestAnimationFrame.bind(window);
    window.requestAnimationFrame = (callback) => request((time) => {
        callback(time);
        if (drew && times.shown === undefined)
            times.shown = performance.now();
    });
}

// One visit in `tabs` (a browser or a context), which is closed after it:
// ms from navigation to the title's news and to the title on the screen.
async function visit(tabs, url) {
    const page = await tabs.newPage();
    try {
        await page.setViewport({ width: 800, height: 500 });
        const session = await page.createCDPSession();
        await session.send('Emulation.setCPUThrottlingRate', { rate });
        await page.evaluateOnNewDocument(noteTitle);
        await page.goto(url, { waitUntil: 'domcontentloaded' });
        return await poll('the title', () => page.evaluate(() => window.quillabyTitle.shown && window.quillabyTitle), 120000);
    } finally {
        await tabs.close();
    }
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const cleanUps = new CleanUps();
try {
    const urls = [];
    for (const folder of folders) {
        const served = await serve(folder, { asHost: true });
        cleanUps.add(`the server of ${folder}`, () => served.stop());
        urls.push(served.url);
    }
    const running = await launch();
    cleanUps.add('the running browser', () => running.close());
    const times = folders.map(() => ({ started: [], running: [], news: [] }));
    for (let run = 0; run < runs; ++run) {
        for (const [i, url] of urls.entries()) {
            const first = await visit(await launch(), url);
            const again = await visit(await running.createBrowserContext(), url);
            times[i].started.push(first.shown);
            times[i].running.push(again.shown);
            times[i].news.push(first.news, again.news);
            console.log(`run ${run + 1}, ${folders[i]}: ${first.shown.toFixed(0)} ms started for the visit`
                + ` (news ${first.news.toFixed(0)}), ${again.shown.toFixed(0)} ms already running (news ${again.news.toFixed(0)})`);
        }
    }
    console.log(`\nnavigation to the title at ${rate}x CPU throttling, median (least to most) of ${runs}:`);
    for (const [i, folder] of folders.entries()) {
        const shown = (values) => `${median(values).toFixed(0)} ms (${Math.min(...values).toFixed(0)}–${Math.max(...values).toFixed(0)})`;
        console.log(`  ${folder}: started for the visit ${shown(times[i].started)}, already running ${shown(times[i].running)};`
            + ` the title's news, both kinds, ${shown(times[i].news)}`);
    }
} finally {
    await cleanUps.run();
}
