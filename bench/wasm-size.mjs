// Where the bytes of quillaby.wasm come from: by part (each Qt module, the
// libraries Qt bundles, the WebAssembly platform plugin, the game, the C and
// C++ runtime) and by kind (code, data, resources).
//
// The game is linked once more, beside the web build, exactly as the build
// links it but keeping the functions' names (--profiling-funcs, which adds a
// name section and leaves the code as it is) and asking the linker which
// object files it loaded (--trace) and which sections of them it dropped
// (--print-gc-sections). Each function's optimized size is then charged to
// the object that defines its symbol (llvm-nm over the loaded objects), and
// each data symbol the linker kept to its object; data symbols of Qt's
// resource compiler's output count as resources.
//
//   node bench/wasm-size.mjs [BUILD]     BUILD: the web build's folder,
//                                        build-web by default (after
//                                        tools/web-release.sh has built it)
//
// QUILLABY_WASM_SIZE_KEEP=DIR keeps the second link in DIR (and reads it
// from there when it is there); QUILLABY_WASM_SIZE_UNATTRIBUTED=1 lists the
// largest functions no object's symbols name.
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { brotliCompressSync, constants, gzipSync } from 'node:zlib';

const build = path.resolve(process.argv[2] || 'build-web');
const nm = process.env.LLVM_NM || 'llvm-nm';

// --- linking once more ----------------------------------------------------------------

// The build's own link command for the game, from ninja.
function linkCommand() {
    const commands = execFileSync('ninja', ['-C', build, '-t', 'commands', 'quillaby'], { encoding: 'utf8' });
    const line = commands.trim().split('\n').findLast((command) => / -o quillaby\.js /.test(command));
    if (!line)
        throw new Error(`no link of quillaby.js in ${build}/build.ninja`);
    return line.replace(/^:\s*&&\s*/, '').replace(/\s*&&\s*:\s*$/, '');
}

function relink(into) {
    const command = linkCommand().replace(' -o quillaby.js ', ` -o ${into}/quillaby.js `)
        + ' --profiling-funcs -Wl,--trace -Wl,--print-gc-sections';
    const linked = spawnSync('sh', ['-c', command], {
        cwd: build, encoding: 'utf8', maxBuffer: 1 << 30,
        env: { ...process.env, EMSDK: path.join(build, 'emsdk'), NODE_PATH: '/usr/share/nodejs' },
    });
    if (linked.status !== 0)
        throw new Error(`the link failed:\n${linked.stderr.slice(-4000)}`);
    writeFileSync(path.join(into, 'link.log'), linked.stdout + linked.stderr);
    return readLink(into);
}

// What the linker said (link.log) and made (quillaby.wasm) in a folder.
function readLink(into) {
    const said = readFileSync(path.join(into, 'link.log'), 'utf8').split('\n');
    const loaded = new Set();
    const dropped = new Set();
    for (const line of said) {
        const gone = /^removing unused section (.*):\((.*)\)$/.exec(line.replace(/^wasm-ld: /, ''));
        if (gone)
            dropped.add(`${path.resolve(build, gone[1])}\0${gone[2]}`);
        else if (/\.(o|a\(.*\))$/.test(line.trim()))
            loaded.add(path.resolve(build, line.trim()));
    }
    return { wasm: readFileSync(path.join(into, 'quillaby.wasm')), loaded, dropped };
}

// --- reading the module ---------------------------------------------------------------

function reader(bytes, at = 0) {
    return {
        at,
        u8() { return bytes[this.at++]; },
        uleb() {
            let value = 0, shift = 0, byte;
            do {
                byte = bytes[this.at++];
                value += (byte & 0x7f) * 2 ** shift;
                shift += 7;
            } while (byte & 0x80);
            return value;
        },
        name() {
            const length = this.uleb();
            const text = bytes.toString('utf8', this.at, this.at + length);
            this.at += length;
            return text;
        },
    };
}

// Each defined function's body size by its index, their names, and the
// total of the data segments.
function readModule(bytes) {
    const r = reader(bytes, 8);
    let imported = 0;
    const bodies = [];
    const names = new Map();
    let data = 0;
    const sections = {};
    while (r.at < bytes.length) {
        const id = r.u8();
        const size = r.uleb();
        const end = r.at + size;
        if (id === 2) {
            for (let n = r.uleb(); n > 0; --n) {
                r.name();
                r.name();
                const kind = r.u8();
                if (kind === 0) {
                    ++imported;
                    r.uleb();
                } else if (kind === 1) {
                    r.u8();
                    const flags = r.u8();
                    r.uleb();
                    if (flags & 1) r.uleb();
                } else if (kind === 2) {
                    const flags = r.u8();
                    r.uleb();
                    if (flags & 1) r.uleb();
                } else {
                    r.u8();
                    r.u8();
                }
            }
        } else if (id === 10) {
            for (let n = r.uleb(); n > 0; --n) {
                const length = r.uleb();
                bodies.push(length);
                r.at += length;
            }
        } else if (id === 11) {
            data = size;
        } else if (id === 0 && r.name() === 'name') {
            while (r.at < end) {
                const sub = r.u8();
                const length = r.uleb();
                const subEnd = r.at + length;
                if (sub === 1)
                    for (let n = r.uleb(); n > 0; --n) {
                        const index = r.uleb();
                        names.set(index, r.name());
                    }
                r.at = subEnd;
            }
        }
        const label = { 1: 'type', 2: 'import', 3: 'function', 7: 'export', 10: 'code', 11: 'data' }[id] || (id === 0 ? 'custom' : `section ${id}`);
        sections[label] = (sections[label] || 0) + size;
        r.at = end;
    }
    return { imported, bodies, names, data, sections };
}

