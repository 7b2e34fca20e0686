// The tests' own clean-up and their engines' ends. A test file that fails
// on the way (a tab that cannot be opened or closed, a server or a display
// left running, a test that never ends) still ends within its limit, says
// what failed, and leaves nothing of its own running; a page that crashes
// makes the next call fail with that cause and the engine's own last lines,
// at once, instead of the call after it failing on a dead engine; and a
// click that the page answers with a reload is followed to the new page in
// every engine, however late the reload leaves.
//
//   node --test tests/web/cleanup.test.mjs
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { firefox, guardTestFile, miniBrowser, openGame, sleep, startEngine, test } from './screen.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const fixture = path.join(here, 'fixtures', 'failing.fixture.mjs');
const cleanUps = guardTestFile();

// A page of nothing, served by the fixture and the crashing engines.
const folder = mkdtempSync(path.join(tmpdir(), 'quillaby-clean-up-'));
writeFileSync(path.join(folder, 'index.html'), '<!doctype html><title>nothing</title><p>nothing');
cleanUps.add(`the page in ${folder}`, () => rmSync(folder, { recursive: true, force: true }));

// A fixture's run: its status, what it printed, and how long it took. Its
// tests and its clean-up each have kFixtureLimitMs (node's --test-timeout
// bounds the hooks too); the run itself is ended after a minute.
const kFixtureLimitMs = 10000;

function runFixture(way) {
    const started = performance.now();
    // A test runner's own variable would make the fixture's skip its file.
    const { NODE_TEST_CONTEXT, ...env } = process.env;
    const child = spawn(process.execPath, ['--test', '--test-reporter=tap', `--test-timeout=${kFixtureLimitMs}`, '--test-force-exit', fixture], {
        env: { ...env, QUILLABY_FIXTURE: way, QUILLABY_WEB_PAGE: folder, QUILLABY_WEB_LOGS: '' },
        stdio: ['ignore', 'pipe', 'pipe'],
    });
    let output = '';
    child.stdout.on('data', (data) => { output += data; });
    child.stderr.on('data', (data) => { output += data; });
    const stuck = setTimeout(() => child.kill('SIGKILL'), 60000);
    return new Promise((resolve) => child.once('exit', (status, signal) => {
        clearTimeout(stuck);
        resolve({ status, signal, output, seconds: (performance.now() - started) / 1000 });
    }));
}

