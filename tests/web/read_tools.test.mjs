// The tools that read a drawn chart (explain_label_placement, get_chart_layout,
// check_chart) must keep their work in step with the chart: on twice the
// parts, at most 2.5 times the work, counted as the reads of the scene's
// nodes and their boxes (the same on any machine, whatever the algorithm).
// And the grid they ask which boxes meet must find exactly what comparing
// every pair finds; a list too long for the shell's report is cut and says
// how much it lost.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { loadEngine } from '../../web/tools/node-engine.mjs';
import { largeDocument } from '../../web/tools/large-docs.mjs';
import { loadPageModule } from '../../web/tools/node-module.mjs';

let e, ops, grid, size;
before(async () => {
  e = await loadEngine();
  ops = await loadPageModule('web/src/chart/ops/registry.ts');
  grid = await loadPageModule('web/src/chart/box_grid.ts');
  size = await loadPageModule('web/src/chart/ops/answer_size.ts');
});

// The scene with every node, the node list and each box counting the
// properties read from them.
function counted(scene) {
  const reads = { count: 0 };
  const wrap = (value) => new Proxy(value, {
    get(target, key, receiver) {
      reads.count++;
      return Reflect.get(target, key, receiver);
    },
  });
  const nodes = wrap(scene.nodes.map((n) => wrap({ ...n, box: wrap({ ...n.box }) })));
  return { scene: { ...scene, nodes, labels: [...scene.labels] }, reads };
}

// [what, document of `n` steps]: a stack of thin parts whose labels are
// hidden, and bars on a canvas widening with them, so that about half
// keep a label.
const charts = [
  ['stackedBar n x 10', (n) => largeDocument(e, 'stackedBar', n, 10)],
  ['clusteredBar n x 2, 40n px wide', (n) => {
    const doc = largeDocument(e, 'clusteredBar', n, 2);
    doc.canvas.width = 40 * n;
    return doc;
  }],
];
const tools = [
  ['explain_label_placement', {}],
  ['get_chart_layout', { include_segments: true, include_labels: true }],
  ['check_chart', {}],
];

test('each read tool does at most 2.5 times the work on twice the parts', () => {
  for (const [what, make] of charts) {
    const work = (n, tool, args) => {
      const doc = make(n);
      const { scene, reads } = counted(e.renderChart(doc, e.measurer).scene);
      ops.runChartOp(tool, doc, args, { scene });
      return reads.count;
    };
    for (const [tool, args] of tools) {
      const [small, large] = [work(100, tool, args), work(200, tool, args)];
      assert.ok(large <= 2.5 * small, `${tool} on ${what}: ${small} reads at 100, ${large} at 200 (${(large / small).toFixed(2)} times)`);
    }
  }
});

// A seeded stream of numbers in [0, 1).
function random(seed) {
  let s = seed >>> 0;
  return () => ((s = (Math.imul(s, 1664525) + 1013904223) >>> 0) / 2 ** 32);
}

const overlaps = (a, b) => a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
const inExtent = (b, x, y) => Math.min(b.x, b.x + b.w) <= x && x <= Math.max(b.x, b.x + b.w) && Math.min(b.y, b.y + b.h) <= y && y <= Math.max(b.y, b.y + b.h);

