#!/usr/bin/env node
// The page's PNG encoder alone (the pixels drawn beforehand): the gallery at
// scale 2, and a dense 2,500 x 20 bar chart either side of 8,192 px wide,
// where a row is farther back than deflate can reach. Bytes and the median
// time of 5 encodings.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { initWasm, Resvg } from '@resvg/resvg-wasm';
import { loadPageModule } from '../../web/tools/node-module.mjs';
import { loadEngine } from '../../web/tools/node-engine.mjs';
import { FONT_PATHS } from '../../web/tools/fonts.mjs';
import { galleryDocuments } from '../../web/tools/gallery-docs.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const engine = await loadEngine();
const encoder = await loadPageModule('web/src/chart/png_encode.ts');
await initWasm(readFileSync(createRequire(join(root, 'package.json')).resolve('@resvg/resvg-wasm/index_bg.wasm')));
const fonts = FONT_PATHS.map((path) => new Uint8Array(readFileSync(path)));

function drawn(doc, scale) {
  const resvg = new Resvg(engine.renderChart(doc, engine.measurer).svg, { font: { fontBuffers: fonts, defaultFontFamily: 'Carlito' }, fitTo: { mode: 'zoom', value: scale } });
  const image = resvg.render();
  const out = { pixels: encoder.straightAlpha(image.pixels.slice()), width: image.width, height: image.height };
  image.free();
  resvg.free();
  return out;
}

function median(fn) {
  const times = [];
  for (let i = 0; i < 5; i++) {
    const start = performance.now();
    fn();
    times.push(performance.now() - start);
  }
  return times.sort((a, b) => a - b)[2];
}

const gallery = galleryDocuments(engine).map((doc) => drawn(doc, 2));
let galleryBytes = 0;
const galleryTime = median(() => {
  galleryBytes = 0;
  for (const { pixels, width, height } of gallery) galleryBytes += encoder.encodePng(pixels, width, height).length;
});
console.log(`png_encode: gallery, ${gallery.length} charts at scale 2 | ${(galleryBytes / 1e6).toFixed(3)} MB | ${galleryTime.toFixed(1)} ms`);

const dense = engine.defaultChartDocument();
dense.chartType = 'clusteredBar';
dense.data.categories = Array.from({ length: 2500 }, (_, i) => `C${i}`);
dense.data.series = Array.from({ length: 20 }, (_, s) => ({ name: `S${s}`, values: dense.data.categories.map((_, c) => 1 + ((c * 7 + s * 13) % 97)) }));
for (const width of [8064, 8256]) {
  dense.canvas.width = width / 8;
  dense.canvas.height = 200;
  const { pixels, width: w, height: h } = drawn(dense, 8);
  let bytes = 0;
  const time = median(() => { bytes = encoder.encodePng(pixels, w, h).length; });
  console.log(`png_encode: dense 2,500 x 20 bars, ${w} x ${h} | ${(bytes / 1e6).toFixed(2)} MB | ${time.toFixed(0)} ms`);
}
