#!/usr/bin/env node
// Layout cost in Node for the options that multiply work: a waterfall's
// totals that try leaders (10,000 x 20 and 10,000 x 5), reference lines
// whose labels find no place on 10,000 bars, a right axis stretched to a
// left one pinned far below zero, a scatter with
// named points, pies whose labels do not all fit (so a legend names the
// rest), and each chart family at 2,500, 5,000 and 10,000 categories, its
// growth per doubling. With QUILLFRAME_BENCH_BASE set to another checkout
// (its node_modules present), every case is also a multiple of that
// checkout's engine, the two timed in turn in this process so that the
// load the machine carries falls on both alike. QUILLFRAME_BENCH_CASES=
// growth or =ratios runs one half.
//
// Each figure is the mean time of a run of builds back to back, the least
// of its rounds (QUILLFRAME_BENCH_RUNS, 5 unless set), the engines (or the
// sizes) taking turns within a round: a build's garbage is collected during
// the builds after it, so single builds time some with no collection at
// all and others with some, and the least of a few single builds read one
// case in several at twice its time. A growth is read at 2,500, 5,000 and
// 10,000 categories, each size building as many categories in all (16, 8
// and 4 builds). Beside it stands the growth of a stand-in that is linear
// by construction at as many marks: what this machine's memory adds at
// that size whatever the layout does.
import { loadavg } from 'node:os';
import v8 from 'node:v8';
import vm from 'node:vm';
import { benchEngines } from './engines.mjs';
import { FAMILIES, largeDocument } from '../../web/tools/large-docs.mjs';
import { namedScatter } from '../../web/tools/named_scatter.mjs';
import { linearStandIn } from './linear_control.mjs';

const engines = await benchEngines();
const runs = Math.max(1, Number(process.env.QUILLFRAME_BENCH_RUNS ?? 5));
const only = process.env.QUILLFRAME_BENCH_CASES;
// A part of the labels, e.g. "scatter", keeps only the cases it names.
const named = process.env.QUILLFRAME_BENCH_ONLY;

// A pie of `n` slices at 1280 x 720 whose thin slices' labels find no
// place: a legend names them.
function crowdedPie(e, type, n) {
  const doc = e.defaultChartDocument();
  doc.chartType = type;
  doc.texts.title = 'Revenue by unit';
  doc.data.categories = Array.from({ length: n }, (_, c) => `Business unit ${c + 1}`);
  doc.data.series = [{ name: 'Revenue', values: Array.from({ length: n }, (_, c) => (c < 6 ? 300 - c * 40 : 2 + (c % 5))) }];
  doc.dataLabels.visible = true;
  doc.dataLabels.parts = ['absolute', 'percentage'];
  return doc;
}

// `lines` reference lines a unit apart across `n` bars: most of their
// labels find no place and try every one they are offered.
function referenceLines(e, n, lines) {
  const doc = largeDocument(e, 'clusteredBar', n, 1);
  doc.annotations = Array.from({ length: lines }, (_, k) => ({ id: `r${k}`, kind: 'horizontalLine', value: 20 + (100 * k) / lines }));
  return doc;
}

// Clustered bars `n` x 20 with `arrows` difference arrows, each naming a
// series, spread over the categories: a label's places are each asked of
// the bars near them.
function namedArrows(e, n, arrows) {
  const doc = largeDocument(e, 'clusteredBar', n, 20);
  doc.annotations = Array.from({ length: arrows }, (_, k) => {
    const c0 = Math.floor((k * n) / arrows);
    return { id: `d${k}`, kind: 'differenceArrow', startCategory: c0, endCategory: Math.min(n - 1, c0 + Math.floor(n / arrows / 2)), seriesIndex: k % 20 };
  });
  return doc;
}

// A combo whose right axis is stretched to line its zero up with a left
// axis pinned far below zero (not as far as -1e6 to 1, which an engine that
// counts the stretched ticks one by one does not finish).
function pinnedLeftAxis(e) {
  const doc = e.defaultChartDocument();
  doc.chartType = 'combo';
  doc.data = { categories: ['2021', '2022', '2023', '2024'], series: [{ name: 'Revenue', values: [10, 20, 30, 40] }, { name: 'Margin', values: [5, 8, 12, 20] }] };
  doc.setup.combo.rightAxisSeries = [1];
  Object.assign(doc.axes.primaryRange, { min: -1e7, max: 1000 });
  return doc;
}

