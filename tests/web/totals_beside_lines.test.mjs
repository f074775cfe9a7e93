// A total stands on its own side of every line read on its axis at its
// category: below a line whose value is above it, above one below it,
// never on the line; turned, the same along its row. A bar's value too.
// The side is read off the drawn scene (the line's markers joined by
// straight pieces), not off the engine's own test; every total is drawn.
// check_chart reports a total or value moved past a line from its number.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { loadEngine } from '../../web/tools/node-engine.mjs';
import { FONT_PATHS } from '../../web/tools/fonts.mjs';
import { loadPageModule } from '../../web/tools/node-module.mjs';
import { chartDoc } from './chart_docs.mjs';

let e, ops, glyphs;
before(async () => {
  e = await loadEngine();
  ops = await loadPageModule('web/src/chart/ops/registry.ts');
  glyphs = e.createGlyphCoverage(FONT_PATHS.map((path) => new Uint8Array(readFileSync(path))));
});

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
// Costs in two parts under revenue just above them (exhibit 111's shape:
// 37.3 of costs under revenue of 40.2 in January).
const COGS = [22.1, 22.6, 23, 23.5, 24, 24.2, 24.8, 25, 25.3, 25.9, 26.2, 26.8];
const OPEX = [15.2, 15.5, 15.1, 15.9, 16.2, 16.5, 16.1, 16.9, 17.2, 17.0, 17.8, 18.1];
const sum = COGS.map((v, c) => v + OPEX[c]);
const LINES = {
  'a line just above the stacks': sum.map((v, c) => Math.round((v + (c < 2 ? 2.9 : 1.5 + c * 0.5)) * 10) / 10),
  'a line below the stacks\' ends': sum.map((v) => Math.round((v - 9) * 10) / 10),
  'a line through the stacks\' ends': sum.map((v, c) => Math.round((v + (c % 2 ? 6 : -6)) * 10) / 10),
};
const PERMANENT = [120, 121, 122, 123, 124, 125, 126, 127, 128, 129, 130, 131];
const FIXED = [30, 31, 30, 29, 30, 31, 30, 29, 30, 31, 30, 30];
const CONTRACTORS = [60, 56, 52, 48, 44, 40, 36, 32, 28, 24, 20, 16];

function combo(parts, line, layout, f) {
  return chartDoc(e, 'combo', MONTHS, [...parts, line], (d) => {
    d.setup.combo = { seriesTypes: parts.map((_, index) => ({ index, type: 'bar' })).concat([{ index: parts.length, type: 'line' }]), barLayout: layout, rightAxisSeries: [] };
    d.dataLabels.visible = true;
    d.totals.visible = true;
    f?.(d);
  });
}
const turned = (d) => (d.layout.orientation = 'horizontal');
const totalsOnly = (d) => (d.dataLabels.visible = false);

function cases() {
  const out = [];
  for (const [where, line] of Object.entries(LINES)) {
    for (const [how, f] of [['values and totals', null], ['totals only', totalsOnly]]) {
      out.push([`stacked costs, ${where}, ${how}`, combo([COGS, OPEX], line, 'stacked', f)]);
      out.push([`stacked costs, ${where}, ${how}, turned`, combo([COGS, OPEX], line, 'stacked', (d) => { f?.(d); turned(d); })]);
    }
    out.push([`clustered costs, ${where}`, combo([COGS, OPEX], line, 'clustered')]);
    out.push([`clustered costs, ${where}, turned`, combo([COGS, OPEX], line, 'clustered', turned)]);
  }
  const budget = PERMANENT.map((p, c) => p + FIXED[c] + CONTRACTORS[c] + 8);
  out.push(['headcount under a budget line', combo([PERMANENT, FIXED, CONTRACTORS], budget, 'stacked')]);
  out.push(['headcount under a budget line, totals only', combo([PERMANENT, FIXED, CONTRACTORS], budget, 'stacked', totalsOnly)]);
  out.push(['headcount under a budget line, turned', combo([PERMANENT, FIXED, CONTRACTORS], budget, 'stacked', turned)]);
  out.push(['headcount under a budget line, totals only, turned', combo([PERMANENT, FIXED, CONTRACTORS], budget, 'stacked', (d) => { totalsOnly(d); turned(d); })]);
  out.push(['a 100% stack with totals and a level', chartDoc(e, 'stackedBar100', MONTHS.slice(0, 6), [COGS.slice(0, 6), OPEX.slice(0, 6)], (d) => {
    d.dataLabels.visible = true;
    d.totals.visible = true;
    d.annotations = [{ id: 'half', kind: 'horizontalLine', value: 0.6 }];
  })]);
  return out;
}