// --- who defines what -------------------------------------------------------------------

// The members of an ar archive (GNU format, as emscripten's llvm-ar writes
// it), by name.
function* archiveMembers(bytes) {
    let longNames = '';
    for (let at = 8; at + 60 <= bytes.length; ) {
        let name = bytes.toString('latin1', at, at + 16).trimEnd();
        const size = Number(bytes.toString('latin1', at + 48, at + 58).trim());
        const body = bytes.subarray(at + 60, at + 60 + size);
        at += 60 + size + (size & 1);
        if (name === '//') {
            longNames = body.toString('latin1');
            continue;
        }
        if (name === '/' || name === '/SYM64/')
            continue;
        if (/^\/\d+$/.test(name)) {
            const from = Number(name.slice(1));
            name = longNames.slice(from, longNames.indexOf('\n', from));
        }
        yield [name.replace(/\/$/, ''), body];
    }
}

// The data segments of a relocatable wasm object: name and size of each.
function dataSegments(bytes) {
    const r = reader(bytes, 8);
    const sizes = [];
    let names = [];
    while (r.at < bytes.length) {
        const id = r.u8();
        const size = r.uleb();
        const end = r.at + size;
        if (id === 11) {
            for (let n = r.uleb(); n > 0; --n) {
                const flags = r.uleb();
                if (flags === 2)
                    r.uleb();
                if (flags !== 1)
                    while (r.u8() !== 0x0b)
                        ;
                const length = r.uleb();
                sizes.push(length);
                r.at += length;
            }
        } else if (id === 0 && r.name() === 'linking') {
            r.uleb();
            while (r.at < end) {
                const sub = r.u8();
                const length = r.uleb();
                const subEnd = r.at + length;
                if (sub === 5) {
                    names = [];
                    for (let n = r.uleb(); n > 0; --n) {
                        names.push(r.name());
                        r.uleb();
                        r.uleb();
                    }
                }
                r.at = subEnd;
            }
        }
        r.at = end;
    }
    return sizes.map((size, i) => ({ name: names[i] || `#${i}`, size }));
}

// The functions the loaded objects define, by their demangled names (as
// the name section has them), and the data segments of those objects. Each
// loaded object is "lib.a(member.o)" or "file.o".
function symbolsOf(loaded) {
    const archives = new Map();
    for (const file of loaded) {
        const member = /^(.*\.a)\((.*)\)$/.exec(file);
        const archive = member ? member[1] : file;
        if (!archives.has(archive))
            archives.set(archive, new Set());
        if (member)
            archives.get(archive).add(member[2]);
    }
    const functions = new Map();
    const data = [];
    for (const [archive, members] of archives) {
        const listed = spawnSync(nm, ['-A', '-C', '--defined-only', archive], { encoding: 'utf8', maxBuffer: 1 << 30 });
        for (const line of listed.stdout.split('\n')) {
            // archive:member: address type name, or file: address type name
            const m = /^(.*?\.(?:a|o)):(?:([^:\s]+):)?\s*(?:[0-9a-f]+\s+)?([A-Za-z])\s+(.+)$/.exec(line);
            if (!m || !/[TtWw]/.test(m[3]))
                continue;
            const [, , member, , name] = m;
            if (member && !members.has(member))
                continue;
            functions.has(name) || functions.set(name, member ? `${archive}(${member})` : archive);
        }
        const bytes = readFileSync(archive);
        const objects = members.size ? archiveMembers(bytes) : [[null, bytes]];
        for (const [member, body] of objects) {
            if (member && !members.has(member))
                continue;
            const where = member ? `${archive}(${member})` : archive;
            for (const segment of dataSegments(body))
                data.push({ where, ...segment });
        }
    }
    return { functions, data };
}

// --- parts and kinds -------------------------------------------------------------------

const zlibMembers = /^(adler32|compress|crc32|deflate|gz\w+|infback|inffast|inflate|inftrees|trees|uncompr|zutil)\.c\.o$/;