// [case, builds in a run, document]
const ratios = [
  ['waterfall 10,000 x 20', 1, (e) => largeDocument(e, 'waterfall', 10_000, 20)],
  ['waterfall 10,000 x 5', 2, (e) => largeDocument(e, 'waterfall', 10_000, 5)],
  ['scatter 300, none named', 20, (e) => namedScatter(e, 300, 0)],
  ['scatter 300, 5 named', 20, (e) => namedScatter(e, 300, 5)],
  ['scatter 2,000, none named', 10, (e) => namedScatter(e, 2000, 0)],
  ['scatter 2,000, 20 named', 10, (e) => namedScatter(e, 2000, 20)],
  ['10,000 bars, 50 reference lines', 2, (e) => referenceLines(e, 10_000, 50)],
  ['10,000 bars, 200 reference lines', 2, (e) => referenceLines(e, 10_000, 200)],
  ['combo, left axis -1e7 to 1,000', 2, (e) => pinnedLeftAxis(e)],
  ['clustered bars 10,000 x 20, no arrows', 1, (e) => namedArrows(e, 10_000, 0)],
  ['clustered bars 10,000 x 20, 200 named difference arrows', 1, (e) => namedArrows(e, 10_000, 200)],
  ['pie 40 slices, legend of the thin', 20, (e) => crowdedPie(e, 'pie', 40)],
  ['donut 120 slices, legend of the thin', 20, (e) => crowdedPie(e, 'donut', 120)],
];
const sizes = [2_500, 5_000, 10_000];
const points = (type) => (type === 'scatter' ? 2 : type === 'bubble' ? 3 : 4);
const ratioCases = (only === 'growth' ? [] : ratios).filter(([label]) => !named || label.includes(named));
const growthFamilies = (only === 'ratios' ? [] : FAMILIES).filter(([family]) => !named || family.includes(named));

const loads = [];
// A case read as a multiple of another of this engine's: what the option
// adds to the chart without it.
const VERSUS = { 'clustered bars 10,000 x 20, 200 named difference arrows': 'clustered bars 10,000 x 20, no arrows' };
const timed = new Map();
// The collector, run before each case so that what the last one left
// (a pie of 10,000 slices leaves much) is not collected during this one.
v8.setFlagsFromString('--expose-gc');
const collect = vm.runInNewContext('gc');
// The mean of `builds` builds back to back.
async function meanOf(build, builds) {
  const t0 = performance.now();
  for (let b = 0; b < builds; b++) build();
  const ms = (performance.now() - t0) / builds;
  // The collector's tasks run between runs, not in the next one timed.
  await new Promise((done) => setImmediate(done));
  return ms;
}
for (const [label, builds, make] of ratioCases) {
  collect();
  const docs = engines.map(([, e]) => make(e));
  // One build untimed first, so that no case carries the compiler's warm-up.
  for (const k of engines.keys()) engines[k][1].buildScene(docs[k], engines[k][1].measurer);
  const best = engines.map(() => Infinity);
  for (let round = 0; round < runs; round++) {
    // In turn, the base first on odd rounds, so neither always runs warm.
    const order = round % 2 ? [...engines.keys()].reverse() : [...engines.keys()];
    for (const k of order) {
      const [, e] = engines[k];
      best[k] = Math.min(best[k], await meanOf(() => e.buildScene(docs[k], e.measurer), builds));
    }
    loads.push(loadavg()[0]);
  }
  const [mine, base] = best;
  // The work counted in one build, where the engine counts it.
  const work = engines.map(([, e], k) => {
    if (!e.layoutWork) return null;
    e.layoutWork.visits = 0;
    e.buildScene(docs[k], e.measurer);
    return e.layoutWork.visits;
  });
  const counted = work[0] === null ? '' : `; ${work[0]} visits` + (work[1] ? `, ${(work[0] / work[1]).toFixed(2)} times the base's ${work[1]}` : '');
  const against = VERSUS[label];
  const versus = against && timed.has(against) ? `, ${(mine / timed.get(against)).toFixed(2)} times "${against}"` : '';
  timed.set(label, mine);
  console.log(`${label}: ${mine.toFixed(1)} ms` + (base ? `, ${(mine / base).toFixed(2)} times the base's ${base.toFixed(1)} ms` : '') + versus + counted + ` (load ${loadavg()[0].toFixed(1)})`);
}

// At every size as many categories in all.
const ALL_CATEGORIES = 40_000;
const perDoubling = (at) => at.slice(1).map((t, i) => (t / at[i]).toFixed(2)).join(', ');
async function growthOf(makeBuilds) {
  collect();
  const builds = sizes.map(makeBuilds);
  for (const build of builds) build();
  const best = sizes.map(() => Infinity);
  for (let round = 0; round < runs; round++) {
    for (let k = 0; k < sizes.length; k++) best[k] = Math.min(best[k], await meanOf(builds[k], ALL_CATEGORIES / sizes[k]));
    loads.push(loadavg()[0]);
  }
  return best;
}
if (growthFamilies.length) {
  const control = await growthOf((n) => () => linearStandIn(4 * n));
  console.log(`linear stand-in of 10,000 to 40,000 marks: ${control.map((t) => t.toFixed(1)).join(' / ')} ms, growth per doubling ${perDoubling(control)}`);
}
for (const [family, type] of growthFamilies) {
  const line = [];
  for (const [name, e] of engines) {
    const at = await growthOf((n) => {
      const doc = largeDocument(e, type, n, points(type));
      doc.dataLabels.visible = true;
      return () => e.buildScene(doc, e.measurer);
    });
    line.push(`${name} ${at.map((t) => t.toFixed(0)).join(' / ')} ms, growth per doubling ${perDoubling(at)}`);
  }
  console.log(`${family} 2,500 / 5,000 / 10,000 labelled: ${line.join('; ')} (load ${loadavg()[0].toFixed(1)})`);
}
console.log(`load average while measuring: ${Math.min(...loads).toFixed(1)} to ${Math.max(...loads).toFixed(1)}`);
