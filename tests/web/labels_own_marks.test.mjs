// Labels that say which mark they belong to, read from the SVG as drawn: a
// combo's line labels in the line's colour and never where a bar's value is
// read, one label density for all the lines of a chart, and the value axis
// kept wherever an asked-for label is hidden.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { loadEngine } from '../../web/tools/node-engine.mjs';
import { chartDoc, drawnTexts } from './chart_docs.mjs';

let e;
before(async () => {
  e = await loadEngine();
});

const doc = (...args) => chartDoc(e, ...args);
const weeks = (n) => Array.from({ length: n }, (_, i) => `W${i + 1}`);
const years = ['2018', '2019', '2020', '2021', '2022', '2023', '2024'];

function hue(hex) {
  const [r, g, b] = [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16) / 255);
  const max = Math.max(r, g, b);
  const min = Math.min(r, g, b);
  if (max - min < 0.08) return null; // grey: no hue to speak of
  const h = max === r ? (g - b) / (max - min) : max === g ? 2 + (b - r) / (max - min) : 4 + (r - g) / (max - min);
  return (h * 60 + 360) % 360;
}

const overlaps = (a, b) => a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;

test('a combo line labels its points in its own colour, never where a bar\'s value is read', () => {
  const combo = (bars, line, f) => doc('combo', years, [bars, line], (d) => {
    d.setup.combo.seriesTypes = [{ index: 0, type: 'bar' }, { index: 1, type: 'line' }];
    d.setup.combo.rightAxisSeries = [1];
    f?.(d);
  });
  // [case, document, how many of the line's 7 points are labelled at least]
  const cases = [
    // Clear of the bars: once only its first and last point were labelled.
    ['a line above the bars', combo([210, 248, 281, 302, 330, 364, 401], [12.1, 13.4, 14.0, 15.2, 16.8, 18.3, 19.0]), 7],
    // Markers on the bar tops: once one black label stood over a bar,
    // read as its value, while the bar's own moved inside.
    ['a line along the bar tops', combo([250, 262, 300, 318, 340, 364, 372], [12.4, 13.0, 15.1, 15.6, 17.2, 18.3, 18.4]), 5],
    ['turned on its side', combo([250, 262, 300, 318, 340, 364, 372], [12.4, 13.0, 15.1, 15.6, 17.2, 18.3, 18.4], (d) => (d.layout.orientation = 'horizontal')), 3],
  ];
  for (const [name, d, least] of cases) {
    const { svg, scene } = e.renderChart(d, e.measurer);
    const texts = drawnTexts(svg);
    const horizontal = d.layout.orientation === 'horizontal';
    const bars = scene.nodes.filter((n) => n.role === 'segment');
    const stroke = scene.nodes.find((n) => n.id === 'line:1').stroke;
    // Every bar still says its value.
    for (const bar of bars) assert.equal(texts.get(`label:${bar.data.category}:0`)?.text, String(bar.data.value), `${name}: ${bar.id} keeps its label`);
    const lineLabels = scene.nodes.filter((n) => n.role === 'dataLabel' && n.data?.series === 1);
    assert.ok(lineLabels.length >= least, `${name}: ${lineLabels.length} of the line's points labelled`);
    for (const label of lineLabels) {
      const drawn = texts.get(label.id);
      assert.equal(drawn?.text, label.text, `${name}: ${label.id} drawn`);
      const h = hue(drawn.fill);
      assert.ok(h !== null && Math.abs(h - hue(stroke)) < 12, `${name}: ${label.id} "${label.text}" drawn in ${drawn.fill}, not in the line's ${stroke}`);
      // The strip just past a bar's end, one label deep, is where a reader
      // looks for that bar's value: a line label stands there only on top
      // of its own marker, which stands at that bar's end too.
      const point = scene.nodes.find((n) => n.id === `point:${label.data.category}:1`);
      for (const bar of bars) {
        const b = bar.box;
        const deep = horizontal ? label.box.w + 4 : label.box.h + 4;
        const strip = horizontal ? { x: b.x + b.w, y: b.y, w: deep, h: b.h } : { x: b.x, y: b.y - deep, w: b.w, h: deep };
        if (!overlaps(label.box, strip)) continue;
        const end = horizontal ? b.x + b.w : b.y;
        assert.ok(Math.abs((horizontal ? point.cx : point.cy) - end) <= deep, `${name}: ${label.id} "${label.text}" stands where ${bar.id}'s value is read`);
      }
    }
  }
});

