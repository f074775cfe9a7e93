// Values beside the lines drawn over bars, read from the scene, the SVG and
// check_chart: a value that fits at its bar's end stands there over a
// reference line, which is broken under its glyphs, as a difference's
// dashed projection is; a hidden value says the real reason; a value of
// horizontal bars keeps a space from its name; a stack's total stays on its
// stack, never past a line's value of its own column.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { loadEngine } from '../../web/tools/node-engine.mjs';
import { loadPageModule } from '../../web/tools/node-module.mjs';
import { chartDoc, STATES } from './chart_docs.mjs';

let e, ops;
before(async () => {
  e = await loadEngine();
  ops = await loadPageModule('web/src/chart/ops/registry.ts');
});

const check = (doc, scene) => ops.runChartOp('check_chart', doc, {}, { scene }).details;
const meets = (a, b) => a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
const grown = (b, dx, dy = dx) => ({ x: b.x - dx, y: b.y - dy, w: b.w + 2 * dx, h: b.h + 2 * dy });
const OUTSIDE = /^(above|below|left|right)$/;

// The runs of a <line> the SVG draws, along it from (x1, y1): its dash
// pattern as written, a solid line one run.
function drawnRuns(svg, id) {
  const element = new RegExp(`<line id="${id}"([^>]*)>`).exec(svg)?.[1];
  assert.ok(element, `${id} is drawn as a line`);
  const attr = (name) => new RegExp(` ${name}="([^"]+)"`).exec(element)?.[1];
  const [x1, y1, x2, y2] = ['x1', 'y1', 'x2', 'y2'].map((k) => Number(attr(k)));
  const length = Math.hypot(x2 - x1, y2 - y1);
  const dash = attr('stroke-dasharray')?.split(/[ ,]+/).map(Number);
  const runs = [];
  if (!dash) runs.push([0, length]);
  else {
    const pattern = dash.length % 2 ? [...dash, ...dash] : dash;
    for (let at = 0, i = 0; at < length; i = (i + 1) % pattern.length) {
      if (i % 2 === 0 && pattern[i] > 0) runs.push([at, Math.min(length, at + pattern[i])]);
      at += pattern[i];
      if (pattern.every((p) => p === 0)) break;
    }
  }
  const point = (d) => ({ x: x1 + ((x2 - x1) * d) / length, y: y1 + ((y2 - y1) * d) / length });
  return runs.map(([a, b]) => [point(a), point(b)]);
}

// Whether a drawn run of an axis-aligned line meets a box.
const runMeets = ([p, q], b) => meets({ x: Math.min(p.x, q.x), y: Math.min(p.y, q.y), w: Math.abs(q.x - p.x) || 0.001, h: Math.abs(q.y - p.y) || 0.001 }, b);

// The values drawn: bars' labels and totals (a line series' own are not).
const barValues = (scene, lineSeries = []) => scene.nodes.filter((n) => (n.role === 'dataLabel' || n.role === 'total') && !lineSeries.includes(n.data?.series));

// Sales reps against a quota of 100, the top seller's label text set by the caller.
const REPS = ['Avery', 'Blake', 'Casey', 'Drew', 'Emery', 'Finley', 'Gray', 'Harper', 'Indy', 'Jules', 'Kai', 'Logan'];
const QUOTA = [142, 121, 108, 104, 101, 99, 97, 96, 93, 88, 74, 61];
const YEARS = ['2019', '2020', '2021', '2022', '2023', '2024'];

