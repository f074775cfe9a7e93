#!/usr/bin/env node
// Chart engine timings in Node: building the scene and writing the SVG for a
// 12-category, 4-series stacked chart, and the PNG export of it at scale 2
// through resvg-js and through resvg's WASM build (what the page uses).
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { loadEngine } from '../../web/tools/node-engine.mjs';
import { FONT_FACES } from '../../web/tools/fonts.mjs';
import { initWasm, Resvg } from '@resvg/resvg-wasm';

const e = await loadEngine();
const doc = e.defaultChartDocument();
doc.chartType = 'stackedBar';
doc.texts.title = 'Revenue by region and month';
doc.texts.subtitle = 'EUR m, 2024';
doc.data.categories = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
doc.data.series = ['Europe', 'Americas', 'Asia', 'Other'].map((name, s) => ({ name, values: doc.data.categories.map((_, c) => 20 + ((c * 17 + s * 29) % 40)) }));
doc.totals.visible = true;

function time(label, runs, fn) {
  for (let i = 0; i < 3; i++) fn();
  const samples = [];
  for (let i = 0; i < runs; i++) {
    const start = process.hrtime.bigint();
    fn();
    samples.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  samples.sort((a, b) => a - b);
  console.log(`${label}: median ${samples[Math.floor(runs / 2)].toFixed(2)} ms, p95 ${samples[Math.floor(runs * 0.95)].toFixed(2)} ms over ${runs} runs`);
}

let svg = '';
time('scene + SVG, 12 categories x 4 series stacked (Node, harfbuzz metrics)', 100, () => {
  svg = e.renderChart(doc, e.measurer).svg;
});
time('PNG export at scale 2 (resvg-js)', 20, () => e.renderPngNode(svg, { scale: 2 }));

const require = createRequire(import.meta.url);
await initWasm(readFileSync(require.resolve('@resvg/resvg-wasm/index_bg.wasm')));
// The faces the page loads at start: Carlito and the CJK fallbacks.
const fonts = FONT_FACES.filter((f) => f.family !== 'Carlito' ? f.family === 'NanumGothic' || f.family === 'Droid Sans Fallback' : f.style === 'regular' || f.style === 'bold').map((f) => new Uint8Array(readFileSync(f.path)));
time('PNG export at scale 2 (resvg WASM, as in the page)', 20, () => {
  const r = new Resvg(svg, { font: { fontBuffers: fonts, defaultFontFamily: 'Carlito' }, fitTo: { mode: 'zoom', value: 2 } });
  const image = r.render();
  image.asPng();
  image.free();
  r.free();
});
