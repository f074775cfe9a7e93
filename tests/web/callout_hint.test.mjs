// The free-place hint (check_chart's and get_chart_layout's
// largestFreeRect.textBox) offers the box a callout needs: two lines of text
// at the chart's text-box size, no wider than a text box with no width of
// its own, within the chart's padding, and clear of every mark and area
// fill. A callout set there, on ten charts of every kind, covers nothing
// check_chart reports and meets no mark or fill, worked out here from the
// scene's own shapes. check_chart reports a text box over an area's fill,
// unless it names that layer.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { loadEngine } from '../../web/tools/node-engine.mjs';
import { loadPageModule } from '../../web/tools/node-module.mjs';
import { chartDoc } from './chart_docs.mjs';

let e, ops, seg;
before(async () => {
  e = await loadEngine();
  ops = await loadPageModule('web/src/chart/ops/registry.ts');
  seg = await loadPageModule('web/src/chart/segments.ts');
});

const n = (count, f) => Array.from({ length: count }, (_, i) => f(i));
const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
// Callouts from the longest: the first that the hint's box holds is set.
const CALLOUTS = ['Online overtook stores in the second half, helped by the new app', 'Online overtook stores in the second half', 'Online overtook stores', 'Online ahead'];

// [case, chart type, categories, series, what else it sets]
const CHARTS = [
  ['stacked area 100 %, 24 months', 'stackedArea100', n(24, (i) => `${MONTHS[i % 12]} ${24 + Math.floor(i / 12)}`), [n(24, (i) => 67 - i), n(24, (i) => 20 + i * 0.6), n(24, (i) => 13 + i * 0.4)]],
  ['stacked area', 'stackedArea', MONTHS, [n(12, (i) => 40 + i * 3), n(12, (i) => 20 + (i % 4) * 5)]],
  ['line in the lower half', 'line', MONTHS.slice(0, 8), [[2, 45, 5, 40, 3, 44, 6, 42]], (d) => (d.axes.primaryRange.max = 100)],
  ['clustered bars', 'clusteredBar', ['North', 'South', 'East', 'West'], [[120, 80, 95, 60], [100, 90, 70, 65]]],
  ['turned bars', 'clusteredBar', ['Retail', 'Wholesale', 'Online', 'Services', 'Leasing'], [[520, 380, 210, 90, 40]], (d) => (d.layout.orientation = 'horizontal')],
  ['stacked bars with totals', 'stackedBar', ['2021', '2022', '2023', '2024'], [[40, 45, 50, 55], [20, 25, 30, 35]], (d) => (d.totals.visible = true)],
  ['100 % stack', 'stackedBar100', ['A', 'B', 'C', 'D', 'E'], [[45, 44, 46, 43, 40], [9, 8, 9, 10, 12], [46, 48, 45, 47, 48]]],
  ['combo', 'combo', MONTHS, [n(12, (i) => 100 + i * 8), n(12, (i) => 5 + (i % 3))], (d) => { d.setup.combo.seriesTypes = [{ index: 0, type: 'bar' }, { index: 1, type: 'line' }]; d.setup.combo.rightAxisSeries = [1]; }],
  ['scatter', 'scatter', n(40, (i) => `Store ${i + 1}`), [n(40, (i) => 20 + ((i * 37) % 160)), n(40, (i) => 10 + ((i * 53) % 90))]],
  ['waterfall', 'waterfall', ['Start', 'Price', 'Volume', 'Mix', 'FX', 'End'], [[100, 12, -8, 5, -3, 106]]],
];

function draw(doc) {
  const scene = e.buildScene(doc, e.measurer);
  return { scene, report: ops.runChartOp('check_chart', doc, {}, { scene }).details, layout: ops.runChartOp('get_chart_layout', doc, {}, { scene }).details };
}

