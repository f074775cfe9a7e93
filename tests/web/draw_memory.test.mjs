// What the largest charts cost the page's memory on their way in. A page's
// collector lets the heap grow by a multiple of what it last kept before it
// collects again, so what a draw leaves behind for the collector, not only
// what it keeps, decides how far a window's process grows: a stack of
// 200,000 parts once left some megabytes of garbage per thousand marks in
// writing its paths and checking its values, and a window replacing it
// twice over passed a gigabyte. Allocations are counted by V8's sampling
// profiler, with the objects already collected included, per mark drawn.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { Session } from 'node:inspector/promises';
import { loadEngine } from '../../web/tools/node-engine.mjs';
import { loadPageModule } from '../../web/tools/node-module.mjs';
import { largeDocument } from '../../web/tools/large-docs.mjs';

let engine;
let ops;
let session;
before(async () => {
  engine = await loadEngine();
  ops = await loadPageModule('web/src/chart/ops/registry.ts');
  session = new Session();
  session.connect();
});

// Bytes allocated while `work` runs, garbage included.
async function allocated(work) {
  await session.post('HeapProfiler.startSampling', { samplingInterval: 256, includeObjectsCollectedByMajorGC: true, includeObjectsCollectedByMinorGC: true });
  work();
  const { profile } = await session.post('HeapProfiler.stopSampling');
  let total = 0;
  const add = (node) => {
    total += node.selfSize;
    node.children.forEach(add);
  };
  add(profile.head);
  return total;
}

// Elements are only counted here: their attributes go nowhere.
const quietDocument = {
  createElementNS: () => ({ setAttribute() {}, setAttributeNS() {}, appendChild() {} }),
  createTextNode: () => ({}),
};

const CATEGORIES = 4_000;
const SERIES = 20;
const MARKS = CATEGORIES * SERIES;

test('a long stack is laid out without a pair, a key text or a list for each of its parts', async () => {
  const doc = largeDocument(engine, 'stackedBar', CATEGORIES, SERIES);
  engine.buildScene(doc, engine.measurer);
  let scene;
  const perMark = (await allocated(() => {
    scene = engine.buildScene(doc, engine.measurer);
  })) / MARKS;
  // Every part still has its node, its box and its label's record.
  assert.equal(scene.nodes.filter((node) => node.role === 'segment').length, MARKS);
  assert.equal(scene.labels.filter((label) => label.id.startsWith('label:')).length, MARKS);
  // The nodes, bars and label texts a part needs take some 1,400 bytes
  // here; a pair for each part's ends and its span, a list of all the ends
  // for each use, a text per number's pieces and a key per hidden label
  // took 2,000.
  assert.ok(perMark < 1_750, `${perMark.toFixed(0)} bytes allocated per part`);
});

test('a dense chart is written as paths without a text for each of its marks and numbers', async () => {
  const doc = largeDocument(engine, 'stackedBar', CATEGORIES, SERIES);
  const scene = engine.buildScene(doc, engine.measurer);
  assert.equal(scene.nodes.filter((node) => node.role === 'segment').length, MARKS);
  engine.buildSvgElement(scene, quietDocument);
  // Each mark's outline and numbers as texts of their own, gathered in maps
  // by mark, took about 1,000 bytes a mark; the path's bytes take 180.
  const perMark = (await allocated(() => engine.buildSvgElement(scene, quietDocument))) / MARKS;
  assert.ok(perMark < 450, `${perMark.toFixed(0)} bytes allocated per mark written`);
});

test('a large document is checked on its way in without a path text for each value', async () => {
  const doc = JSON.parse(JSON.stringify(largeDocument(engine, 'stackedBar', CATEGORIES, SERIES)));
  const current = engine.defaultChartDocument();
  ops.runChartOp('set_chart_data', current, { chart_data: largeDocument(engine, 'stackedBar', 12, 1) });
  let result;
  const perValue = (await allocated(() => {
    result = ops.runChartOp('set_chart_data', current, { chart_data: doc });
  })) / MARKS;
  assert.equal(result.doc.data.series[SERIES - 1].values.length, CATEGORIES, 'the document is taken');
  // The document is still copied and compared as before (some 170 bytes a
  // value); a path text made for every value each time it was checked
  // took 640.
  assert.ok(perValue < 380, `${perValue.toFixed(0)} bytes allocated per value`);
  // A wrong value is still named by its path.
  doc.data.series[3].values[1234] = 'x';
  assert.throws(() => ops.runChartOp('set_chart_data', current, { chart_data: doc }), /data\.series\[3\]\.values\[1234\] must be a number or null/);
});

// The paths' numbers are written digit by digit: exactly as the markup
// writes a number anywhere else (at most two decimals, no negative zero,
// nothing for a value that is not finite), whatever its size.
test('dense paths write every number as the rest of the markup does', () => {
  const n = (v) => {
    if (!Number.isFinite(v)) return '0';
    const r = Math.round(v * 100) / 100;
    return Object.is(r, -0) ? '0' : String(r);
  };
  const values = [0, -0, -0.004, -0.005, 0.005, 0.015, 1.005, 12.345, 99.995, -99.995, 0.1, 0.07, 1 / 3, -2 / 3, 1234567.891,
    9.99e12, 1e13, 123456789012.345, 1e15, 2.5e17, 1e21, -1e22, NaN, Infinity, -Infinity];
  for (let i = 0; values.length < 2_100; i++) values.push(Math.sin(i) * 10 ** ((i % 19) - 4));
  const nodes = values.map((x, i) => ({
    kind: 'rect', id: `r${i}`, role: 'segment', fill: '#000000',
    box: { x, y: values[(i + 1) % values.length], w: values[(i + 2) % values.length], h: values[(i + 3) % values.length] },
  }));
  const scene = { width: 100, height: 100, background: '#FFFFFF', plot: { x: 0, y: 0, w: 100, h: 100 }, nodes, labels: [], notes: [] };
  const outlines = [...engine.writeSvg(scene).matchAll(/ d="([^"]*)"/g)].flatMap((m) => m[1].split('z').slice(0, -1));
  const want = nodes.map(({ box: b }) => {
    const w = Math.max(0, b.w);
    return `M${n(b.x)} ${n(b.y)}h${n(w)}v${n(Math.max(0, b.h))}h${n(-w)}`;
  });
  assert.deepEqual(outlines, want);
});
