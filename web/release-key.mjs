// Writes the page's service worker into a laid-out page folder: the template
// web/service-worker.js with the release it caches, each file named
// with the SHA-256 of its contents and the release's key made of them all.
// It reads nothing but the files, so the same files give the same worker.
//
//   node web/release-key.mjs FOLDER    (writes FOLDER/service-worker.js)
import { createHash } from 'node:crypto';
import { readFileSync, readdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

// What the page needs to play, by the address the page asks for it; './' is
// index.html, the page itself.
export const kCachedFiles = {
    './': 'index.html',
    'page.js': 'page.js',
    'qtloader.js': 'qtloader.js',
    'quillaby.js': 'quillaby.js',
    'quillaby.wasm': 'quillaby.wasm',
    'icon.png': 'icon.png',
    'icon-192.png': 'icon-192.png',
    'icon-512.png': 'icon-512.png',
    'manifest.webmanifest': 'manifest.webmanifest',
};
export const kWorkerFile = 'service-worker.js';
// What the folder holds besides, for the reader, not for playing.
const kNotCached = [kWorkerFile, 'LICENSE.txt', 'licenses'];

// The release is written in after the template's first line of code.
const kStrict = "'use strict';\n";
const template = path.join(path.dirname(fileURLToPath(import.meta.url)), kWorkerFile);

// The release in FOLDER: [address, integrity] of every cached file and the key.
export function releaseOf(folder) {
    const unknown = readdirSync(folder).filter((name) => !kNotCached.includes(name) && !Object.values(kCachedFiles).includes(name));
    if (unknown.length > 0)
        throw new Error(`${folder} holds ${unknown.join(', ')}, which the service worker does not know: add to kCachedFiles or kNotCached`);
    const files = Object.entries(kCachedFiles).map(([address, file]) => {
        const digest = createHash('sha256').update(readFileSync(path.join(folder, file))).digest('base64');
        return [address, `sha256-${digest}`];
    });
    const key = createHash('sha256').update(files.map((pair) => pair.join(' ')).join('\n')).digest('hex').slice(0, 16);
    return { key, files };
}

export function writeWorker(folder) {
    const release = releaseOf(folder);
    const files = release.files.map((pair) => `        ${JSON.stringify(pair)},\n`).join('');
    const written = `const kRelease = {\n    key: '${release.key}',\n    files: [\n${files}    ],\n};\n`;
    const body = readFileSync(template, 'utf8').replace(kStrict, `${kStrict}\n${written}`);
    writeFileSync(path.join(folder, kWorkerFile), body);
    return release;
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
    const [folder] = process.argv.slice(2);
    if (!folder) {
        console.error('usage: node release-key.mjs FOLDER');
        process.exit(2);
    }
    console.log(`the release's key: ${writeWorker(folder).key}`);
}