function lineCases() {
  const turned = (d) => (d.layout.orientation = 'horizontal');
  const target = (value, id = 'target') => [{ id, kind: 'horizontalLine', value }];
  const quota = (f) => chartDoc(e, 'clusteredBar', REPS, [QUOTA], (d) => {
    d.texts = { title: 'Five reps beat their quota', subtitle: 'Sales against quota, %, Q3', footnote: '' };
    d.dataLabels.visible = true;
    d.dataLabels.parts = ['text', 'absolute'];
    d.dataLabels.texts = [{ seriesIndex: 0, categoryIndex: 0, text: 'Top seller' }];
    d.annotations = target(100, 'quota');
    f?.(d);
  });
  const ranked = STATES.map((_, i) => Math.round(412 - i * 6.5));
  const stacks = [[120, 131, 140, 152, 160, 171], [80, 92, 97, 105, 111, 118], [40, 58, 77, 101, 96, 104]];
  // [case, document, the line's id, series drawn as lines]
  return [
    ['50 states ranked, turned, at 1080 x 1920, an average at 248', chartDoc(e, 'clusteredBar', STATES, [ranked], (d) => {
      turned(d);
      d.canvas = { width: 1080, height: 1920 };
      d.texts = { title: 'California leads on sales per store', subtitle: 'Sales per store, USD k, 2024', footnote: 'Source: store ledger' };
      d.dataLabels.visible = true;
      d.annotations = target(248, 'average');
    }), 'average'],
    ['20 states ranked, upright, an average at 350', chartDoc(e, 'clusteredBar', STATES.slice(0, 20), [ranked.slice(0, 20)], (d) => {
      d.dataLabels.visible = true;
      d.annotations = target(350, 'average');
    }), 'average'],
    ['a quota, upright, the top seller named', quota(), 'quota'],
    ['a quota, turned, the top seller named', quota(turned), 'quota'],
    ['stacks with totals on a target', chartDoc(e, 'stackedBar', YEARS, stacks, (d) => {
      d.totals.visible = true;
      d.annotations = target(300);
    }), 'target'],
    ['stacks with totals on a target, turned', chartDoc(e, 'stackedBar', YEARS, stacks, (d) => {
      d.totals.visible = true;
      d.annotations = target(290);
      turned(d);
    }), 'target'],
    ['a bridge on a target', chartDoc(e, 'waterfall', ['FY23', 'Price', 'Volume', 'Mix', 'FY24'], [[38.5, 3.1, -3.0, -0.8, 0]], (d) => {
      d.setup.waterfall.totals = [{ columnIndex: 4, isTotal: true }];
      d.annotations = target(43);
    }), 'target'],
    ['a bridge on a target, turned', chartDoc(e, 'waterfall', ['FY23', 'Price', 'Volume', 'Mix', 'FY24'], [[38.5, 3.1, -3.0, -0.8, 0]], (d) => {
      d.setup.waterfall.totals = [{ columnIndex: 4, isTotal: true }];
      d.annotations = target(43);
      turned(d);
    }), 'target'],
    // A line low across the bars, on the same axis.
    ['a combo\'s bars on a target', chartDoc(e, 'combo', YEARS, [[210, 248, 281, 302, 330, 364], [40, 45, 50, 55, 60, 65]], (d) => {
      d.setup.combo = { seriesTypes: [{ index: 1, type: 'line' }], barLayout: 'clustered', rightAxisSeries: [] };
      d.dataLabels.visible = true;
      d.annotations = target(290);
    }), 'target', [1]],
    ['a combo\'s bars on a target, turned', chartDoc(e, 'combo', YEARS, [[210, 248, 281, 302, 330, 364], [40, 45, 50, 55, 60, 65]], (d) => {
      d.setup.combo = { seriesTypes: [{ index: 1, type: 'line' }], barLayout: 'clustered', rightAxisSeries: [] };
      d.dataLabels.visible = true;
      d.annotations = target(290);
      turned(d);
    }), 'target', [1]],
  ];
}

