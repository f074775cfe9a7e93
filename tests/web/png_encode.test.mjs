// The page's chart PNG encoder against resvg's own: the same pixels after
// decoding (zlib's inflate checks the stream and its Adler-32), for opaque
// charts, translucent ones (straight colour rounded as resvg rounds it),
// and images too wide for a match against the row above.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { inflateSync } from 'node:zlib';
import { initWasm, Resvg } from '@resvg/resvg-wasm';
import { loadPageModule } from '../../web/tools/node-module.mjs';
import { loadEngine } from '../../web/tools/node-engine.mjs';
import { FONT_PATHS } from '../../web/tools/fonts.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
let encoder;
let engine;
let fonts;
before(async () => {
  encoder = await loadPageModule('web/src/chart/png_encode.ts');
  engine = await loadEngine();
  await initWasm(readFileSync(createRequire(join(root, 'package.json')).resolve('@resvg/resvg-wasm/index_bg.wasm')));
  fonts = FONT_PATHS.map((path) => new Uint8Array(readFileSync(path)));
});

// Chunks in order, and the RGBA pixels of an 8-bit RGBA PNG with any filters.
function decode(png) {
  const bytes = Buffer.from(png);
  assert.deepEqual([...bytes.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  const types = [];
  const idat = [];
  let width = 0;
  let height = 0;
  for (let at = 8; at < bytes.length;) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString('latin1', at + 4, at + 8);
    const data = bytes.subarray(at + 8, at + 8 + length);
    types.push(type);
    if (type === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      assert.deepEqual([...data.subarray(8)], [8, 6, 0, 0, 0], 'RGBA, 8 bits per channel');
    }
    if (type === 'IDAT') idat.push(data);
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(idat));
  const stride = width * 4;
  assert.equal(raw.length, height * (stride + 1));
  const out = Buffer.alloc(width * height * 4);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    for (let x = 0; x < stride; x++) {
      const left = x >= 4 ? out[y * stride + x - 4] : 0;
      const up = y > 0 ? out[(y - 1) * stride + x] : 0;
      const corner = x >= 4 && y > 0 ? out[(y - 1) * stride + x - 4] : 0;
      let value = raw[y * (stride + 1) + 1 + x];
      if (filter === 1) value += left;
      else if (filter === 2) value += up;
      else if (filter === 3) value += (left + up) >> 1;
      else if (filter === 4) {
        const p = left + up - corner;
        const [pa, pb, pc] = [Math.abs(p - left), Math.abs(p - up), Math.abs(p - corner)];
        value += pa <= pb && pa <= pc ? left : pb <= pc ? up : corner;
      }
      out[y * stride + x] = value & 0xff;
    }
  }
  return { types, width, height, pixels: out };
}

// resvg's PNG and the encoder's PNG of the same rendering.
function bothEncodings(svg, scale = 1) {
  const resvg = new Resvg(svg, { font: { fontBuffers: fonts, defaultFontFamily: 'Carlito' }, fitTo: { mode: 'zoom', value: scale } });
  const image = resvg.render();
  try {
    return {
      reference: image.asPng(),
      ours: encoder.encodePng(encoder.straightAlpha(image.pixels), image.width, image.height),
    };
  } finally {
    image.free();
    resvg.free();
  }
}

function assertSamePixels({ reference, ours }, what) {
  const expected = decode(reference);
  const actual = decode(ours);
  assert.deepEqual(actual.types, ['IHDR', 'IDAT', 'IEND'], what);
  assert.equal(actual.width, expected.width, what);
  assert.equal(actual.height, expected.height, what);
  assert.ok(actual.pixels.equals(expected.pixels), `${what}: pixels differ`);
}

function stackedBar() {
  const doc = engine.defaultChartDocument();
  doc.chartType = 'stackedBar';
  doc.data.categories = Array.from({ length: 12 }, (_, i) => `M${i + 1}`);
  doc.data.series = Array.from({ length: 4 }, (_, s) => ({ name: `S${s + 1}`, values: doc.data.categories.map((_, c) => 10 + ((c * 7 + s * 13) % 40)) }));
  return doc;
}

test('charts encode to the pixels resvg encodes, opaque and translucent', () => {
  const svg = engine.renderChart(stackedBar(), engine.measurer).svg;
  assertSamePixels(bothEncodings(svg, 2), 'stacked bar at scale 2');
  const line = engine.defaultChartDocument();
  line.chartType = 'line';
  assertSamePixels(bothEncodings(engine.renderChart(line, engine.measurer).svg), 'default line chart');
  // No background and the whole drawing at 60 %: every pixel translucent,
  // the empty ones fully transparent.
  const translucent = svg.replace(/fill="#FFFFFF"/gi, 'fill="none"').replace('<svg', '<svg opacity="0.6"');
  assertSamePixels(bothEncodings(translucent), 'translucent chart');
});

test('images with nothing to repeat, and rows too long to reach back to, still round-trip', () => {
  // Every pixel different from its neighbours: all literals.
  const noise = '<svg xmlns="http://www.w3.org/2000/svg" width="64" height="48">'
    + Array.from({ length: 48 * 8 }, (_, i) => `<rect x="${(i % 8) * 8 + (i % 3)}" y="${Math.floor(i / 8)}" width="${1 + (i % 5)}" height="1" fill="#${((i * 2654435761) >>> 8).toString(16).padStart(6, '0').slice(-6)}" fill-opacity="${0.2 + (i % 7) / 10}"/>`).join('')
    + '</svg>';
  assertSamePixels(bothEncodings(noise), 'noise');
  // 8200 pixels wide: a row is farther back than deflate can reach.
  const wide = '<svg xmlns="http://www.w3.org/2000/svg" width="8200" height="6"><rect width="8200" height="6" fill="#204080"/><rect x="100" y="2" width="4000" height="2" fill="#ff8000"/></svg>';
  assertSamePixels(bothEncodings(wide), 'wide image');
  const single = '<svg xmlns="http://www.w3.org/2000/svg" width="1" height="1"><rect width="1" height="1" fill="#123456"/></svg>';
  assertSamePixels(bothEncodings(single), 'one pixel');
});

test('a pixel buffer of the wrong size is refused', () => {
  assert.throws(() => encoder.encodePng(new Uint8Array(12), 2, 2), /pixel buffer does not match the image size/);
});
