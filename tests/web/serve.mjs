// A static web server for the unpacked web release, on the loopback address
// only: what any web server does for these files (an ETag for each, so that
// a browser's second request for a file it holds is answered "not modified"),
// nothing more. For the tests it also counts the requests for each address
// and the files sent whole, can be switched to
// another folder (a new release on the same site), can answer 404 for the
// addresses named `missing`, and can put a script of `headScript` at the
// top of index.html's head, before any of the page's own. With `asHost` it
// serves as a common static host does instead: the text files and the
// module compressed on the fly by the browser's Accept-Encoding (gzip), and
// a cache lifetime of ten minutes, in which the browser asks nothing again.
//
//   node serve.mjs FOLDER [PORT] [--as-host]
//                                  serves FOLDER until stopped; prints its
//                                  address (PORT 0 or none: a free port)
import { createReadStream } from 'node:fs';
import { readFile, stat } from 'node:fs/promises';
import { createServer } from 'node:http';
import { promisify } from 'node:util';
import { gzip } from 'node:zlib';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const types = {
    '.html': 'text/html; charset=utf-8',
    '.js': 'text/javascript; charset=utf-8',
    // Lets the browser compile the module while it downloads.
    '.wasm': 'application/wasm',
    '.png': 'image/png',
    '.txt': 'text/plain; charset=utf-8',
    '.webmanifest': 'application/manifest+json',
};

// The file a request names inside the folder, or null for anything outside.
function fileFor(root, url) {
    let name;
    try {
        name = decodeURIComponent(new URL(url, 'http://localhost').pathname);
    } catch {
        return null;
    }
    if (name.endsWith('/'))
        name += 'index.html';
    const file = path.join(root, name);
    return file.startsWith(root + path.sep) ? file : null;
}

async function withHeadScript(file, script) {
    const html = await readFile(file, 'utf8');
    return Buffer.from(html.replace('<head>', `<head>\n<script>${script}</script>`));
}

// Every server serve() started that has not closed yet, by its address: a
// test file that ends with one still here has left it running.
export const listening = new Map();

// What a static host compresses: everything but the pictures, which are
// compressed already.
const compressed = (file) => path.extname(file) !== '.png';
const gzipped = promisify(gzip);

export async function serve(folder, { port = 0, headScript, missing = [], asHost = false } = {}) {
    let root = path.resolve(folder);
    const requests = new Map();
    const downloads = new Map();
    const packed = new Map();
    const count = (map, address) => map.set(address, (map.get(address) || 0) + 1);
    const server = createServer(async (request, response) => {
        const address = new URL(request.url, 'http://localhost').pathname;
        count(requests, address);
        const file = fileFor(root, request.url);
        const info = file && !missing.includes(address) && (await stat(file).catch(() => null));
        if (!info || !info.isFile()) {
            response.writeHead(404, { 'Content-Type': 'text/plain' });
            response.end('not found\n');
            return;
        }
        // The browser asks again each time, and keeps what has not changed
        // since (with what it compiled of it).
        const body = headScript && path.basename(file) === 'index.html' ? await withHeadScript(file, headScript) : null;
        const tag = `"${info.mtimeMs.toString(16)}-${(body ? body.length : info.size).toString(16)}${body ? '-s' : ''}"`;
        const headers = { 'Cache-Control': asHost ? 'max-age=600' : 'no-cache', ETag: tag };
        if (request.headers['if-none-match'] === tag) {
            response.writeHead(304, headers);
            response.end();
            return;
        }
        if (asHost && compressed(file) && /\bgzip\b/.test(request.headers['accept-encoding'] || '')) {
            // Compressed once for each version of a file, as hosts keep it.
            if (!packed.has(file) || packed.get(file).tag !== tag)
                packed.set(file, { tag, bytes: await gzipped(body || await readFile(file)) });
            const sent = packed.get(file).bytes;
            response.writeHead(200, {
                ...headers,
                'Content-Type': types[path.extname(file)] || 'application/octet-stream',
                'Content-Encoding': 'gzip',
                'Content-Length': sent.length,
                Vary: 'Accept-Encoding',
            });
            if (request.method !== 'HEAD')
                count(downloads, address);
            response.end(request.method === 'HEAD' ? undefined : sent);
            return;
        }
        response.writeHead(200, {
            ...headers,
            'Content-Type': types[path.extname(file)] || 'application/octet-stream',
            'Content-Length': body ? body.length : info.size,
        });
        if (request.method !== 'HEAD')
            count(downloads, address);
        if (request.method === 'HEAD')
            response.end();
        else if (body)
            response.end(body);
        else
            createReadStream(file).pipe(response);
    });
    await new Promise((resolve, reject) => {
        server.once('error', reject);
        server.listen(port, '127.0.0.1', resolve);
    });
    const url = `http://127.0.0.1:${server.address().port}/`;
    listening.set(url, server);
    server.once('close', () => listening.delete(url));
    return {
        server,
        url,
        // How many times each address was asked for, and sent whole, by its path.
        requests,
        downloads,
        // Serves another folder from now on.
        useFolder(other) { root = path.resolve(other); },
        // Stops the server at once, open connections and all.
        stop() {
            server.close();
            server.closeAllConnections();
        },
    };
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
    const words = process.argv.slice(2);
    const asHost = words.includes('--as-host');
    const [folder, port] = words.filter((word) => word !== '--as-host');
    if (!folder) {
        console.error('usage: node serve.mjs FOLDER [PORT] [--as-host]');
        process.exit(2);
    }
    const { url } = await serve(folder, { port: Number(port || 0), asHost });
    console.log(`Quillaby is served at ${url} (Ctrl+C stops it)`);
}