test('the grid finds every meeting pair and every box under a point that comparing them all finds', () => {
  // [what, boxes]: hair-thin bars under wide texts, boxes of negative or no
  // size, boxes not finite, and boxes far apart in size and place.
  const cases = [
    ['thin bars and wide texts', (r) => Array.from({ length: 600 }, (_, i) => (i % 50 === 0
      ? { x: r() * 900, y: r() * 400, w: 100 + r() * 800, h: 10 + r() * 20 }
      : { x: 100 + i * 1.3, y: 300 - r() * 200, w: 0.2 + r(), h: 10 + r() * 200 }))],
    ['negative, empty and unbounded boxes', (r) => Array.from({ length: 300 }, (_, i) => {
      const b = { x: r() * 300, y: r() * 300, w: (r() - 0.4) * 40, h: (r() - 0.4) * 40 };
      if (i % 37 === 0) b.w = 0;
      if (i % 41 === 0) b.w = Infinity;
      if (i % 43 === 0) b.y = -Infinity;
      if (i % 47 === 0) b.x = NaN;
      return b;
    })],
    ['clusters far apart', (r) => Array.from({ length: 400 }, (_, i) => ({ x: (i % 2 ? 1e6 : -5e5) + r() * 50, y: r() * 50, w: r() * 8, h: r() * 8 }))],
  ];
  for (const [what, make] of cases) {
    const boxes = make(random(what.length));
    const expected = [];
    for (let i = 0; i < boxes.length; i++) for (let j = i + 1; j < boxes.length; j++) if (overlaps(boxes[i], boxes[j])) expected.push([i, j]);
    const g = grid.BoxGrid.ofBoxes(boxes);
    assert.deepEqual(g.pairs(), { pairs: expected, total: expected.length }, `${what}: pairs, in order`);
    // Past a number kept, the first pairs and the count of them all.
    const keep = Math.floor(expected.length / 3);
    assert.deepEqual(g.pairs(null, keep), { pairs: expected.slice(0, keep), total: expected.length }, `${what}: the first ${keep} pairs`);
    // Boxes of one group are let be.
    const groups = boxes.map((b, i) => i % 3);
    assert.deepEqual(g.pairs(groups).pairs, expected.filter(([i, j]) => i % 3 !== j % 3), `${what}: pairs of different groups`);
    const r = random(7);
    for (let k = 0; k < 200; k++) {
      // Points on box corners as well as anywhere.
      const b = boxes[k % boxes.length];
      const [x, y] = k % 2 ? [b.x + b.w, b.y] : [r() * 1000 - 100, r() * 500 - 100];
      const seen = new Set();
      g.visit(x, y, x, y, (i) => seen.add(i));
      const missed = boxes.map((box, i) => i).filter((i) => inExtent(boxes[i], x, y) && !seen.has(i));
      assert.deepEqual(missed, [], `${what}: boxes under (${x}, ${y})`);
    }
  }
});

// A report as the MCP adapter writes it: formatted, inside a JSON string.
const written = (v, indent = 2) => Buffer.byteLength(JSON.stringify(JSON.stringify(v, null, indent))) - 2;

test('a list past the report limit is cut to fit, measured as the adapter writes it, and says how many it left out', () => {
  const bytes = (v) => written(v);
  const answer = { canvas: { width: 10 }, regions: Array.from({ length: 100 }, (_, i) => ({ id: `seg:${i}`, text: 'é'.repeat(i % 7) })), overlaps: Array.from({ length: 300 }, (_, i) => ({ a: `a${i}`, b: 'b]},"\\' })), notes: [] };
  // [left out by the answer's maker, limit, what must hold]
  const cases = [
    [{}, bytes(answer), (out) => assert.equal(out, answer, 'an answer that fits is the same answer')],
    [{ overlaps: 5 }, bytes(answer) + 40, (out) => assert.deepEqual(out, { ...answer, overlapsLeftOut: 5 }, 'what its maker left out is counted, the lists whole')],
    [{}, bytes(answer) - 1, (out) => {
      assert.ok(!out.regionsLeftOut && out.overlapsLeftOut > 0, 'the list within an equal share is kept whole, the longer one gives up the rest');
      assert.ok(bytes(out) > bytes(answer) - 250, `no more is left out than room for the counts needs: ${bytes(out)} of ${bytes(answer)} bytes kept`);
      assert.equal(out.regions.length, 100);
      assert.equal(out.overlaps.length + out.overlapsLeftOut, 300);
    }],
    [{ overlaps: 5 }, 4000, (out) => {
      assert.deepEqual(out.regions, answer.regions.slice(0, out.regions.length), 'the first items are kept, in order');
      assert.deepEqual(Object.keys(out), ['canvas', 'regions', 'regionsLeftOut', 'overlaps', 'overlapsLeftOut', 'notes']);
      assert.equal(out.overlaps.length + out.overlapsLeftOut, 305);
    }],
    [{}, 100, (out) => assert.deepEqual([out.regions.length, out.overlaps.length, out.regionsLeftOut, out.overlapsLeftOut], [0, 0, 100, 300])],
  ];
  for (const [before, limit, holds] of cases) {
    const out = size.fitLists(answer, ['regions', 'overlaps', 'notes'], before, limit);
    assert.ok(bytes(out) <= Math.max(limit, bytes({ ...answer, regions: [], overlaps: [], regionsLeftOut: 100, overlapsLeftOut: 300 })), `at most ${limit} bytes`);
    holds(out);
  }
});

