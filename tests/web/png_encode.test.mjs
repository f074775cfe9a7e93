// The page's chart PNG encoder against resvg's own: the same pixels after
// decoding (zlib's inflate checks the stream and its Adler-32), for opaque
// charts, translucent ones (straight colour rounded as resvg rounds it),
// and images too wide for a match against the row above (as small as the
// narrower ones, and read by a real PNG decoder). Large images are
// drawn and encoded in bands: the same PNG as one written whole, of an image
// the size a whole drawing has and drawn as it draws.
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
let raster;
let engine;
let fonts;
before(async () => {
  encoder = await loadPageModule('web/src/chart/png_encode.ts');
  raster = await loadPageModule('tests/web/modules/rasteriser.ts');
  await raster.initWasm(readFileSync(createRequire(join(root, 'package.json')).resolve('@resvg/resvg-wasm/index_bg.wasm')));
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

// No background and the whole drawing at 60 %: every pixel translucent, the
// empty ones fully transparent.
function translucent(svg) {
  return svg.replace(/fill="#FFFFFF"/gi, 'fill="none"').replace('<svg', '<svg opacity="0.6"');
}

test('charts encode to the pixels resvg encodes, opaque and translucent', () => {
  const svg = engine.renderChart(stackedBar(), engine.measurer).svg;
  assertSamePixels(bothEncodings(svg, 2), 'stacked bar at scale 2');
  const line = engine.defaultChartDocument();
  line.chartType = 'line';
  assertSamePixels(bothEncodings(engine.renderChart(line, engine.measurer).svg), 'default line chart');
  assertSamePixels(bothEncodings(translucent(svg)), 'translucent chart');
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

// A PNG read back by resvg's own decoder (the Rust png crate, which checks
// each chunk's CRC and undoes every filter): drawn 1:1 as an image.
function decodedByResvg(png, width, height) {
  const svg = `<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="${width}" height="${height}">`
    + `<image width="${width}" height="${height}" image-rendering="optimizeSpeed" xlink:href="data:image/png;base64,${Buffer.from(png).toString('base64')}"/></svg>`;
  return Buffer.from(drawnPixels(svg, 1).pixels);
}

// 2,500 bars of 20 colours with gridlines across, as a dense bar chart draws.
function denseBars(width, height) {
  const bars = Array.from({ length: 2500 }, (_, i) => {
    const top = 10 + ((i * 37) % (height - 20));
    return `<rect x="${(i * width) / 2500}" y="${top}" width="${width / 2500 * 0.8}" height="${height - top}" fill="#${((i % 20) * 0x0b1d3f + 0x203040).toString(16).slice(-6)}"/>`;
  });
  const grid = Array.from({ length: 5 }, (_, k) => `<rect y="${20 + k * 30}" width="${width}" height="1" fill="#d9d9d9"/>`);
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}"><rect width="${width}" height="${height}" fill="#ffffff"/>${grid.join('')}${bars.join('')}</svg>`;
}

test('rows of any width keep their compression and decode with a PNG decoder', () => {
  // Either side of the width whose row is farther back than deflate
  // reaches (8,192 pixels), and twice past it.
  const sizes = {};
  for (const width of [8064, 8256, 16500]) {
    const { pixels, width: w, height: h } = drawnPixels(denseBars(width, 180), 1);
    const straight = encoder.straightAlpha(pixels);
    const png = encoder.encodePng(straight, w, h);
    sizes[width] = png.length;
    assert.ok(decode(png).pixels.equals(Buffer.from(straight)), `${width} wide: inflated and unfiltered`);
    assert.ok(decodedByResvg(png, w, h).equals(Buffer.from(straight)), `${width} wide: decoded by resvg`);
  }
  assert.ok(sizes[8256] < 2 * sizes[8064], `8,256 wide ${sizes[8256]} bytes against ${sizes[8064]} at 8,064`);
  assert.ok(sizes[16500] < 2 * (16500 / 8064) * sizes[8064], `16,500 wide ${sizes[16500]} bytes against ${sizes[8064]} at 8,064`);
});

test('a pixel buffer of the wrong size is refused', () => {
  assert.throws(() => encoder.encodePng(new Uint8Array(12), 2, 2), /pixel buffer does not match the image size/);
});

// The pixels resvg draws for `svg`, premultiplied as it draws them.
function drawnPixels(svg, scale) {
  const resvg = new Resvg(svg, { font: { fontBuffers: fonts, defaultFontFamily: 'Carlito' }, fitTo: { mode: 'zoom', value: scale } });
  const image = resvg.render();
  try {
    return { pixels: image.pixels, width: image.width, height: image.height };
  } finally {
    image.free();
    resvg.free();
  }
}

test('a PNG written in bands of any height is the PNG written whole', () => {
  const chart = engine.renderChart(stackedBar(), engine.measurer).svg;
  const wide = '<svg xmlns="http://www.w3.org/2000/svg" width="8200" height="9"><rect width="8200" height="9" fill="#204080"/><rect x="100" y="2" width="4000" height="5" fill="#ff8000" fill-opacity="0.5"/></svg>';
  const images = [
    ['opaque chart', drawnPixels(chart, 1)],
    ['translucent chart', drawnPixels(translucent(chart), 1)],
    ['rows too long to reach back to', drawnPixels(wide, 1)],
  ];
  for (const [what, { pixels, width, height }] of images) {
    const straight = encoder.straightAlpha(pixels);
    const whole = encoder.encodePng(straight, width, height);
    const rowBytes = width * 4;
    // Bands of one row, of a few, uneven ones, and one of every row.
    for (const heights of [[1], [7], [2, 1, 5, 3], [height]]) {
      const png = new encoder.PngBands(width, height);
      for (let top = 0, k = 0; top < height; k++) {
        const rows = Math.min(heights[k % heights.length], height - top);
        png.add(straight.subarray(top * rowBytes, (top + rows) * rowBytes));
        top += rows;
      }
      assert.ok(Buffer.from(png.end()).equals(Buffer.from(whole)), `${what} in bands of ${heights.join(', ')} rows`);
    }
  }
  // Rows past the image, or an image left short, are refused.
  const png = new encoder.PngBands(2, 2);
  assert.throws(() => png.add(new Uint8Array(24)), /pixel buffer does not match the image size/);
  png.add(new Uint8Array(8));
  assert.throws(() => png.end(), /pixel buffer does not match the image size/);
});

test('an image drawn in bands has the size of one drawn whole and the same drawing', () => {
  const chart = engine.renderChart(stackedBar(), engine.measurer).svg;
  const pie = engine.defaultChartDocument();
  pie.chartType = 'pie';
  const cases = [
    { what: 'stacked bar at scale 2', svg: chart, scale: 2 },
    { what: 'stacked bar at 60 % on nothing at scale 1.3', svg: chart.replace(/fill="#FFFFFF"/gi, 'fill="none"').replaceAll('fill="#', 'fill-opacity="0.6" fill="#'), scale: 1.3 },
    { what: 'pie at scale 0.7', svg: engine.renderChart(pie, engine.measurer).svg, scale: 0.7 },
    { what: 'pie at scale 1', svg: engine.renderChart(pie, engine.measurer).svg, scale: 1 },
    { what: 'stacked bar at scale 1.1', svg: chart, scale: 1.1 },
  ];
  for (const { what, svg, scale } of cases) {
    const whole = decode(raster.rasterise(svg, fonts, { scale }).png);
    const reference = decode(bothEncodings(svg, scale).reference);
    assert.ok(whole.pixels.equals(reference.pixels), `${what}: drawn whole as resvg draws it`);
    const stride = whole.width * 4;
    // Bands of 64 rows, of 100 (the last one short), and of a single row,
    // which is drawn as the thinnest band.
    for (const band of [64 * whole.width, 100 * whole.width, 1]) {
      const image = raster.rasterise(svg, fonts, { scale }, { whole: 0, band });
      const banded = decode(image.png);
      assert.deepEqual([image.width, image.height, banded.width, banded.height], [whole.width, whole.height, whole.width, whole.height], what);
      // The same shapes in the same places: the antialiasing of edge pixels
      // may round apart, but far less than a band drawn a row out of place.
      let apart = 0;
      let up = 0;
      let down = 0;
      for (let i = stride; i < whole.pixels.length - stride; i++) {
        apart += Math.abs(whole.pixels[i] - banded.pixels[i]);
        up += Math.abs(whole.pixels[i - stride] - banded.pixels[i]);
        down += Math.abs(whole.pixels[i + stride] - banded.pixels[i]);
      }
      const shifted = Math.min(up, down);
      assert.ok(apart * 10 < shifted, `${what} in bands of ${band} pixels: ${apart} apart, against ${shifted} a row out of place`);
    }
  }
});

test('a drawing resvg would draw in layers is drawn whole', () => {
  // A group opacity makes a layer, and resvg fails on a layer cut to a band
  // a few rows high.
  const layered = '<svg xmlns="http://www.w3.org/2000/svg" width="100" height="80" opacity="0.6"><rect x="10" y="10" width="50" height="50" fill="#c00000"/></svg>';
  const whole = raster.rasterise(layered, fonts, { scale: 1 });
  const asked = raster.rasterise(layered, fonts, { scale: 1 }, { whole: 0, band: 100 });
  assert.ok(Buffer.from(asked.png).equals(Buffer.from(whole.png)));
});
