// Writes web/warm-start.txt: the functions of the game's module that a first
// visit calls, in the order chromium first compiles them on the page's
// thread, from the page's open to the title on the screen. The page's worker
// compiles them ahead in that order (web/warm-start.mjs adds the function it
// calls them through).
//
//   node bench/warm-start-list.mjs FOLDER SYMBOLS [OUT]
//
// FOLDER is an unpacked web release, SYMBOLS the symbol map its link wrote
// (build-web/quillaby.js.symbols), OUT the list (default web/warm-start.txt).
// The visit is made on a copy of FOLDER whose module hides its function for
// the worker, so that the page's thread compiles the whole start itself.
import { cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { CleanUps, launch, poll } from '../tests/web/screen.mjs';
import { serve } from '../tests/web/serve.mjs';
import { kExportName, symbolMap } from '../web/warm-start.mjs';

const [folder, symbolsFile, out = new URL('../web/warm-start.txt', import.meta.url).pathname] = process.argv.slice(2);
if (!symbolsFile) {
    console.error('usage: node bench/warm-start-list.mjs FOLDER SYMBOLS [OUT]');
    process.exit(2);
}

// Runs in the page before its own scripts: the time the title is first put
// on the game's canvas after the game's news of it.
function noteTitle() {
    let news = false;
    window.addEventListener('quillaby-news', ({ detail: { what } }) => { news ||= what === 'title'; });
    const put = CanvasRenderingContext2D.prototype.putImageData;
    CanvasRenderingContext2D.prototype.putImageData = function (...args) {
        if (news && this.canvas.id === 'game')
            window.quillabyTitleShown ??= performance.now();
        return put.apply(this, args);
    };
}

const cleanUps = new CleanUps();
try {
    const copy = mkdtempSync(path.join(tmpdir(), 'quillaby-warm-'));
    cleanUps.add('the copy of the page', () => rmSync(copy, { recursive: true, force: true }));
    cpSync(folder, copy, { recursive: true });
    const module = path.join(copy, 'quillaby.wasm');
    const bytes = readFileSync(module);
    const at = bytes.indexOf(kExportName);
    if (at < 0)
        throw new Error(`${folder}/quillaby.wasm has no ${kExportName}`);
    bytes[at + kExportName.length - 1] ^= 0x20;
    writeFileSync(module, bytes);

    const served = await serve(copy, { asHost: true });
    cleanUps.add('the server', () => served.stop());
    const browser = await launch({ withoutGpu: true });
    cleanUps.add('chromium', () => browser.close());
    const page = await browser.newPage();
    await page.setViewport({ width: 800, height: 500 });
    await page.evaluateOnNewDocument(noteTitle);
    const trace = path.join(copy, 'trace.json');
    await page.tracing.start({ path: trace, categories: ['v8.wasm', 'devtools.timeline', 'blink.user_timing', 'loading'] });
    await page.goto(served.url, { waitUntil: 'domcontentloaded' });
    const shown = await poll('the title', () => page.evaluate(() => window.quillabyTitleShown), 60000);
    await page.tracing.stop();

    const events = JSON.parse(readFileSync(trace, 'utf8')).traceEvents;
    const threads = new Map(events.filter((e) => e.name === 'thread_name').map((e) => [`${e.pid}:${e.tid}`, e.args.name]));
    const navigation = events.find((e) => e.name === 'navigationStart' && e.args.data?.documentLoaderURL === served.url);
    const end = navigation.ts + shown * 1000;
    const compiled = events
        .filter((e) => e.name === 'wasm.CompileLazy' && threads.get(`${e.pid}:${e.tid}`) === 'CrRendererMain')
        .sort((a, b) => a.ts - b.ts);
    const names = symbolMap(readFileSync(symbolsFile, 'utf8'));
    const order = [];
    const seen = new Set();
    for (const event of compiled) {
        if (event.ts > end)
            break;
        const index = event.args.func_index;
        if (!seen.has(index) && names.has(index)) {
            seen.add(index);
            order.push(names.get(index));
        }
    }
    writeFileSync(out, `# The game's functions in the order a first visit's start first calls them in chromium,
# up to the title on the screen: written by bench/warm-start-list.mjs, read by web/warm-start.mjs.
${order.join('\n')}\n`);
    console.log(`${out}: ${order.length} functions`);
} finally {
    await cleanUps.run();
}
