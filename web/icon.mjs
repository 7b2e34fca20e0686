// Writes the game's icon (a palette PNG drawn at 32 px) at a larger size for
// the web app manifest, every pixel made a square of whole pixels: the same
// crisp picture, its palette and transparency kept. The output depends on
// the input alone, so the page builds the same twice.
//
//   node web/icon.mjs SOURCE.png SIZE OUT.png
import { readFileSync, writeFileSync } from 'node:fs';
import { pathToFileURL } from 'node:url';
import { deflateSync, inflateSync } from 'node:zlib';

const kSignature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; ++k)
        c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
});

function crc32(bytes) {
    let c = 0xffffffff;
    for (const byte of bytes)
        c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
}

function chunk(kind, body) {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(body.length, 0);
    head.write(kind, 4, 'latin1');
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), body])), 0);
    return Buffer.concat([head, body, crc]);
}

function chunksOf(bytes) {
    if (!bytes.subarray(0, 8).equals(kSignature))
        throw new Error('not a PNG');
    const chunks = [];
    for (let offset = 8; offset < bytes.length; ) {
        const length = bytes.readUInt32BE(offset);
        chunks.push({ kind: bytes.toString('latin1', offset + 4, offset + 8), body: bytes.subarray(offset + 8, offset + 8 + length) });
        offset += 12 + length;
    }
    return chunks;
}

function paeth(a, b, c) {
    const p = a + b - c;
    const pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// The palette indices of a non-interlaced palette PNG, one byte each (a
// palette picture's filters work on whole bytes, one to the left).
function indicesOf(header, idat) {
    const [width, height, depth] = [header.readUInt32BE(0), header.readUInt32BE(4), header[8]];
    if (header[9] !== 3 || header[12] !== 0)
        throw new Error('the icon must be a non-interlaced palette PNG');
    const stride = Math.ceil((width * depth) / 8);
    const raw = inflateSync(idat);
    const lines = Buffer.alloc(stride * height);
    for (let y = 0; y < height; ++y) {
        const filter = raw[y * (stride + 1)];
        for (let i = 0; i < stride; ++i) {
            const a = i > 0 ? lines[y * stride + i - 1] : 0;
            const b = y > 0 ? lines[(y - 1) * stride + i] : 0;
            const c = i > 0 && y > 0 ? lines[(y - 1) * stride + i - 1] : 0;
            const add = [0, a, b, (a + b) >> 1, paeth(a, b, c)][filter];
            lines[y * stride + i] = (raw[y * (stride + 1) + 1 + i] + add) & 0xff;
        }
    }
    const indices = Buffer.alloc(width * height);
    for (let y = 0; y < height; ++y) {
        for (let x = 0; x < width; ++x) {
            const bit = x * depth;
            indices[y * width + x] = (lines[y * stride + (bit >> 3)] >> (8 - depth - (bit & 7))) & ((1 << depth) - 1);
        }
    }
    return { width, height, depth, indices };
}

function packed({ width, height, depth, indices }) {
    const stride = Math.ceil((width * depth) / 8);
    const raw = Buffer.alloc((stride + 1) * height);
    for (let y = 0; y < height; ++y) {
        for (let x = 0; x < width; ++x) {
            const bit = x * depth;
            raw[y * (stride + 1) + 1 + (bit >> 3)] |= indices[y * width + x] << (8 - depth - (bit & 7));
        }
    }
    return deflateSync(raw, { level: 9 });
}

export function scaleIcon(source, size) {
    const chunks = chunksOf(source);
    const header = chunks.find((c) => c.kind === 'IHDR').body;
    const picture = indicesOf(header, Buffer.concat(chunks.filter((c) => c.kind === 'IDAT').map((c) => c.body)));
    const factor = size / picture.width;
    if (!Number.isInteger(factor) || picture.height * factor !== size)
        throw new Error(`${size} px is no whole multiple of the ${picture.width} x ${picture.height} px icon`);
    const indices = Buffer.alloc(size * size);
    for (let y = 0; y < size; ++y)
        for (let x = 0; x < size; ++x)
            indices[y * size + x] = picture.indices[Math.floor(y / factor) * picture.width + Math.floor(x / factor)];
    const scaledHeader = Buffer.from(header);
    scaledHeader.writeUInt32BE(size, 0);
    scaledHeader.writeUInt32BE(size, 4);
    const kept = chunks.filter((c) => c.kind === 'PLTE' || c.kind === 'tRNS').map((c) => chunk(c.kind, c.body));
    return Buffer.concat([
        kSignature, chunk('IHDR', scaledHeader), ...kept,
        chunk('IDAT', packed({ ...picture, width: size, height: size, indices })), chunk('IEND', Buffer.alloc(0)),
    ]);
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
    const [source, size, out] = process.argv.slice(2);
    if (!source || !size || !out) {
        console.error('usage: node icon.mjs SOURCE.png SIZE OUT.png');
        process.exit(2);
    }
    writeFileSync(out, scaleIcon(readFileSync(source), Number(size)));
}
