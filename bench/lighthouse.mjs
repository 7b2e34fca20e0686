// Lighthouse's audit of the web page, as a player's browser meets it on a
// first visit: the page's folder served as a common static host serves it
// (tests/web/serve.mjs with asHost: gzip by Accept-Encoding, a cache
// lifetime), audited by Lighthouse in Debian's headless chromium, RUNS times
// one after another in its default mobile audit and again with its desktop
// preset; the medians and each run's figures are printed.
//
//   node bench/lighthouse.mjs FOLDER [RUNS]
//
// bench/lighthouse.sh installs the pinned Lighthouse and unpacks the zip.
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { chromium } from '../tests/web/screen.mjs';
import { serve } from '../tests/web/serve.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const lighthouse = path.join(here, 'lighthouse/node_modules/.bin/lighthouse');
const [folder, runsArgument] = process.argv.slice(2);
if (!folder) {
    console.error('usage: node bench/lighthouse.mjs FOLDER [RUNS]');
    process.exit(2);
}
const runs = Number(runsArgument || 3);
// Nothing of the browser's own (updates, sync, QUIC) on the link while it
// measures; the sandbox cannot start as root.
const flags = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', ...(process.getuid() === 0 ? ['--no-sandbox'] : [])];
const kLimitMs = 300000;

const figures = {
    performance: (r) => r.categories.performance.score * 100,
    'first contentful paint, s': (r) => r.audits['first-contentful-paint'].numericValue / 1000,
    'largest contentful paint, s': (r) => r.audits['largest-contentful-paint'].numericValue / 1000,
    'total blocking time, ms': (r) => r.audits['total-blocking-time'].numericValue,
    'cumulative layout shift': (r) => r.audits['cumulative-layout-shift'].numericValue,
    'speed index, s': (r) => r.audits['speed-index'].numericValue / 1000,
    SEO: (r) => r.categories.seo.score * 100,
    'best practices': (r) => r.categories['best-practices'].score * 100,
};

// One audit, within a limit of its own; its report.
function audit(url, output, extra) {
    return new Promise((resolve, reject) => {
        const child = spawn(lighthouse, [url, '--quiet', `--chrome-flags=${flags.join(' ')}`, '--output=json',
            `--output-path=${output}`, '--only-categories=performance,seo,best-practices', ...extra],
        { env: { ...process.env, CHROME_PATH: chromium }, stdio: ['ignore', 'ignore', 'pipe'] });
        let errors = '';
        child.stderr.on('data', (data) => { errors += data; });
        const timer = setTimeout(() => child.kill('SIGKILL'), kLimitMs);
        child.once('error', reject);
        child.once('exit', (status, signal) => {
            clearTimeout(timer);
            if (status === 0)
                resolve(JSON.parse(readFileSync(output, 'utf8')));
            else
                reject(new Error(`lighthouse ended (${status ?? signal}): ${errors.slice(-2000)}`));
        });
    });
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const shown = (value) => String(Number(value.toFixed(3)));

const site = await serve(folder, { asHost: true });
const reports = mkdtempSync(path.join(tmpdir(), 'quillaby-lighthouse-'));
try {
    for (const [name, extra] of [['mobile', []], ['desktop', ['--preset=desktop']]]) {
        const results = [];
        for (let run = 0; run < runs; ++run)
            results.push(await audit(site.url, path.join(reports, `${name}-${run}.json`), extra));
        console.log(`\nLighthouse ${results[0].lighthouseVersion}, ${name}, ${runs} runs one after another:`);
        for (const [figure, of] of Object.entries(figures)) {
            const values = results.map(of);
            console.log(`  ${figure.padEnd(30)} ${shown(median(values)).padStart(8)}   (${values.map(shown).join(', ')})`);
        }
        // What keeps a category below 100: its audits that did not pass, in how many runs.
        const failed = new Map();
        for (const result of results) {
            for (const category of ['seo', 'best-practices']) {
                for (const { id, weight } of result.categories[category].auditRefs) {
                    const { score, title } = result.audits[id];
                    const what = `${category}: ${id} (${title})`;
                    if (weight > 0 && score !== null && score < 1)
                        failed.set(what, (failed.get(what) || 0) + 1);
                }
            }
        }
        for (const [what, count] of failed)
            console.log(`  not passed in ${count} of ${runs}: ${what}`);
    }
    console.log(`\nload average after: ${readFileSync('/proc/loadavg', 'latin1').split(' ').slice(0, 3).join(' ')}`);
} finally {
    site.stop();
    rmSync(reports, { recursive: true, force: true });
}
