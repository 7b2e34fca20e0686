// Adds to the game's module the one function through which the page's worker
// compiles the start ahead of the page (web/index.html): `quillabyWarm(k)`
// calls the k-th function named in web/warm-start.txt and returns 1, or
// returns 0 once k is past the list's end.
//
// chromium compiles a function of the module on its first call, and what it
// compiles is shared by every instance of the module, the page's and the
// worker's. The worker's own instance only has to enter each function: the
// call sets the stack pointer to 0 and passes every integer as -16, both out
// of memory, so that most functions stop at their first load or store; the
// worker's imports are stubs that throw.
//
//   node web/warm-start.mjs MODULE.wasm SYMBOLS LIST OUT.wasm
//
// MODULE.wasm is the linked module and OUT.wasm the one with quillabyWarm;
// SYMBOLS is the link's symbol map
// (emscripten's --emit-symbol-map: `index:name` lines); LIST holds one function's name a line, in
// the order the start first calls them (written by bench/warm-start-list.mjs).
// Names the module no longer has are left out, and counted.
import { readFileSync, writeFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

export const kExportName = 'quillabyWarm';

const kSection = { type: 1, import: 2, function: 3, global: 6, export: 7, code: 10 };
const kFunctionType = 0x60;
const kI32 = 0x7f;
const kI64 = 0x7e;
const kF32 = 0x7d;
const kF64 = 0x7c;
const kV128 = 0x7b;
const kRefTypes = [0x70, 0x6f];
const op = {
    block: 0x02, end: 0x0b, brTable: 0x0e, ret: 0x0f, call: 0x10, drop: 0x1a,
    localGet: 0x20, globalSet: 0x24, i32Const: 0x41, i64Const: 0x42, f32Const: 0x43, f64Const: 0x44,
    refNull: 0xd0, simd: 0xfd, v128Const: 0x0c,
};
const kEmptyBlock = 0x40;

function unsignedLeb(value) {
    const bytes = [];
    do {
        let byte = value % 128;
        value = Math.floor(value / 128);
        if (value)
            byte |= 0x80;
        bytes.push(byte);
    } while (value);
    return bytes;
}

class Reader {
    constructor(bytes, at = 0) {
        this.bytes = bytes;
        this.at = at;
    }

    byte() {
        return this.bytes[this.at++];
    }

    unsigned() {
        let value = 0;
        for (let shift = 0; ; shift += 7) {
            const byte = this.byte();
            value += (byte & 0x7f) * 2 ** shift;
            if (!(byte & 0x80))
                return value;
        }
    }

    skipName() {
        const length = this.unsigned();
        this.at += length;
    }
}

function sectionsOf(bytes) {
    const sections = [];
    const reader = new Reader(bytes, 8);
    while (reader.at < bytes.length) {
        const id = reader.byte();
        const size = reader.unsigned();
        sections.push({ id, from: sections.at(-1)?.end ?? 8, start: reader.at, end: reader.at + size });
        reader.at += size;
    }
    return sections;
}

function signatures(bytes, section) {
    const reader = new Reader(bytes, section.start);
    const types = [];
    for (let count = reader.unsigned(); count > 0; count--) {
        if (reader.byte() !== kFunctionType)
            throw new Error('the module has a type other than a function\'s');
        const params = [];
        for (let n = reader.unsigned(); n > 0; n--)
            params.push(reader.byte());
        const results = reader.unsigned();
        reader.at += results;
        types.push({ params, results });
    }
    return types;
}

// Every function's type index, the imported ones first, as the module
// numbers them.
function functionTypes(bytes, importSection, functionSection) {
    const types = [];
    const imports = new Reader(bytes, importSection.start);
    for (let count = imports.unsigned(); count > 0; count--) {
        imports.skipName();
        imports.skipName();
        const kind = imports.byte();
        if (kind !== 0)
            throw new Error(`the module imports something other than functions (kind ${kind})`);
        types.push(imports.unsigned());
    }
    const functions = new Reader(bytes, functionSection.start);
    for (let count = functions.unsigned(); count > 0; count--)
        types.push(functions.unsigned());
    return types;
}

const imported = (bytes, importSection) => new Reader(bytes, importSection.start).unsigned();

// emscripten's first global is the stack pointer: a mutable i32 of the
// module's own, set to the stack's top.
function checkStackPointer(bytes, globalSection) {
    const reader = new Reader(bytes, globalSection.start);
    if (reader.unsigned() < 1 || reader.byte() !== kI32 || reader.byte() !== 1 || reader.byte() !== op.i32Const)
        throw new Error('the module\'s first global is not a stack pointer');
}

// An argument of `type` for a call meant to stop at once: an integer out
// of memory, or a zero.
function argumentFor(type) {
    switch (type) {
    case kI32: return [op.i32Const, 0x70]; // -16
    case kI64: return [op.i64Const, 0x70];
    case kF32: return [op.f32Const, 0, 0, 0, 0];
    case kF64: return [op.f64Const, 0, 0, 0, 0, 0, 0, 0, 0];
    case kV128: return [op.simd, op.v128Const, ...new Array(16).fill(0)];
    default:
        if (kRefTypes.includes(type))
            return [op.refNull, type];
        return null;
    }
}

// The body of quillabyWarm(k): k picks a case of a br_table, nested blocks
// deep, each case one call.
function dispatcherBody(callees, types, typeOf) {
    const code = [0, op.i32Const, 0, op.globalSet, 0];
    for (let i = 0; i <= callees.length; i++)
        code.push(op.block, kEmptyBlock);
    code.push(op.localGet, 0, op.brTable, ...unsignedLeb(callees.length));
    for (let i = 0; i <= callees.length; i++)
        code.push(...unsignedLeb(i));
    for (const callee of callees) {
        const { params, results } = types[typeOf[callee]];
        code.push(op.end);
        for (const param of params)
            code.push(...argumentFor(param));
        code.push(op.call, ...unsignedLeb(callee), ...new Array(results).fill(op.drop), op.i32Const, 1, op.ret);
    }
    code.push(op.end, op.i32Const, 0, op.end);
    return [...unsignedLeb(code.length), ...code];
}

function section(id, content) {
    return Buffer.concat([Buffer.from([id, ...unsignedLeb(content.length)]), content]);
}

// A vector section with `added` appended as its last element.
function appended(bytes, at, added) {
    const reader = new Reader(bytes, at.start);
    const count = reader.unsigned();
    return section(at.id, Buffer.concat([Buffer.from(unsignedLeb(count + 1)), bytes.subarray(reader.at, at.end), Buffer.from(added)]));
}

// The symbol map's functions by index, their names as C++ spells them (the
// map escapes some characters as `\hh`).
export function symbolMap(symbols) {
    const names = new Map();
    for (const line of symbols.split('\n')) {
        const colon = line.indexOf(':');
        if (colon > 0) {
            names.set(Number(line.slice(0, colon)),
                line.slice(colon + 1).replace(/\\([0-9a-f]{2})/g, (_, hex) => String.fromCharCode(parseInt(hex, 16))));
        }
    }
    return names;
}

// Returns the module with quillabyWarm added, and how many of the listed
// names it found.
export function addWarmStart(bytes, symbols, list) {
    if (bytes.includes(kExportName))
        throw new Error(`the module has its ${kExportName} already`);
    const sections = sectionsOf(bytes);
    const find = (id) => {
        const found = sections.find((s) => s.id === id);
        if (!found)
            throw new Error(`the module has no section ${id}`);
        return found;
    };
    const types = signatures(bytes, find(kSection.type));
    const typeOf = functionTypes(bytes, find(kSection.import), find(kSection.function));
    checkStackPointer(bytes, find(kSection.global));
    const indexOf = new Map([...symbolMap(symbols)].map(([index, name]) => [name, index]));
    const names = list.split('\n').filter((line) => line && !line.startsWith('#'));
    const importCount = imported(bytes, find(kSection.import));
    // The last first: the page's thread starts from the list's head, and the
    // two threads meet without compiling the same functions side by side.
    const callees = names.map((name) => indexOf.get(name))
        .filter((index) => index >= importCount && types[typeOf[index]].params.every((type) => argumentFor(type)))
        .reverse();
    const added = typeOf.length;
    const warmType = [kFunctionType, 1, kI32, 1, kI32];
    const name = Buffer.from(kExportName);
    const parts = [bytes.subarray(0, 8)];
    for (const s of sections) {
        if (s.id === kSection.type)
            parts.push(appended(bytes, s, warmType));
        else if (s.id === kSection.function)
            parts.push(appended(bytes, s, unsignedLeb(types.length)));
        else if (s.id === kSection.export)
            parts.push(appended(bytes, s, [...unsignedLeb(name.length), ...name, 0, ...unsignedLeb(added)]));
        else if (s.id === kSection.code)
            parts.push(appended(bytes, s, dispatcherBody(callees, types, typeOf)));
        else
            parts.push(bytes.subarray(s.from, s.end));
    }
    return { bytes: Buffer.concat(parts), listed: names.length, found: callees.length };
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
    const [module, symbols, list, out] = process.argv.slice(2);
    if (!out) {
        console.error('usage: node web/warm-start.mjs MODULE.wasm SYMBOLS LIST OUT.wasm');
        process.exit(2);
    }
    const result = addWarmStart(readFileSync(module), readFileSync(symbols, 'utf8'), readFileSync(list, 'utf8'));
    new WebAssembly.Module(result.bytes);
    writeFileSync(out, result.bytes);
    console.log(`${out}: the start's ${result.found} functions of ${result.listed} listed, to be compiled ahead`);
    if (result.found < 0.9 * result.listed)
        console.log(`warning: ${list} names functions the module no longer has: bench/warm-start-list.mjs writes it anew`);
}