test('a value that fits at its bar\'s end stands there over a reference line, the line broken under its glyphs', () => {
  for (const [name, d, lineId, lineSeries = []] of lineCases()) {
    const { scene, svg } = e.renderChart(d, e.measurer);
    const id = `annotation:${lineId}`;
    const line = scene.nodes.find((n) => n.id === id);
    // No value leaves its bar's end for the line, nor is hidden for it.
    for (const l of scene.labels) {
      if (!/^(label:\d+:\d+|total:\d+)$/.test(l.id) || lineSeries.some((s) => l.id.endsWith(`:${s}`))) continue;
      const forLine = l.tried.find((t) => OUTSIDE.test(t.candidate) && t.result === `overlaps ${id}`);
      assert.equal(forLine, undefined, `${name}: ${l.id} "${l.text}" ${l.reason}, its place at its bar's end refused for the line`);
      // A part centred in its stack has no place past its end: inside its
      // bar it keeps off the line's casing.
      if (!l.placed && l.tried.some((t) => OUTSIDE.test(t.candidate))) assert.doesNotMatch(l.reason, new RegExp(id), `${name}: ${l.id} hidden for the line`);
    }
    // The case puts values on the line, and the SVG draws no run of it
    // through any of them.
    const values = barValues(scene, lineSeries);
    const across = values.filter((t) => meets(grown(t.box, 1), grown(line.box, line.strokeWidth / 2)));
    assert.ok(across.length > 0, `${name}: some value stands on the line`);
    const runs = drawnRuns(svg, id);
    for (const t of values) for (const run of runs) assert.ok(!runMeets(run, t.box), `${name}: the line is drawn through ${t.id} "${t.text}"`);
    const report = check(d, scene);
    assert.deepEqual(report.issues.filter((i) => i.kind === 'covering' && i.ids.includes(id)), [], `${name}: check_chart`);
  }
});

test('a difference\'s projections are broken where they pass a value, a figure\'s width clear of its digits', () => {
  const bridge = (f) => chartDoc(e, 'waterfall', ['FY23', 'Price', 'Volume', 'Mix', 'Subtotal', 'Costs', 'FX', 'FY24'], [[38.5, 3.1, -3.0, -0.8, 0, 4.2, -1.1, 0]], (d) => {
    d.setup.waterfall.totals = [{ columnIndex: 4, isTotal: true }, { columnIndex: 7, isTotal: true }];
    d.annotations = [{ id: 'd', kind: 'differenceArrow', startCategory: 0, endCategory: 7 }];
    f?.(d);
  });
  const columns = (f) => chartDoc(e, 'clusteredBar', ['2019', '2020', '2021', '2022'], [[120, 118.4, 131, 152]], (d) => {
    d.dataLabels.visible = true;
    d.annotations = [{ id: 'd', kind: 'differenceArrow', startCategory: 0, endCategory: 3 }];
    f?.(d);
  });
  const turned = (d) => (d.layout.orientation = 'horizontal');
  // [case, document, the value the projection once struck through]
  const cases = [
    ['a bridge\'s subtotal 37.8 under the opening\'s level', bridge(), 'label:4:total'],
    ['a bridge\'s subtotal 37.8, turned', bridge(turned), 'label:4:total'],
    ['a column\'s value just under the first', columns(), 'label:1:0'],
    ['a bar\'s value just under the first, turned', columns(turned), 'label:1:0'],
  ];
  for (const [name, d, struck] of cases) {
    const { scene, svg } = e.renderChart(d, e.measurer);
    const values = barValues(scene);
    const value = values.find((t) => t.id === struck);
    assert.ok(value, `${name}: ${struck} drawn`);
    let passed = 0;
    for (const k of [0, 1]) {
      const id = `annotation:d:projection:${k}`;
      const node = scene.nodes.find((n) => n.id === id);
      if (!node) continue;
      const upright = node.y1 === node.y2;
      for (const run of drawnRuns(svg, id)) {
        for (const t of values) {
          // A figure's width either side along the projection: a dash that
          // ends at a digit reads as its sign.
          const clear = e.measurer.width('0', t.font) - 0.5;
          assert.ok(!runMeets(run, upright ? grown(t.box, clear, 1) : grown(t.box, 1, clear)), `${name}: ${id} is drawn through or against ${t.id} "${t.text}"`);
        }
      }
      if (meets(grown(value.box, 1), grown(node.box, 1))) passed++;
    }
    assert.ok(passed > 0, `${name}: a projection passes ${struck}`);
  }
});