// Whether an area's path (its rings closed) meets the box: worked out from
// its points, as an even-odd fill.
function fillMeets(d, b) {
  const rings = [];
  for (const m of d.matchAll(/([ML])(-?[\d.e+-]+),(-?[\d.e+-]+)/g)) {
    if (m[1] === 'M') rings.push([]);
    rings.at(-1).push({ x: Number(m[2]), y: Number(m[3]) });
  }
  const inside = (x, y) => rings.reduce((odd, ring) => ring.reduce((o, a, i) => {
    const z = ring[(i + ring.length - 1) % ring.length];
    return (a.y > y) !== (z.y > y) && x < ((z.x - a.x) * (y - a.y)) / (z.y - a.y) + a.x ? !o : o;
  }, odd), false);
  for (let x = b.x + 0.5; x < b.x + b.w; x += 2) for (let y = b.y + 0.5; y < b.y + b.h; y += 2) if (inside(x, y)) return true;
  return false;
}

// The marks and fills a box meets: bars, points, slices and texts by their
// boxes, lines by their pieces, areas by their fill.
function meets(scene, b) {
  const out = [];
  for (const node of scene.nodes) {
    if (['background', 'plot', 'gridline', 'textBox'].includes(node.role)) continue;
    const nb = node.box;
    const over = nb.x < b.x + b.w && b.x < nb.x + nb.w && nb.y < b.y + b.h && b.y < nb.y + nb.h;
    if (node.role === 'area') {
      if (fillMeets(node.d, b)) out.push(node.id);
    } else if ((node.role === 'line' || node.role === 'casing') && node.kind === 'path') {
      if (seg.polylineOf(node.d).some((piece) => seg.segmentCrossesBox(piece, b, 0))) out.push(node.id);
    } else if (over && nb.w * nb.h > 0) out.push(node.id);
  }
  return out;
}

// The texts around the plot whose row (above or below it) or column
// (beside it) the box shares: a callout there reads as one of them, a
// legend entry, an axis name or a note.
function rowsShared(scene, b) {
  const plot = scene.plot;
  return scene.nodes.filter((t) => t.kind === 'text' && t.role !== 'textBox' && t.box.w > 0).filter((t) => {
    const above = t.box.y + t.box.h <= plot.y + 0.5 || t.box.y >= plot.y + plot.h - 0.5;
    const beside = !above && (t.box.x + t.box.w <= plot.x + 0.5 || t.box.x >= plot.x + plot.w - 0.5);
    return (above && t.box.y < b.y + b.h && b.y < t.box.y + t.box.h) || (beside && t.box.x < b.x + b.w && b.x < t.box.x + t.box.w);
  }).map((t) => `${t.id} "${t.text}"`);
}