test('a read of a large chart answers within 1 MiB as the adapter writes it, the rest counted', () => {
  const limit = 1_048_576;
  // The report with the call's duration, in a JSON-RPC line with a long id.
  const line = (report) => Buffer.byteLength(JSON.stringify({ id: 'x'.repeat(200), jsonrpc: '2.0', result: { content: [{ text: JSON.stringify({ ...report, duration_ms: 4_000_000 }, null, 2), type: 'text' }], isError: false } })) + 1;
  const doc = largeDocument(e, 'clusteredBar', 2_000, 10);
  const scene = e.renderChart(doc, e.measurer).scene;
  const layout = ops.runChartOp('get_chart_layout', doc, { include_segments: true, include_labels: true }, { scene }).details;
  assert.ok(line(layout) <= limit, `get_chart_layout: ${line(layout)} bytes`);
  const bars = scene.nodes.filter((n) => n.role === 'segment').length;
  assert.equal(bars, 20_000);
  assert.ok(layout.regionsLeftOut > 0 && layout.regions.length + layout.regionsLeftOut >= bars, `${layout.regions.length} regions kept, ${layout.regionsLeftOut} left out`);
  // Every label listed, with ids long enough to pass the limit.
  const labels = { ...scene, labels: scene.labels.map((l, i) => ({ ...l, id: `${l.id}:${'é"'.repeat(20)}${i}` })) };
  const explained = ops.runChartOp('explain_label_placement', doc, {}, { scene: labels }).details;
  assert.ok(line(explained) <= limit && explained.labelsLeftOut > 0, `explain_label_placement: ${line(explained)} bytes`);
  // A probe at a point over which 60,000 marks lie: the marks under it cut.
  const at = { x: scene.plot.x + 10, y: scene.plot.y + 10, w: 20, h: 20 };
  const piled = { ...scene, nodes: [...scene.nodes, ...Array.from({ length: 60_000 }, (_, i) => ({ kind: 'rect', id: `annotation:pile:${i}`, role: 'annotation', box: { ...at } }))] };
  const probed = ops.runChartOp('explain_label_placement', doc, { label_id: scene.labels[0].id, probe_x: at.x + 1, probe_y: at.y + 1 }, { scene: piled }).details;
  assert.ok(line(probed) <= limit && probed.probe.underLeftOut > 0, `explain_label_placement with a probe: ${line(probed)} bytes`);
  assert.ok(probed.probe.under.length + probed.probe.underLeftOut >= 60_000);
});

