// The start compiled ahead: web/warm-start.mjs gives a module the one
// function the page's worker calls the start's functions through, each
// listed function once, the last listed first, with arguments out of memory
// and the stack pointer at 0; the module is otherwise the same. And in the
// release, chromium's page's worker compiles functions of the game's start
// in its own instance, which the page's instance then finds compiled.
//
//   QUILLABY_WEB_PAGE=FOLDER node --test tests/web/warm-start.test.mjs
import assert from 'node:assert/strict';
import { describe } from 'node:test';

import { guardTestFile, launch, openGame, test } from './screen.mjs';
import { addWarmStart, kExportName } from '../../web/warm-start.mjs';

const folder = process.env.QUILLABY_WEB_PAGE;
const cleanUps = guardTestFile();

// --- a module to add the function to ------------------------------------------

const leb = (n) => {
    const bytes = [];
    do {
        bytes.push((n & 0x7f) | (n > 0x7f ? 0x80 : 0));
        n >>>= 7;
    } while (n);
    return bytes;
};
const vector = (items) => [...leb(items.length), ...items.flat()];
const section = (id, items) => [id, ...leb(vector(items).length), ...vector(items)];
const name = (text) => [...leb(text.length), ...Buffer.from(text)];
const [i32, i64, f32, f64] = [0x7f, 0x7e, 0x7d, 0x7c];

// Two imports, `seen(id, first argument)` and `other()`, then one function
// for each signature below: it tells `seen` its own number and its first
// argument (or -1 without one), and returns nothing but zeros. The stack
// pointer is the first global, exported as `sp` for the test to read.
const kSignatures = [
    { params: [i32, i64, f32, f64], results: [] },
    { params: [], results: [i32] },
    { params: [i64], results: [i64, f64] },
    { params: [f64, i32], results: [f32] },
];
const zeroOf = { [i32]: [0x41, 0], [i64]: [0x42, 0], [f32]: [0x43, 0, 0, 0, 0], [f64]: [0x44, 0, 0, 0, 0, 0, 0, 0, 0] };
const firstArgument = (params) => {
    if (!params.length)
        return [0x41, 0x7f];
    return [0x20, 0, ...{ [i32]: [], [i64]: [0xa7], [f32]: [0xa8], [f64]: [0xaa] }[params[0]]];
};
const kImports = 2;

function testModule() {
    const types = [[0x60, 2, i32, i32, 0], [0x60, 0, 0], ...kSignatures.map(({ params, results }) => [0x60, ...vector(params.map((p) => [p])), ...vector(results.map((r) => [r]))])];
    const imports = [[...name('env'), ...name('seen'), 0, 0], [...name('env'), ...name('other'), 0, 1]];
    const functions = kSignatures.map((_, i) => [2 + i]);
    const globals = [[i32, 1, 0x41, ...leb(4096), 0x0b]];
    const exports = [[...name('sp'), 3, 0], ...kSignatures.map((_, i) => [...name(`f${i}`), 0, kImports + i])];
    const bodies = kSignatures.map(({ params, results }, i) => {
        const code = [0, 0x41, i, ...firstArgument(params), 0x10, 0, ...results.flatMap((r) => zeroOf[r]), 0x0b];
        return [...leb(code.length), ...code];
    });
    return Buffer.from([0, 0x61, 0x73, 0x6d, 1, 0, 0, 0,
        ...section(1, types), ...section(2, imports), ...section(3, functions), ...section(6, globals),
        ...section(7, exports), ...section(10, bodies)]);
}

// The symbol map as emscripten writes it: imports first, some characters
// escaped.
const kSymbols = ['0:seen', '1:other', '2:f\\28int\\29', '3:g', '4:h\\20const', '5:k'].join('\n');

function instantiate(bytes) {
    const seen = [];
    const { exports } = new WebAssembly.Instance(new WebAssembly.Module(bytes), {
        env: { seen: (id, argument) => seen.push([id, argument]), other() {} },
    });
    return { exports, seen };
}

// Every call quillabyWarm makes, by k, up to its first 0.
function callsOf(exports, seen) {
    const calls = [];
    for (let k = 0; exports[kExportName](k) === 1; ++k) {
        calls.push(seen.splice(0));
        assert.equal(exports.sp.value, 0, `the stack pointer at call ${k}`);
    }
    return calls;
}

describe('the module\'s warm-up function', () => {
    const kCases = [
        { what: 'calls each listed function once, the last first, each integer -16',
            list: 'f(int)\ng\nh const\nk', calls: [[[3, 0]], [[2, -16]], [[1, -1]], [[0, -16]]] },
        { what: 'leaves out comments, imports and names the module does not have',
            list: '# the start\ngone()\ng\nseen\n', calls: [[[1, -1]]] },
        { what: 'calls nothing for an empty list', list: '# nothing yet\n', calls: [] },
    ];
    for (const { what, list, calls } of kCases) {
        test(what, () => {
            const { bytes, listed, found } = addWarmStart(testModule(), kSymbols, list);
            const { exports, seen } = instantiate(bytes);
            assert.deepEqual(callsOf(exports, seen), calls);
            assert.equal(found, calls.length);
            assert.equal(listed, list.split('\n').filter((line) => line && !line.startsWith('#')).length);
        });
    }

    test('keeps the module\'s own functions and exports as they were', () => {
        const { exports, seen } = instantiate(addWarmStart(testModule(), kSymbols, 'g\nk').bytes);
        exports.f0(7, 8n, 1, 2);
        exports.f2(9n);
        assert.deepEqual(seen, [[0, 7], [2, 9]]);
        assert.equal(exports.sp.value, 4096);
    });

    test('refuses a module that has the function already', () => {
        const once = addWarmStart(testModule(), kSymbols, 'g').bytes;
        assert.throws(() => addWarmStart(once, kSymbols, 'g'), /already/);
    });
});

// The release's own: the page's worker compiles some of the start before the
// page gets there, however busy the machine, since it begins with the
// functions the start calls last, and the page's title comes after hundreds
// of milliseconds of the start.
describe('in chromium, the release', { skip: !folder && 'QUILLABY_WEB_PAGE names no page' }, () => {
    test('the page\'s worker compiles functions of the start, and the title shows', async () => {
        const own = cleanUps.nested('the first visit');
        await own.runAfter(async () => {
            const browser = await launch();
            own.add('chromium', () => browser.close());
            const { page, tab, url } = await openGame(browser, folder, { cleanUps: own });
            await page.tracing.start({ categories: ['v8.wasm', '__metadata'] });
            await page.goto(url);
            await tab.waitFor(() => document.body.dataset.game === 'title');
            const events = JSON.parse(new TextDecoder().decode(await page.tracing.stop())).traceEvents;
            const threads = new Map(events.filter((e) => e.name === 'thread_name').map((e) => [`${e.pid}:${e.tid}`, e.args.name]));
            const byThread = {};
            for (const event of events.filter((e) => e.name === 'wasm.CompileLazy')) {
                const thread = threads.get(`${event.pid}:${event.tid}`);
                byThread[thread] = (byThread[thread] ?? 0) + 1;
            }
            // Its own quillabyWarm is one of them; an empty list, or a worker
            // that calls nothing, leaves it at that.
            assert.ok(byThread['DedicatedWorker thread'] >= 10, `functions compiled by each thread: ${JSON.stringify(byThread)}`);
        });
    });
});