test('a callout set where the free-place hint says covers no mark or fill and reads as no legend entry, axis name or note, upright and turned; where none is left the hint says so', () => {
  let offered = 0;
  for (const [what0, type, categories, series, f] of CHARTS) {
    for (const orientation of ['vertical', 'horizontal']) {
      const what = `${what0}, ${orientation}`;
      const doc = chartDoc(e, type, categories, series, (d) => {
        d.texts.title = 'Online overtook stores';
        d.texts.subtitle = 'Share of sales, %';
        d.dataLabels.visible = true;
        f?.(d);
        if (orientation === 'horizontal') d.layout.orientation = orientation;
      });
      const { report, layout } = draw(doc);
      assert.deepEqual(layout.freeSpace.largestFreeRect, report.largestFreeRect, `${what}: check_chart and get_chart_layout agree`);
      assert.equal(layout.freeSpace.calloutNote, report.calloutNote, `${what}: check_chart and get_chart_layout agree`);
      const hint = report.largestFreeRect?.textBox;
      // A 100 % area fills its plot, as a 100 % stack of wide columns nearly
      // does, and its legend, axes and titles fill the rest: no place is
      // offered, and the report says why.
      if (type === 'stackedArea100' || (type === 'stackedBar100' && !hint)) {
        assert.equal(hint ?? null, null, `${what}: ${JSON.stringify(report.largestFreeRect)}`);
        assert.match(report.calloutNote, /^No place for a callout is clear of every mark, fill and row of text/, what);
        continue;
      }
      assert.ok(hint, `${what}: no place offered (${JSON.stringify(report.largestFreeRect)} ${report.calloutNote})`);
      assert.equal(report.calloutNote, undefined, what);
      offered++;
      // Two lines at the data labels' size (19 px at 1280 x 720), 6 px of
      // padding above and below, no wider than two fifths of the canvas.
      assert.ok(hint.height <= 2 * 19 * 1.2 + 12 + 1, `${what}: ${JSON.stringify(hint)} is taller than two lines`);
      assert.ok(hint.width <= 0.4 * 1280 && hint.width >= 100, `${what}: ${JSON.stringify(hint)}`);
      const lines = Math.floor((hint.height - 12 + 1) / (19 * 1.2));
      assert.ok(lines >= 1, `${what}: ${JSON.stringify(hint)} holds no line`);
      let after;
      let callout;
      for (const text of CALLOUTS) {
        doc.textBoxes = [{ id: 'callout', text, leftXPercentage: hint.leftXPercentage, topYPercentage: hint.topYPercentage, positionRelativeTo: hint.positionRelativeTo, width: hint.width, textAlign: 'left', visible: true }];
        after = draw(doc);
        callout = after.scene.nodes.find((node) => node.id === 'textbox:callout');
        assert.ok(callout, what);
        if (callout.lines.length <= lines) break;
      }
      const b = callout.box;
      assert.ok(b.x >= 32 - 0.5 && b.y >= 24 - 0.5 && b.x + b.w <= 1280 - 32 + 0.5 && b.y + b.h <= 720 - 24 + 0.5, `${what}: the callout ${JSON.stringify(b)} passes the chart's padding`);
      assert.ok(callout.lines.length <= Math.min(lines, 2), `${what}: ${callout.lines.map((l) => l.text)}`);
      assert.ok(b.h <= hint.height + 1, `${what}: the callout ${JSON.stringify(b)} is taller than the hint ${JSON.stringify(hint)}`);
      assert.deepEqual(meets(after.scene, b), [], `${what}: the callout ${JSON.stringify(b)} meets marks`);
      assert.deepEqual(rowsShared(after.scene, b), [], `${what}: the callout ${JSON.stringify(b)} stands in a row of texts`);
      assert.deepEqual(after.report.issues.filter((i) => ['covering', 'collision', 'clipped'].includes(i.kind)), [], what);
    }
  }
  assert.ok(offered >= 16, `places offered: ${offered}`);
});

test('check_chart reports a text box over an area\'s fill, unless it names that layer', () => {
  const [, type, categories, series] = CHARTS[0];
  const doc = chartDoc(e, type, categories, series, (d) => (d.data.series = d.data.series.map((s, k) => ({ ...s, name: ['Stores', 'Online', 'Wholesale'][k] }))));
  const box = (text) => ({ id: 'note', text, leftXPercentage: 0.3, topYPercentage: 0.2, positionRelativeTo: 'drawableChartArea', width: 300, textAlign: 'left', visible: true });
  doc.textBoxes = [box('Sales moved to the web')];
  const covering = draw(doc).report.issues.find((i) => i.kind === 'covering');
  assert.ok(covering && covering.ids[0] === 'textbox:note' && covering.ids.some((id) => id.startsWith('area:')), JSON.stringify(covering));
  doc.textBoxes = [box('Online 34%')];
  const named = draw(doc);
  const layer = named.scene.nodes.find((node) => node.id === 'textbox:note');
  const under = named.scene.nodes.filter((node) => node.role === 'area' && fillMeets(node.d, layer.box)).map((node) => node.id);
  assert.deepEqual(under, ['area:1'], 'the name stands on its own layer alone');
  assert.equal(named.report.issues.find((i) => i.kind === 'covering'), undefined, JSON.stringify(named.report.issues));
});
