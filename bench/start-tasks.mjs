// Where the game's start spends the page's main thread: each task of the
// first visit, from the page's open to a second after the title's news,
// with the part of it in which chromium compiles the game's functions on
// their first call (V8 compiles a WebAssembly function only when it is
// first called, on the thread that calls it). Unthrottled, in chromium
// started as Lighthouse starts it, on a phone's screen, the page served as
// a static host serves it; Lighthouse's mobile audit counts each task four
// times as long, and what passes 50 ms as blocking time.
//
//   node bench/start-tasks.mjs FOLDER [RUNS]
//
// FOLDER is an unpacked web release; RUNS (default 3) the visits, each in a
// browser started for it. Prints each visit's tasks over 6 ms and, for each
// visit, the functions compiled on their first call and the time it took.
// Exits 0 whatever the figures are.
import { readFileSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { CleanUps, launch, poll } from '../tests/web/screen.mjs';
import { serve } from '../tests/web/serve.mjs';

const [folder, runsArgument] = process.argv.slice(2);
if (!folder) {
    console.error('usage: node bench/start-tasks.mjs FOLDER [RUNS]');
    process.exit(2);
}
const runs = Number(runsArgument || 3);
const kShownTaskMs = 6;
const kLighthouseSlowdown = 4;
const kLongTaskMs = 50;

// One visit's trace events on the page's main thread from the navigation's
// start, and its time.
async function traceVisit(url, file) {
    const browser = await launch({ withoutGpu: true });
    try {
        const page = await browser.newPage();
        await page.setViewport({ width: 412, height: 823, deviceScaleFactor: 1.75, isMobile: true, hasTouch: true });
        await page.evaluateOnNewDocument(() => window.addEventListener('quillaby-news', ({ detail: { what } }) => {
            if (what === 'title')
                window.quillabyTitleNews ??= performance.now();
        }));
        await page.tracing.start({ path: file, categories: ['disabled-by-default-devtools.timeline', 'devtools.timeline', 'blink.user_timing', 'loading', 'v8', 'v8.wasm'] });
        await page.goto(url, { waitUntil: 'domcontentloaded' });
        await poll('the title', () => page.evaluate(() => window.quillabyTitleNews), 120000);
        await new Promise((resolve) => setTimeout(resolve, 1000));
        await page.tracing.stop();
    } finally {
        await browser.close();
    }
    const events = JSON.parse(readFileSync(file, 'utf8')).traceEvents;
    const threads = new Map(events.filter((e) => e.name === 'thread_name').map((e) => [`${e.pid}:${e.tid}`, e.args.name]));
    const navigation = events.find((e) => e.name === 'navigationStart' && e.args.data?.documentLoaderURL === url);
    const main = events.filter((e) => e.ph === 'X' && e.pid === navigation.pid && e.ts >= navigation.ts
        && threads.get(`${e.pid}:${e.tid}`) === 'CrRendererMain');
    return { main, start: navigation.ts };
}

const ms = (us) => us / 1000;
const cleanUps = new CleanUps();
const folderOfTraces = mkdtempSync(path.join(tmpdir(), 'start-tasks-'));
cleanUps.add('the traces', () => rmSync(folderOfTraces, { recursive: true, force: true }));
try {
    const served = await serve(folder, { asHost: true });
    cleanUps.add('the server', () => served.stop());
    for (let run = 1; run <= runs; ++run) {
        const { main, start } = await traceVisit(served.url, path.join(folderOfTraces, `${run}.json`));
        const compiles = main.filter((e) => e.name === 'wasm.CompileLazy');
        console.log(`visit ${run}: from the page's open, the main thread's tasks over ${kShownTaskMs} ms`);
        let blocking = 0;
        // Tasks on the thread's own loop: none inside another.
        const tasks = [];
        let end = 0;
        for (const task of main.filter((e) => e.name === 'RunTask').sort((a, b) => a.ts - b.ts)) {
            if (task.ts >= end)
                tasks.push(task);
            end = Math.max(end, task.ts + task.dur);
        }
        for (const task of tasks.filter((e) => ms(e.dur) > kShownTaskMs)) {
            const compiling = compiles.filter((e) => e.ts >= task.ts && e.ts < task.ts + task.dur)
                .reduce((sum, e) => sum + e.dur, 0);
            // Named by the longest event in it, as chromium names what runs
            // (ParseHTML, TimerFire, FireAnimationFrame, v8.wasm.compileConsume, ...).
            const what = main.filter((e) => e !== task && e.ts >= task.ts && e.ts + e.dur <= task.ts + task.dur
                && !e.name.startsWith('wasm.'))
                .reduce((longest, e) => (!longest || e.dur > longest.dur ? e : longest), null)?.name ?? '';
            const cost = Math.max(0, kLighthouseSlowdown * ms(task.dur) - kLongTaskMs);
            blocking += cost;
            console.log(`  at ${ms(task.ts - start).toFixed(0).padStart(5)} ms: ${ms(task.dur).toFixed(1).padStart(5)} ms,`
                + ` compiling ${ms(compiling).toFixed(1).padStart(5)} ms; ${cost.toFixed(0).padStart(3)} ms blocking at`
                + ` ${kLighthouseSlowdown}x  ${what}`);
        }
        const compiling = compiles.reduce((sum, e) => sum + e.dur, 0);
        console.log(`  ${compiles.length} functions compiled on their first call, in ${ms(compiling).toFixed(1)} ms;`
            + ` ${blocking.toFixed(0)} ms of blocking time at ${kLighthouseSlowdown}x, from the page's open on\n`);
    }
} finally {
    await cleanUps.run();
}
