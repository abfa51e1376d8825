#!/usr/bin/env node
// Renders the program's pixel-art icon from web/icons.js into web/icon.png
// (256×256, nearest neighbour, transparent background).
//
//   node scripts/make-icon.mjs                  writes web/icon.png
//   node scripts/make-icon.mjs --preview [dir]  also writes every type icon as
//                                               <dir>/<id>.png at 64×64
//                                               (default /tmp/icons-preview)
import { readFileSync, writeFileSync, mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { deflateSync } from 'node:zlib';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');

// web/ has no package.json saying "module", so node would read icons.js as
// CommonJS; a data: URL is always loaded as an ES module.
const source = readFileSync(join(root, 'web', 'icons.js'), 'utf8');
const icons = await import('data:text/javascript,' + encodeURIComponent(source));

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const out = Buffer.alloc(body.length + 8);
  out.writeUInt32BE(data.length, 0);
  body.copy(out, 4);
  out.writeUInt32BE(crc32(body), body.length + 4);
  return out;
}

function rgba(colour) {
  if (!colour) return [0, 0, 0, 0];
  const n = parseInt(colour.slice(1), 16);
  return [n >> 16, (n >> 8) & 0xff, n & 0xff, 255];
}

// RGBA, 8 bits a channel, every scanline with filter type 0.
export function encodePNG(pixels, size) {
  const scale = size / pixels.length;
  if (!Number.isInteger(scale)) throw new Error(`${size} is not a multiple of ${pixels.length}`);
  const raw = Buffer.alloc(size * (size * 4 + 1));
  for (let y = 0; y < size; y++) {
    const line = y * (size * 4 + 1);
    for (let x = 0; x < size; x++) {
      const px = rgba(pixels[Math.floor(y / scale)][Math.floor(x / scale)]);
      raw.set(px, line + 1 + x * 4);
    }
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header.set([8, 6, 0, 0, 0], 8);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(raw, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

const renderIcon = (typeId, size) => encodePNG(icons.iconPixels(typeId), size);

writeFileSync(join(root, 'web', 'icon.png'), renderIcon('app', 256));
console.log('web/icon.png');

const flag = process.argv.indexOf('--preview');
if (flag >= 0) {
  const dir = process.argv[flag + 1] || '/tmp/icons-preview';
  mkdirSync(dir, { recursive: true });
  for (const id of [...icons.ICON_TYPES, 'custom']) {
    writeFileSync(join(dir, `${id}.png`), renderIcon(id, 64));
  }
  console.log(`${icons.ICON_TYPES.length + 1} previews in ${dir}`);
}