test('a hidden value names the place it lost, not its mark, when a place past the mark was refused for something else', () => {
  // [case, document, the reason every hidden value gives]
  const cases = [
    // Columns narrower than their values: each crowds the next one's.
    ['50 columns at 1920 x 1080', chartDoc(e, 'clusteredBar', STATES, [STATES.map((_, i) => Math.round(412 - i * 6.5))], (d) => {
      d.canvas = { width: 1920, height: 1080 };
      d.dataLabels.visible = true;
    }), /^hidden: overlaps (label|seg):/],
    // A part too thin for its value has no other place: its mark is why.
    ['a thin stacked part', chartDoc(e, 'stackedBar', ['2023', '2024'], [[120, 131], [2, 3], [40, 58]], (d) => (d.dataLabels.visible = true)), /^hidden: does not fit inside its mark$/],
  ];
  for (const [name, d, reason] of cases) {
    const { scene } = e.renderChart(d, e.measurer);
    const hidden = scene.labels.filter((l) => !l.placed);
    assert.ok(hidden.length > 0, `${name}: some value hidden`);
    for (const l of hidden) assert.match(l.reason, reason, `${name}: ${l.id} ${JSON.stringify(l.tried)}`);
    const report = check(d, scene).issues.find((i) => i.kind === 'hiddenLabel');
    assert.match(report.message, new RegExp(`is ${reason.source.slice(1, -1).replace(/^hidden/, 'hidden')}`), `${name}: check_chart`);
  }
});

test('a value of horizontal bars keeps at least a space from its category\'s name, negative values too', () => {
  const lines = ['Revenue', 'COGS', 'Gross margin', 'R&D', 'S&M', 'G&A', 'EBIT'];
  const pl = [512.4, -210.3, 302.1, -140.8, -95.2, -31.6, 34.5];
  const turned = (d) => {
    d.layout.orientation = 'horizontal';
    d.dataLabels.visible = true;
  };
  // [case, document]
  const cases = [
    ['a P&L of gains and costs', chartDoc(e, 'clusteredBar', lines, [pl], turned)],
    ['costs alone', chartDoc(e, 'clusteredBar', lines, [pl.map((v) => -Math.abs(v))], turned)],
    ['two series of costs', chartDoc(e, 'clusteredBar', lines, [pl.map((v) => -Math.abs(v)), pl.map((v) => -Math.abs(v) * 0.8)], turned)],
    ['stacked costs with totals', chartDoc(e, 'stackedBar', lines, [pl.map((v) => -Math.abs(v)), pl.map((v) => -Math.abs(v) / 3)], (d) => {
      turned(d);
      d.totals.visible = true;
    })],
    ['a combo\'s costs', chartDoc(e, 'combo', lines, [pl.map((v) => -Math.abs(v)), pl.map(() => -20)], (d) => {
      turned(d);
      d.setup.combo.seriesTypes = [{ index: 1, type: 'line' }];
    })],
  ];
  for (const [name, d] of cases) {
    const { scene } = e.renderChart(d, e.measurer);
    const names = scene.nodes.filter((n) => n.kind === 'text' && n.id.startsWith('axis:domain:label'));
    assert.ok(names.length > 0, `${name}: names drawn`);
    for (const v of barValues(scene)) {
      const space = e.measurer.width(' ', v.font);
      for (const nm of names) {
        if (!(v.box.y < nm.box.y + nm.box.h && nm.box.y < v.box.y + v.box.h)) continue;
        const gap = Math.max(nm.box.x - (v.box.x + v.box.w), v.box.x - (nm.box.x + nm.box.w));
        assert.ok(gap >= space - 0.01, `${name}: "${nm.text}" and "${v.text}" ${gap.toFixed(2)} px apart, under a space (${space.toFixed(2)} px)`);
      }
    }
  }
});