function partOf(where) {
    const file = path.basename(where.replace(/\(.*\)$/, ''));
    const member = /\((.*)\)$/.exec(where)?.[1] || '';
    if (where.startsWith(build + path.sep) && !/\/emsdk\//.test(where))
        return 'the game';
    const qt = /^libQt6(\w+)\.a$/.exec(file);
    if (qt) {
        const bundled = /^Bundled(\w+)$/.exec(qt[1]);
        if (bundled)
            return { Freetype: 'FreeType', Harfbuzz: 'HarfBuzz', Pcre2: 'PCRE2', Libpng: 'libpng', ZLIB: 'zlib' }[bundled[1]] || bundled[1];
        return qt[1] === 'Core' && zlibMembers.test(member) ? 'zlib' : `Qt${qt[1]}`;
    }
    if (file === 'libqwasm.a' || /QWasmIntegrationPlugin/.test(where))
        return 'QtWasm plugin';
    const resources = /objects-Release\/(\w+?)_resources_\d+\//.exec(where);
    if (resources)
        return `Qt${resources[1]}`;
    if (/emscripten|sysroot/.test(where))
        return 'C/C++ runtime';
    return 'other';
}

const isResource = (where, name) => /qrc_|_resources_\d/.test(where) || /qt_resource_(data|name|struct)/.test(name);

function breakdown({ wasm, loaded, dropped }) {
    const module = readModule(wasm);
    const { functions, data } = symbolsOf(loaded);
    const parts = new Map();
    const unattributed = [];
    const add = (part, kind, bytes) => {
        if (!parts.has(part))
            parts.set(part, { code: 0, data: 0, resources: 0 });
        parts.get(part)[kind] += bytes;
    };
    module.bodies.forEach((size, i) => {
        // The optimizer names a function it merged from several after the
        // first, and a copy of one with a number.
        const name = (module.names.get(module.imported + i) || '').replace(/^byn\$mgfn-shared\$/, '');
        const where = functions.get(name) || functions.get(name.replace(/\.\d+$/, ''));
        add(where ? partOf(where) : 'unattributed', 'code', size);
        if (!where)
            unattributed.push([size, name]);
    });
    if (process.env.QUILLABY_WASM_SIZE_UNATTRIBUTED)
        for (const [size, name] of unattributed.sort((a, b) => b[0] - a[0]).slice(0, 40))
            console.log(`unattributed ${size} ${name}`);
    let keptData = 0;
    const largest = [];
    for (const symbol of data) {
        if (dropped.has(`${symbol.where}\0${symbol.name}`) || symbol.name.startsWith('.bss'))
            continue;
        keptData += symbol.size;
        largest.push(symbol);
        add(partOf(symbol.where), isResource(symbol.where, symbol.name) ? 'resources' : 'data', symbol.size);
    }
    // What the objects' segments leave out of the data section, or above it:
    // zero fill the optimizer drops, strings the linker merges.
    add('unattributed', 'data', module.data - keptData);
    largest.sort((a, b) => b.size - a.size).splice(16);
    return { module, parts, largest };
}

// --- the report ------------------------------------------------------------------------------

const kb = (bytes) => (bytes / 1024).toFixed(0).padStart(7);

function report(released, { module, parts, largest }) {
    const gzip = gzipSync(released, { level: 9 }).length;
    const brotli = brotliCompressSync(released, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
    console.log(`quillaby.wasm: ${released.length} bytes, gzip -9 ${gzip}, brotli 11 ${brotli}`);
    console.log('sections (KiB): ' + Object.entries(module.sections)
        .filter(([name]) => name !== 'custom').map(([name, size]) => `${name} ${(size / 1024).toFixed(0)}`).join(', '));
    console.log(`${'part'.padEnd(16)}${'code'.padStart(7)}${'data'.padStart(7)}${'res.'.padStart(7)}${'all'.padStart(7)}  KiB`);
    const rows = [...parts].map(([part, k]) => [part, k, k.code + k.data + k.resources]).sort((a, b) => b[2] - a[2]);
    for (const [part, k, all] of rows)
        console.log(`${part.padEnd(16)}${kb(k.code)}${kb(k.data)}${kb(k.resources)}${kb(all)}`);
    const total = rows.reduce((sum, [, k]) => ({
        code: sum.code + k.code, data: sum.data + k.data, resources: sum.resources + k.resources,
    }), { code: 0, data: 0, resources: 0 });
    console.log(`${'all'.padEnd(16)}${kb(total.code)}${kb(total.data)}${kb(total.resources)}${kb(total.code + total.data + total.resources)}`);
    console.log('largest data segments kept (KiB): part, object, segment');
    for (const segment of largest)
        console.log(`${kb(segment.size)}  ${partOf(segment.where)}, ${path.basename(segment.where)}, ${segment.name}`);
}

// QUILLABY_WASM_SIZE_KEEP=DIR keeps the second link in DIR, and reads it
// from there again when it is already there.
const kept = process.env.QUILLABY_WASM_SIZE_KEEP;
if (kept)
    mkdirSync(kept, { recursive: true });
const into = kept || mkdtempSync(path.join(tmpdir(), 'wasm-size-'));
try {
    const linked = kept && existsSync(path.join(kept, 'link.log')) ? readLink(kept) : relink(into);
    report(readFileSync(path.join(build, 'quillaby.wasm')), breakdown(linked));
} finally {
    if (!kept)
        rmSync(into, { recursive: true, force: true });
}