const servedIn = (output) => [...output.matchAll(/http:\/\/127\.0\.0\.1:\d+\//g)].map(([url]) => url);
const xServersIn = (output) => [...output.matchAll(/X server (\d+)/g)].map(([, pid]) => Number(pid));

const answers = (url) => fetch(url, { signal: AbortSignal.timeout(5000) }).then(() => true, () => false);

// Running, as opposed to ended (a process that has ended but that nobody
// has reaped yet stays in the table as a zombie).
function isRunning(pid) {
    try {
        return readFileSync(`/proc/${pid}/stat`, 'utf8').replace(/^.*\) /, '')[0] !== 'Z';
    } catch {
        return false;
    }
}

const kWays = [
    { way: 'open', says: [/no window could be opened/] },
    { way: 'close', says: [/the tab on http:\S+: the tab would not close/, /the stand-in engine: no answer in 1 s/] },
    { way: 'forgot', says: [/the tests left running: the server at http:\S+ still listening/] },
    { way: 'display', says: [/the tests left running: Xvfb still running/] },
    { way: 'hang', says: [new RegExp(`test timed out after ${kFixtureLimitMs}ms`)] },
];

for (const { way, says } of kWays) {
    test(`a test file failing this way ends, says why, and leaves nothing running: ${way}`, async () => {
        const { status, signal, output, seconds } = await runFixture(way);
        assert.equal(signal, null, `the fixture ended by itself:\n${output}`);
        assert.notEqual(status, 0, `the fixture failed:\n${output}`);
        assert.ok(seconds < 40, `the fixture ended within 40 s, in ${seconds.toFixed(1)} s`);
        for (const said of says)
            assert.match(output, said);
        const served = servedIn(output);
        assert.ok(served.length > 0 || way === 'hang' || way === 'display', `the fixture said where it served:\n${output}`);
        for (const url of served)
            assert.equal(await answers(url), false, `nothing answers at ${url} any more`);
        for (const pid of xServersIn(output))
            assert.equal(isRunning(pid), false, `the X server ${pid} has ended`);
    });
}

// The processes under `pid` whose command line `wanted` takes.
function descendants(pid, wanted) {
    const table = execFileSync('ps', ['-e', '-o', 'pid=,ppid=,args='], { encoding: 'utf8' })
        .trim().split('\n').map((line) => /^\s*(\d+)\s+(\d+)\s+(.*)$/.exec(line))
        .map(([, p, parent, args]) => ({ pid: Number(p), parent: Number(parent), args }));
    const under = new Set([pid]);
    for (let grown = true; grown;) {
        grown = false;
        for (const row of table) {
            if (under.has(row.parent) && !under.has(row.pid)) {
                under.add(row.pid);
                grown = true;
            }
        }
    }
    return table.filter((row) => under.has(row.pid) && row.pid !== pid && wanted(row.args)).map((row) => row.pid);
}

// How each engine's page is made to crash while a call waits on it, and
// what that call says: chromium's own crash page, Firefox's tab processes
// killed (it then shows a page of its own about the crash, whose title
// answers the call), and WebKit's web process killed (it handles SIGSEGV
// itself).
const kCrashes = [
    {
        engine: 'chromium',
        crash: (engine, tab) => tab.goto('chrome://crash'),
        says: /the page crashed/,
    },
    {
        engine: 'firefox',
        skip: !existsSync(firefox) && `${firefox} is not installed`,
        crash: async (engine, tab) => {
            const waiting = tab.evaluate(() => new Promise((resolve) => setTimeout(resolve, 5000)));
            await sleep(500);
            const pids = descendants(engine.browser.process().pid, (args) => /-contentproc.* tab$/.test(args));
            assert.ok(pids.length > 0, 'a tab process under Firefox');
            for (const pid of pids)
                process.kill(pid, 'SIGKILL');
            await waiting;
        },
        says: /the page('s process ended| had crashed).*exited on signal 9/s,
    },
    {
        engine: 'webkit',
        skip: !existsSync(miniBrowser) && `${miniBrowser} is not installed`,
        crash: async (engine, tab) => {
            const waiting = tab.evaluate(() => new Promise((resolve) => setTimeout(resolve, 5000)));
            await sleep(500);
            const pids = descendants(engine.driver.pid, (args) => /\/WebKitWebProcess /.test(args));
            assert.ok(pids.length > 0, 'a web process under WebKitWebDriver');
            for (const pid of pids)
                process.kill(pid, 'SIGKILL');
            await waiting;
        },
        says: /WebKit's session (had )?ended: .*WebProcess CRASHED/s,
    },
];

for (const { engine: name, skip, crash, says } of kCrashes) {
    test(`a page that crashes in ${name} fails the call under way with that cause and the engine's last words, and every call after it`, { skip }, async () => {
        const own = cleanUps.nested(`${name}, crashed`);
        await own.runAfter(async () => {
            const engine = await startEngine(name);
            own.add(name, () => engine.close());
            const { tab, url } = await openGame(engine, folder, { cleanUps: own });
            await tab.goto(url);
            assert.equal(await tab.evaluate(() => document.title), 'nothing');
            const crashed = (error) => {
                assert.match(error.message, says);
                assert.match(error.message, /last words/);
                return true;
            };
            await assert.rejects(crash(engine, tab), (error) => {
                console.log(`  ${error.message.split('\n').join('\n  ')}`);
                return crashed(error);
            });
            const started = performance.now();
            await assert.rejects(tab.evaluate(() => document.title), crashed);
            assert.ok(performance.now() - started < 5000, 'at once, not after a call\'s own time limit');
        });
    });
}

// A page whose button reloads it a moment after the click, as "Start again"
// may on a busy machine: WebKit's driver answers such a click before the
// page leaves. Each load counts itself.
writeFileSync(path.join(folder, 'again.html'), `<!doctype html><title>again</title>
<button onclick="setTimeout(() => location.reload(), 500)">again</button>
<script>sessionStorage.setItem('loads', Number(sessionStorage.getItem('loads')) + 1);</script>`);

for (const { engine: name, skip } of kCrashes) {
    test(`a click in ${name} that the page answers with a reload a moment later is followed to the new page`, { skip }, async () => {
        const own = cleanUps.nested(`${name}, reloaded`);
        await own.runAfter(async () => {
            const engine = await startEngine(name);
            own.add(name, () => engine.close());
            const { tab, url } = await openGame(engine, folder, { cleanUps: own });
            await tab.goto(`${url}again.html`);
            await tab.followClick('button');
            assert.equal(await tab.evaluate(() => sessionStorage.getItem('loads')), '2');
        });
    });
}