test('the lines of a chart share one label density: every point on each, or the first and last points and extremes on each', () => {
  const keyPoints = (values) => {
    const shown = values.flatMap((v, c) => (v === null ? [] : [c]));
    const hi = shown.reduce((a, c) => (values[c] > values[a] ? c : a));
    const lo = shown.reduce((a, c) => (values[c] < values[a] ? c : a));
    return new Set([shown[0], hi, lo, shown.at(-1)]);
  };
  const cases = [
    // One-digit labels fit side by side where three-digit ones do not:
    // once the one line showed all 46 labels beside two showing three.
    ['46 weeks, labels of unequal widths', doc('line', weeks(46), [
      weeks(46).map((_, i) => Math.round(300 + 100 * Math.sin(i / 5))),
      weeks(46).map((_, i) => Math.round(150 + 60 * Math.cos(i / 4))),
      weeks(46).map((_, i) => 2 + (i % 3)),
    ])],
    // Each line's labels fit side by side, but the first line's took the
    // room the second needed: once 17 labels on one, 3 on the other.
    ['17 weeks, lines close together', doc('line', weeks(17), [
      [14, 11, 10, 8, 10, 8, 7, 12, 13, 8, 11, 12, 14, 9, 10, 12, 13],
      [18, 21, 22, 17, 22, 16, 17, 22, 20, 16, 15, 17, 21, 21, 16, 19, 21],
    ])],
  ];
  for (const [name, d] of cases) {
    const { svg, scene } = e.renderChart(d, e.measurer);
    const texts = drawnTexts(svg);
    const modes = d.data.series.map(({ values }, s) => {
      const drawn = values.flatMap((_, c) => (texts.has(`label:${c}:${s}`) ? [c] : []));
      assert.deepEqual(drawn, scene.nodes.filter((n) => n.role === 'dataLabel' && n.data?.series === s).map((n) => n.data.category).sort((a, b) => a - b));
      const keys = keyPoints(values);
      // A key label may still be hidden by a collision; the others come all or none.
      const others = values.flatMap((_, c) => (keys.has(c) ? [] : [c]));
      if (others.every((c) => drawn.includes(c))) return 'every point';
      assert.ok(drawn.every((c) => keys.has(c)), `${name}: line ${s} labels ${drawn.length} points, some beyond its key points`);
      return 'key points';
    });
    assert.equal(new Set(modes).size, 1, `${name}: ${modes.join(', ')}`);
  }
});

test('labelled bars keep the value axis and gridlines wherever a label asked for is hidden', () => {
  const target = (value) => (d) => (d.annotations = [{ id: 'target', kind: 'horizontalLine', value }]);
  // [case, document, whether the value axis is drawn]
  const cases = [
    // Both short bars' labels stand at their ends over the line, which is
    // broken under them: every value is said, and the axis goes.
    ['bars under a target line', doc('clusteredBar', ['A', 'B', 'C', 'D', 'E'], [[52, 1.6, 58, 2.1, 66]], target(3)), false],
    // The part the line crosses keeps its value inside it, off the line:
    // every value is said, and the axis goes.
    ['a total and a part on a target line', doc('stackedBar', ['2021', '2022', '2023', '2024'], [[120, 131, 140, 152], [80, 92, 97, 105], [40, 58, 77, 101]], (d) => {
      d.totals.visible = true;
      target(300)(d);
    }), false],
    // Every label drawn: the labels say every value, the axis goes.
    ['bars clear of the line', doc('clusteredBar', ['A', 'B', 'C', 'D', 'E'], [[52, 41, 58, 47, 66]], target(20)), false],
    // A part too thin for its label leaves it out by rule: its value is
    // still read against the axis.
    ['a thin part', doc('stackedBar', ['2023', '2024'], [[120, 131], [2, 3], [40, 58]]), true],
    ['100 % shares to two decimals, thin parts among them', doc('stackedBar100', ['2021', '2022', '2023', '2024'], [[51.23, 52.71, 54.02, 55.9], [1.31, 0.87, 1.12, 0.64], [30.5, 29.8, 27.1, 26.4], [16.96, 16.62, 17.76, 17.06]], (d) => (d.axes.primaryRange.numberFormat.decimals = 2)), true],
  ];
  for (const [name, d, axis] of cases) {
    const { svg, scene } = e.renderChart(d, e.measurer);
    const hidden = scene.labels.filter((l) => !l.placed);
    if (axis) assert.ok(hidden.length > 0, `${name}: some label hidden`);
    const ticks = [...drawnTexts(svg).keys()].filter((id) => id.startsWith('axis:primaryRange:label:'));
    const grid = [...svg.matchAll(/<line id="grid:\d+"/g)];
    assert.equal(ticks.length >= 4, axis, `${name}: ${ticks.length} value axis labels drawn`);
    assert.equal(grid.length >= 3, axis, `${name}: ${grid.length} gridlines drawn`);
    assert.equal(scene.axes.find((a) => a.role === 'primaryRange').drawn, axis, `${name}: the axis record`);
    if (name === 'a thin part') assert.deepEqual(hidden.map((l) => l.id), ['label:0:1', 'label:1:1'], `${name}: the thin part's labels only`);
  }
});

