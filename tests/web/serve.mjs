// A static web server for the unpacked web release, on the loopback address
// only: what any web server does for these files, nothing more.
//
//   node serve.mjs FOLDER [PORT]   serves FOLDER until stopped; prints its
//                                  address (PORT 0 or none: a free port)
import { createReadStream } from 'node:fs';
import { stat } from 'node:fs/promises';
import { createServer } from 'node:http';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const types = {
    '.html': 'text/html; charset=utf-8',
    '.js': 'text/javascript; charset=utf-8',
    // Lets the browser compile the module while it downloads.
    '.wasm': 'application/wasm',
    '.png': 'image/png',
    '.txt': 'text/plain; charset=utf-8',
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

export async function serve(folder, port = 0) {
    const root = path.resolve(folder);
    const server = createServer(async (request, response) => {
        const file = fileFor(root, request.url);
        const info = file && (await stat(file).catch(() => null));
        if (!info || !info.isFile()) {
            response.writeHead(404, { 'Content-Type': 'text/plain' });
            response.end('not found\n');
            return;
        }
        // The browser asks again each time, and keeps what has not changed
        // since (with what it compiled of it).
        const modified = new Date(Math.floor(info.mtimeMs / 1000) * 1000);
        const headers = { 'Cache-Control': 'no-cache', 'Last-Modified': modified.toUTCString() };
        const since = Date.parse(request.headers['if-modified-since'] || '');
        if (since >= modified.getTime()) {
            response.writeHead(304, headers);
            response.end();
            return;
        }
        response.writeHead(200, {
            ...headers,
            'Content-Type': types[path.extname(file)] || 'application/octet-stream',
            'Content-Length': info.size,
        });
        if (request.method === 'HEAD')
            response.end();
        else
            createReadStream(file).pipe(response);
    });
    await new Promise((resolve, reject) => {
        server.once('error', reject);
        server.listen(port, '127.0.0.1', resolve);
    });
    return { server, url: `http://127.0.0.1:${server.address().port}/` };
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
    const [folder, port] = process.argv.slice(2);
    if (!folder) {
        console.error('usage: node serve.mjs FOLDER [PORT]');
        process.exit(2);
    }
    const { url } = await serve(folder, Number(port || 0));
    console.log(`Quillaby is served at ${url} (Ctrl+C stops it)`);
}