// Spend in three parts and a budget line on the same axis, its markers just
// past, on and under the stacks' ends, and well clear of them.
test('a stack\'s total stays on its stack, never past a line\'s value of its own column', () => {
  const months = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun'];
  const spend = [[180, 190, 200, 210, 220, 230], [120, 130, 140, 150, 160, 170], [90, 95, 100, 102, 110, 120]];
  const budgets = {
    'just past the stacks': [395, 420, 446, 468, 495, 526],
    'a little past the stacks': [400, 425, 450, 472, 500, 530],
    'on the stacks\' ends': [390, 415, 440, 462, 490, 520],
    'just under the stacks\' ends': [375, 405, 430, 452, 480, 505],
    'well past the stacks': [440, 470, 500, 530, 560, 590],
  };
  for (const orientation of ['vertical', 'horizontal']) {
    for (const [where, budget] of Object.entries(budgets)) {
      const name = `${where}, ${orientation}`;
      const d = chartDoc(e, 'combo', months, [...spend, budget], (x) => {
        x.setup.combo = { seriesTypes: [{ index: 3, type: 'line' }], barLayout: 'stacked', rightAxisSeries: [] };
        x.dataLabels.visible = true;
        x.totals.visible = true;
        x.layout.orientation = orientation;
      });
      const { scene } = e.renderChart(d, e.measurer);
      const node = (id) => scene.nodes.find((n) => n.id === id);
      const horizontal = orientation === 'horizontal';
      months.forEach((_, c) => {
        const record = scene.labels.find((l) => l.id === `total:${c}`);
        const point = node(`point:${c}:3`);
        const stack = scene.nodes.filter((n) => n.role === 'segment' && n.data?.category === c).map((n) => n.box);
        const end = horizontal ? Math.max(...stack.map((b) => b.x + b.w)) : Math.min(...stack.map((b) => b.y));
        const past = horizontal ? point.cx - end : end - point.cy;
        const total = node(`total:${c}`);
        if (total) {
          // Its near edge no farther out than the line's marker past the end.
          const near = horizontal ? total.box.x : total.box.y + total.box.h;
          if (past > 0) assert.ok(horizontal ? near <= point.cx : near >= point.cy, `${name}: total:${c} "${total.text}" stands past the line's ${budget[c]}`);
          // Off its stack on a leader only past a marker on its end.
          if (node(`leader:total:${c}`)) assert.ok(Math.abs(past) <= point.r, `${name}: total:${c} on a leader (${record.reason})`);
        }
        // With no marker in the way of its place it stands there: one well
        // past the end, or inside the stack more than a line label's pad (6 px).
        const clear = past > point.r + (horizontal ? 60 : 30) || past < -point.r - 6;
        if (clear) assert.match(record.reason, horizontal ? /^placed right$/ : /^placed above$/, `${name}: total:${c}`);
        assert.ok(total, `${name}: total:${c} hidden (${record.reason})`);
      });
    }
  }
});

// A reference line through the middle of a stacked part took the place
// its value is centred at, and the value was hidden: a part the line
// crosses keeps its value inside it, off the line, at its far or near end.
// Every stacked family, both orientations, the line through the first
// part's centre; the value is on the part, clear of the line, as printed.
test('a stacked part a reference line crosses keeps its value inside it, off the line', () => {
  for (const type of ['stackedBar', 'stackedBar100']) {
    for (const orientation of ['vertical', 'horizontal']) {
      const d = chartDoc(e, type, ['2021', '2022', '2023'], [[20, 30, 40], [50, 45, 40], [30, 25, 20]]);
      d.layout.orientation = orientation;
      d.dataLabels.visible = true;
      // Through the middle of 2021's first part: 10 of 100 (a tenth).
      d.annotations = [{ id: 'r', kind: 'horizontalLine', value: type === 'stackedBar100' ? 0.1 : 10 }];
      const { scene } = e.renderChart(d, e.measurer);
      const where = `${type} ${orientation}`;
      const label = scene.nodes.find((n) => n.id === 'label:0:0');
      const part = scene.nodes.find((n) => n.kind === 'rect' && n.data?.category === 0 && n.data?.series === 0);
      const line = scene.nodes.find((n) => n.id === 'annotation:r');
      assert.ok(label, `${where}: the crossed part's value is drawn`);
      assert.equal(label.text, type === 'stackedBar100' ? '20%' : '20', where);
      const b = label.box;
      const p = part.box;
      assert.ok(b.x >= p.x && b.y >= p.y && b.x + b.w <= p.x + p.w && b.y + b.h <= p.y + p.h, `${where}: the value stands on its part`);
      const lineBox = { x: Math.min(line.x1, line.x2) - 1, y: Math.min(line.y1, line.y2) - 1, w: Math.abs(line.x2 - line.x1) + 2, h: Math.abs(line.y2 - line.y1) + 2 };
      assert.ok(!meets(b, lineBox), `${where}: the value stands off the line`);
      assert.deepEqual(check(d, scene).issues.filter((i) => i.kind === 'hiddenLabel'), [], where);
    }
  }
});