// A line over stacked bars: spend by channel with its budget on the same
// axis, the budget's markers standing just over, just under and on the
// stacks' ends, where each stack's total is read.
test('a line over stacks labels each point within a line of its marker or gives way to the parts\' values and totals, and a total\'s leader ends at its own stack', () => {
  const months = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun'];
  const spend = [[180, 190, 200, 210, 220, 230], [120, 130, 140, 150, 160, 170], [90, 95, 100, 102, 110, 120]];
  const stackCombo = (budget, f) => doc('combo', months, [...spend, budget], (d) => {
    d.setup.combo = { seriesTypes: [{ index: 3, type: 'line' }], barLayout: 'stacked', rightAxisSeries: [] };
    d.dataLabels.visible = true;
    d.totals.visible = true;
    f?.(d);
  });
  const over = [395, 420, 446, 468, 495, 526];
  const under = [375, 405, 430, 452, 480, 505];
  const onEnds = [390, 415, 440, 462, 490, 520];
  const sideways = (d) => (d.layout.orientation = 'horizontal');
  // [case, document]
  const cases = [
    ['markers just over the stacks', stackCombo(over)],
    ['markers just under the stacks\' ends', stackCombo(under)],
    ['markers on the stacks\' ends', stackCombo(onEnds)],
    ['a budget on the right axis crossing the stacks', stackCombo([41.3, 42, 44.5, 45, 47.2, 48], (d) => (d.setup.combo.rightAxisSeries = [3]))],
    ['no totals', stackCombo(over, (d) => (d.totals.visible = false))],
    ['markers just over the stacks, turned on its side', stackCombo(over, sideways)],
    ['markers just under the stacks\' ends, turned on its side', stackCombo(under, sideways)],
    ['markers on the stacks\' ends, turned on its side', stackCombo(onEnds, sideways)],
  ];
  const gap = (b, p) => Math.max(0, Math.hypot(Math.max(b.x - p.cx, 0, p.cx - b.x - b.w), Math.max(b.y - p.cy, 0, p.cy - b.y - b.h)) - p.r);
  const toSegment = (p, [x1, y1, x2, y2]) => {
    const [dx, dy] = [x2 - x1, y2 - y1];
    const t = Math.max(0, Math.min(1, ((p.cx - x1) * dx + (p.cy - y1) * dy) / (dx * dx + dy * dy || 1)));
    return Math.hypot(x1 + t * dx - p.cx, y1 + t * dy - p.cy);
  };
  for (const [name, d] of cases) {
    const { scene } = e.renderChart(d, e.measurer);
    const node = (id) => scene.nodes.find((n) => n.id === id);
    const points = scene.nodes.filter((n) => n.role === 'point');
    months.forEach((_, c) => {
      const label = node(`label:${c}:3`);
      const point = node(`point:${c}:3`);
      // Over bars a line's value gives way to the parts' values and the
      // totals: it is drawn, or hidden by one of them, which are drawn.
      const reason = scene.labels.find((l) => l.id === `label:${c}:3`)?.reason ?? '';
      const gaveWay = /^hidden: overlaps (label:\d+:[012]|total:\d+)$/.exec(reason);
      assert.ok((label || gaveWay) && point, `${name}: the budget's ${months[c]} value is drawn (${reason})`);
      if (gaveWay) assert.ok(node(gaveWay[1]), `${name}: ${gaveWay[1]}, which the budget's ${months[c]} value gave way to, is drawn`);
      for (let s = 0; s < 3; s++) assert.ok(node(`label:${c}:${s}`), `${name}: the value of part ${s} of ${months[c]} is drawn`);
      if (!label) return;
      assert.ok(gap(label.box, point) <= label.box.h + 1e-6, `${name}: "${label.text}" stands ${gap(label.box, point).toFixed(1)} px from its marker, more than a line (${label.box.h.toFixed(1)} px)`);
      if (d.totals.visible) assert.ok(node(`total:${c}`), `${name}: total:${c} is drawn (${scene.labels.find((l) => l.id === `total:${c}`)?.reason})`);
      const leader = node(`leader:total:${c}`);
      if (!leader) return;
      const [x1, y1, x2, y2] = leader.d.match(/-?[\d.]+/g).map(Number);
      for (const p of points) assert.ok(toSegment(p, [x1, y1, x2, y2]) > p.r, `${name}: the leader of total:${c} touches ${p.id}`);
      const stack = scene.nodes.filter((n) => n.role === 'segment' && n.data?.category === c).map((n) => n.box);
      const onStack = stack.some((b) => x1 >= b.x - 0.5 && x1 <= b.x + b.w + 0.5 && y1 >= b.y - 0.5 && y1 <= b.y + b.h + 0.5);
      assert.ok(onStack, `${name}: the leader of total:${c} starts at ${x1},${y1}, off its stack`);
    });
  }
});
