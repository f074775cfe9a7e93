#!/usr/bin/env node
// Pie and donut layout cost in Node, as ratios: a 12-slice donut with six
// thin slices, and 2,000 slices on a 1000 x 10000 canvas and 10,000 at
// 3840 x 2160, each with and without a slice drawn out. Prints the drawn-out
// pie as a multiple of the same pie without; with QUILLFRAME_BENCH_BASE set
// to another checkout (its node_modules installed), every case also as a
// multiple of that checkout's engine, the two timed in turn in this warm
// process. Each figure is the least of its runs.
import { loadavg } from 'node:os';
import { benchEngines } from './engines.mjs';

const engines = await benchEngines();

const units = ['Retail', 'Wholesale', 'Online', 'Services', 'Leasing', 'Insurance', 'Payments', 'Logistics', 'Media', 'Licensing', 'Consulting', 'Other'];
function pie(e, type, categories, values, canvas, drawnOut) {
  const doc = e.defaultChartDocument();
  doc.chartType = type;
  doc.texts.title = 'Revenue by unit';
  doc.data.categories = categories;
  doc.data.series = [{ name: 'Revenue', values }];
  doc.dataLabels.parts = ['absolute', 'percentage'];
  if (canvas) doc.canvas = canvas;
  if (drawnOut) doc.setup.pie.explode = [0];
  return doc;
}
const many = (n) => [Array.from({ length: n }, (_, c) => `Day ${c + 1}`), Array.from({ length: n }, (_, c) => 10 + ((c * 37) % 50))];
// [label, runs, document of an engine]
const cases = [
  ['donut, 12 slices, 6 thin', 30, (e) => pie(e, 'donut', units, [320, 240, 180, 120, 90, 60, 8, 7, 6, 5, 4, 3])],
  ['pie, 2,000 slices, 1000 x 10000', 3, (e) => pie(e, 'pie', ...many(2000), { width: 1000, height: 10000 }, false)],
  ['pie, 2,000 slices, 1000 x 10000, one drawn out', 3, (e) => pie(e, 'pie', ...many(2000), { width: 1000, height: 10000 }, true)],
  ['pie, 10,000 slices, 3840 x 2160', 2, (e) => pie(e, 'pie', ...many(10_000), { width: 3840, height: 2160 }, false)],
  ['pie, 10,000 slices, 3840 x 2160, one drawn out', 2, (e) => pie(e, 'pie', ...many(10_000), { width: 3840, height: 2160 }, true)],
];

const least = {};
for (const [label, runs, make] of cases) {
  const docs = engines.map(([, e]) => make(e));
  engines.forEach(([, e], k) => e.buildScene(docs[k], e.measurer)); // warm up
  for (let run = 0; run < runs; run++) {
    engines.forEach(([name, e], k) => {
      const t0 = performance.now();
      e.buildScene(docs[k], e.measurer);
      const ms = performance.now() - t0;
      least[`${name}:${label}`] = Math.min(least[`${name}:${label}`] ?? Infinity, ms);
    });
  }
}
console.log(`load average ${loadavg().map((l) => l.toFixed(2)).join(' ')}`);
for (const [label] of cases) {
  const base = least[`base:${label}`];
  console.log(`${label}: ${least[`this:${label}`].toFixed(1)} ms` + (base ? `, ${(least[`this:${label}`] / base).toFixed(2)} times the base's ${base.toFixed(1)} ms` : ''));
}
for (const n of ['2,000 slices, 1000 x 10000', '10,000 slices, 3840 x 2160']) {
  for (const [name] of engines) {
    const ratio = least[`${name}:pie, ${n}, one drawn out`] / least[`${name}:pie, ${n}`];
    console.log(`${name}: pie of ${n} with one slice drawn out is ${ratio.toFixed(2)} times the same pie without`);
  }
}