test('the slices of a pie never overlap one another, and another region overlaps only the slices its box meets', () => {
  const pie = (n, values) => {
    const doc = e.defaultChartDocument();
    doc.chartType = 'pie';
    doc.data = { categories: Array.from({ length: n }, (_, c) => `Slice ${c}`), series: [{ name: 'Share', values: values ?? Array.from({ length: n }, (_, c) => 1 + (c % 7)) }] };
    return doc;
  };
  const doc = pie(1_000);
  const scene = e.renderChart(doc, e.measurer).scene;
  const layout = ops.runChartOp('get_chart_layout', doc, { include_segments: true }, { scene }).details;
  const slice = (id) => id.startsWith('seg:');
  assert.equal(layout.regions.filter((r) => r.role === 'slice').length, 1_000);
  assert.deepEqual(layout.overlaps.filter((o) => slice(o.a) && slice(o.b)), [], 'no slice-slice pair');
  assert.equal(layout.overlapsLeftOut, undefined);
  // Four quarters; a small box inside the first, near its rim, and one over
  // the centre, which meets all four.
  const quarters = pie(4, [1, 1, 1, 1]);
  const drawn = e.renderChart(quarters, e.measurer).scene;
  const disc = drawn.nodes.find((n) => n.role === 'slice').box;
  const [cx, cy, r] = [disc.x + disc.w / 2, disc.y + disc.h / 2, disc.w / 2];
  const note = (id, x, y) => ({ kind: 'text', id, role: 'textBox', font: { family: 'Carlito', size: 12, weight: 400 }, color: '#000000', anchor: 'start', box: { x, y, w: 20, h: 10 }, lines: [{ text: id, x, baseline: y + 10 }], text: id });
  drawn.nodes.push(note('textbox:rim', cx + r * 0.5, cy - r * 0.8), note('textbox:centre', cx - 10, cy - 5));
  const pairs = ops.runChartOp('get_chart_layout', quarters, { include_segments: true }, { scene: drawn }).details.overlaps;
  const partners = (id) => pairs.filter((o) => o.a === id || o.b === id).map((o) => (o.a === id ? o.b : o.a)).filter(slice).sort();
  assert.deepEqual(partners('textbox:rim'), ['seg:0:0']);
  assert.deepEqual(partners('textbox:centre'), ['seg:0:0', 'seg:1:0', 'seg:2:0', 'seg:3:0']);
  assert.deepEqual(pairs.filter((o) => slice(o.a) && slice(o.b)), []);
});

test('the slices a box meets, looked up round the centre, are those comparing it with every slice finds', async () => {
  const { slicePairs } = await loadPageModule('web/src/chart/slice_pairs.ts');
  const { boxMeetsSlice } = await loadPageModule('web/src/chart/segments.ts');
  const r = random(11);
  // [what, inner radius, slices drawn out of the pie]
  for (const [what, r0, out] of [['pie', 0, []], ['donut', 60, []], ['pie, three drawn out', 0, [0, 7, 29]]]) {
    const weights = Array.from({ length: 40 }, () => 0.2 + r() * 3);
    const sum = weights.reduce((a, b) => a + b, 0);
    let before = 0;
    const slices = weights.map((w, n) => {
      const [a0, a1] = [(before / sum) * 2 * Math.PI, ((before += w) / sum) * 2 * Math.PI];
      const shift = out.includes(n) ? 12 : 0;
      const mid = (a0 + a1) / 2;
      return { index: n, shape: { id: `seg:${n}:0`, cx: 400 + Math.sin(mid) * shift, cy: 300 - Math.cos(mid) * shift, r: 150, r0, a0, a1 } };
    });
    const boxes = [...slices.map((s) => ({ x: s.shape.cx - 150, y: s.shape.cy - 150, w: 300, h: 300 })),
      ...Array.from({ length: 600 }, (_, k) => ({ x: 200 + r() * 400, y: 100 + r() * 400, w: (k % 5 ? 2 : 40) + r() * 30, h: 2 + r() * 20 }))];
    const others = boxes.map((_, i) => i).filter((i) => i >= slices.length);
    const expected = [];
    for (const k of others) for (const s of slices) if (boxMeetsSlice(boxes[k], s.shape)) expected.push([s.index, k]);
    const found = slicePairs(boxes, others, slices).sort((p, q) => p[0] - q[0] || p[1] - q[1]);
    assert.deepEqual(found, expected.sort((p, q) => p[0] - q[0] || p[1] - q[1]), what);
    assert.ok(expected.length > 300, `${what}: ${expected.length} pairs`);
  }
});