// The line's level at `u` along the categories, from its drawn markers.
function levelAt(points, u) {
  for (let i = 0; i + 1 < points.length; i++) {
    const [a, b] = [points[i], points[i + 1]];
    if (u >= a.u && u <= b.u) return a.v + ((u - a.u) / (b.u - a.u)) * (b.v - a.v);
  }
  return u < points[0].u ? points[0].v : points.at(-1).v;
}

test('every total and bar value stands on its own side of a line on its axis, none on it, none left out', () => {
  for (const [name, d] of cases()) {
    const { scene } = e.renderChart(d, e.measurer);
    const horizontal = d.layout.orientation === 'horizontal';
    const lineSeries = d.data.series.length - 1;
    const points = scene.nodes.filter((n) => n.role === 'point' && n.data.series === lineSeries)
      .map((n) => ({ c: n.data.category, value: n.data.value, u: horizontal ? n.cy : n.cx, v: horizontal ? n.cx : n.cy }))
      .sort((a, b) => a.u - b.u);
    const texts = scene.nodes.filter((n) => n.kind === 'text' && (n.role === 'total' || (n.role === 'dataLabel' && n.data?.series !== lineSeries)));
    const stacked = d.chartType !== 'combo' || d.setup.combo.barLayout === 'stacked';
    // Larger values run up (to smaller y) upright, right when turned.
    const larger = horizontal ? 1 : -1;
    for (const t of texts) {
      if (t.role === 'dataLabel' && stacked) continue;
      if (!points.length) continue;
      const c = t.data.category;
      const own = points.find((p) => p.c === c);
      const [lo, hi] = horizontal ? [t.box.y, t.box.y + t.box.h] : [t.box.x, t.box.x + t.box.w];
      const [near, far] = horizontal ? [t.box.x, t.box.x + t.box.w] : [t.box.y, t.box.y + t.box.h];
      // The straight pieces are highest or lowest at the box's edges or at a marker between them.
      const us = [lo, hi, ...points.filter((p) => p.u > lo && p.u < hi).map((p) => p.u)];
      const levels = us.map((u) => levelAt(points, u));
      const wantLarger = t.data.value > own.value;
      // In pixels: past every level of the line across the box, on the side of its number.
      const clear = levels.every((l) => (wantLarger === (larger > 0) ? Math.min(near, far) > l + 1 : Math.max(near, far) < l - 1));
      const onIt = levels.some((l) => l > Math.min(near, far) - 1.5 && l < Math.max(near, far) + 1.5);
      if (t.role === 'total') assert.ok(!onIt, `${name}: ${t.id} "${t.text}" stands on the line (${own.value})`);
      if (!onIt || t.role === 'total') assert.ok(clear, `${name}: ${t.id} "${t.text}" stands past the line from its number (the line's ${own.value})`);
    }
    const asked = stacked && d.chartType !== 'stackedBar100' ? MONTHS.map((_, c) => `total:${c}`) : [];
    const drawn = new Set(scene.nodes.filter((n) => n.kind === 'text').map((n) => n.id));
    // Where no line's room is left short of the line, a total takes the
    // box of its glyphs there or inside its end part, else stands beside
    // its stack's end: none is left out.
    for (const id of asked) assert.ok(drawn.has(id), `${name}: ${id} is left out (${scene.labels.find((l) => l.id === id)?.reason})`);
    const report = ops.runChartOp('check_chart', d, {}, { scene, glyphs }).details;
    assert.deepEqual(report.issues.filter((i) => i.kind === 'pastLine'), [], `${name}: check_chart`);
  }
});

test('check_chart reports a total moved past a line from its number, or onto the line', () => {
  const d = combo([COGS, OPEX], LINES['a line just above the stacks'], 'stacked');
  for (const orientation of ['vertical', 'horizontal']) {
    d.layout.orientation = orientation;
    const { scene } = e.renderChart(d, e.measurer);
    const total = scene.nodes.find((n) => n.id === 'total:0');
    const point = scene.nodes.find((n) => n.id === 'point:0:2');
    const horizontal = orientation === 'horizontal';
    const place = (gap) => {
      const moved = JSON.parse(JSON.stringify(scene));
      const t = moved.nodes.find((n) => n.id === 'total:0');
      if (horizontal) t.box.x = point.cx + gap;
      else t.box.y = point.cy - gap - total.box.h;
      return ops.runChartOp('check_chart', d, {}, { scene: moved, glyphs }).details.issues.filter((i) => i.kind === 'pastLine');
    };
    const past = place(12);
    assert.equal(past.length, 1, `${orientation}: ${JSON.stringify(past)}`);
    assert.match(past[0].message, /^total:0 "37\.3" stands past line:2 from its number: 37\.3 is less than the line's 40\.2 there$/);
    const on = place(-total.box.h / 2 - (horizontal ? total.box.w / 2 - total.box.h / 2 : 0));
    assert.equal(on.length, 1, `${orientation}: ${JSON.stringify(on)}`);
    assert.match(on[0].message, /^total:0 "37\.3" stands on line:2, where it reads as the line's value$/);
  }
});

test('a bar\'s value under another series\' line keeps its place past its bar\'s end, on its halo over the line', () => {
  // November's sales under the margin line (on the right axis) falling
  // from October: the line's path crosses the place past November's end.
  const SALES = [312, 296, 331, 342, 356, 349, 361, 370, 358, 384, 452, 538];
  for (const [orientation, margin] of [['vertical', 29], ['vertical', 30], ['horizontal', 29]]) {
    const d = chartDoc(e, 'combo', MONTHS, [SALES, [31.2, 30.8, 31.5, 31.9, 32.4, 32.1, 32.8, 33.0, 32.6, 33.4, margin, 20]], (x) => {
      x.setup.combo = { seriesTypes: [{ index: 0, type: 'bar' }, { index: 1, type: 'line' }], barLayout: 'clustered', rightAxisSeries: [1] };
      x.dataLabels.visible = true;
      x.layout.orientation = orientation;
    });
    const { scene } = e.renderChart(d, e.measurer);
    const record = scene.labels.find((l) => l.id === 'label:10:0');
    assert.equal(record.candidate, orientation === 'vertical' ? 'above' : 'right', `${orientation}, margin ${margin}: ${record.reason}`);
    const node = scene.nodes.find((n) => n.id === 'label:10:0');
    assert.equal(node.halo, d.background ?? '#FFFFFF', `${orientation}: on its halo`);
  }
});

// A total reads as the stack it stands level with. Where the room under a
// line is too small, a total beside its own stack's end, in the narrow gap
// toward a neighbour whose end is level with it, reads as the neighbour's:
// November's "180" beside December's top. Worked out from the drawn parts:
// no total stands level with another stack's end within a line of it, and
// every part's value is drawn. A total centred across its own stack reads
// as that stack's.
test('a total never stands level with another stack\'s end close beside it, and every part keeps its value, upright and turned', () => {
  let stacks = 0;
  for (const [name, d] of cases()) {
    if (d.chartType !== 'combo' || d.setup.combo.barLayout !== 'stacked') continue;
    const { scene } = e.renderChart(d, e.measurer);
    const horizontal = d.layout.orientation === 'horizontal';
    // Each column's stack as drawn: the union of its parts.
    const columns = new Map();
    for (const n of scene.nodes.filter((x) => x.id.startsWith('seg:'))) {
      const c = Number(n.id.split(':')[1]);
      const b = columns.get(c);
      columns.set(c, b ? { x0: Math.min(b.x0, n.box.x), y0: Math.min(b.y0, n.box.y), x1: Math.max(b.x1, n.box.x + n.box.w), y1: Math.max(b.y1, n.box.y + n.box.h) } : { x0: n.box.x, y0: n.box.y, x1: n.box.x + n.box.w, y1: n.box.y + n.box.h });
    }
    for (const t of scene.nodes.filter((x) => x.role === 'total')) {
      const own = Number(t.id.split(':')[1]);
      const b = t.box;
      stacks++;
      // Centred across its own stack, it reads as that stack's.
      const mine = columns.get(own);
      const centre = horizontal ? b.y + b.h / 2 : b.x + b.w / 2;
      if (horizontal ? centre > mine.y0 && centre < mine.y1 : centre > mine.x0 && centre < mine.x1) continue;
      for (const [c, s] of columns) {
        if (c === own) continue;
        // Level with its end (the top upright, the right end turned), and
        // how far across from its side.
        const level = horizontal ? s.x1 > b.x && s.x1 < b.x + b.w : s.y0 > b.y && s.y0 < b.y + b.h;
        const gap = horizontal ? Math.max(s.y0 - (b.y + b.h), b.y - s.y1) : Math.max(s.x0 - (b.x + b.w), b.x - s.x1);
        assert.ok(!level || gap >= 19 * 1.2, `${name}: ${t.id} "${t.text}" ${JSON.stringify(b)} stands beside its stack, level with column ${c}'s end, ${Math.round(gap)} px from it`);
      }
    }
    if (!d.dataLabels.visible) continue;
    const parts = scene.labels.filter((l) => /^label:\d+:\d+$/.test(l.id) && Number(l.id.split(':')[2]) < d.data.series.length - 1);
    assert.deepEqual(parts.filter((l) => !l.placed).map((l) => `${l.id} "${l.text}" ${l.reason}`), [], name);
  }
  assert.ok(stacks >= 100, `totals met: ${stacks}`);
});
