// One rule for what gives way, over every family and both orientations:
// bar and stack values, totals, bracket figures and reference-line levels
// are drawn, clear of a line's markers and never in a reference line's or
// a gridline's dash run; a line's own values over bars give way before
// them. Each case lists the texts the caller asked for that must be drawn.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { loadEngine } from '../../web/tools/node-engine.mjs';
import { chartDoc } from './chart_docs.mjs';
import { drawnPieces, pieceMeets } from './drawn_pieces.mjs';

let e;
before(async () => {
  e = await loadEngine();
});

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
const YEARS = ['2019', '2020', '2021', '2022', '2023', '2024'];
const turned = (d) => (d.layout.orientation = 'horizontal');
const levels = (values) => values.map((value, i) => ({ id: `r${i}`, kind: 'horizontalLine', value }));
const ids = (n, f) => Array.from({ length: n }, (_, c) => f(c));

// Permanent, fixed-term and contractors by month, contractors cut, under a
// budget line on the same axis just above the stacks.
const PERMANENT = [120, 121, 122, 123, 124, 125, 126, 127, 128, 129, 130, 131];
const FIXED = [30, 31, 30, 29, 30, 31, 30, 29, 30, 31, 30, 30];
const CONTRACTORS = [60, 56, 52, 48, 44, 40, 36, 32, 28, 24, 20, 16];
function headcount(f) {
  const budget = PERMANENT.map((p, c) => p + FIXED[c] + CONTRACTORS[c] + 8);
  return chartDoc(e, 'combo', MONTHS, [PERMANENT, FIXED, CONTRACTORS, budget], (d) => {
    d.setup.combo = { seriesTypes: [0, 1, 2].map((index) => ({ index, type: 'bar' })).concat([{ index: 3, type: 'line' }]), barLayout: 'stacked', rightAxisSeries: [] };
    d.dataLabels.visible = true;
    d.totals.visible = true;
    f?.(d);
  });
}
const everyPartAndTotal = [...ids(12, (c) => `total:${c}`), ...[0, 1, 2].flatMap((s) => ids(12, (c) => `label:${c}:${s}`))];

// Spend by type under a same-axis budget line whose markers fall inside the
// top parts of the stacks from August to October: the parts' values make
// room in their parts for the line's values there.
function spend(f) {
  const budget = [2200, 2200, 2250, 2250, 2300, 2300, 2350, 2430, 2430, 2400, 2400, 2400];
  return chartDoc(e, 'combo', MONTHS, [[1200, 1210, 1230, 1225, 1240, 1260, 1270, 1290, 1300, 1310, 1320, 1330], [520, 540, 560, 575, 590, 600, 640, 690, 700, 660, 640, 620],
    [310, 330, 380, 420, 440, 430, 420, 560, 540, 460, 420, 400], budget], (d) => {
    d.setup.combo = { seriesTypes: [0, 1, 2].map((index) => ({ index, type: 'bar' })).concat([{ index: 3, type: 'line' }]), barLayout: 'stacked', rightAxisSeries: [] };
    d.dataLabels.visible = true;
    d.totals.visible = true;
    f?.(d);
  });
}
const everyPartTotalAndLine = [...ids(12, (c) => `total:${c}`), ...[0, 1, 2, 3].flatMap((s) => ids(12, (c) => `label:${c}:${s}`))];

// Columns on the left axis crossed at every gap by a reference line, a
// rate on the right axis with its values.
function twoAxis(f) {
  return chartDoc(e, 'combo', MONTHS, [[0.3, 0.29, 0.31, 0.28, 0.27, 0.29, 0.28, 0.3, 0.3, 0.31, 0.29, 0.32], [120, 130, 140, 150, 160, 170, 150, 140, 150, 160, 170, 180]], (d) => {
    d.setup.combo = { seriesTypes: [{ index: 0, type: 'bar' }, { index: 1, type: 'line' }], barLayout: 'stacked', rightAxisSeries: [1] };
    d.dataLabels.visible = true;
    d.annotations = [{ id: 'ref', kind: 'horizontalLine', value: 0.265 }];
    f?.(d);
  });
}

const growth = (type, f) => chartDoc(e, type, YEARS, [[100, 110, 120, 135, 150, 165], [50, 60, 70, 75, 85, 95]], (d) => {
  d.totals.visible = true;
  d.dataLabels.visible = true;
  d.annotations = [{ id: 'budget', kind: 'horizontalLine', value: type === 'stackedBar100' ? 0.5 : 280 }, { id: 'c', kind: 'cagr', startCategory: 0, endCategory: 5 }];
  f?.(d);
});


function cases() {
  const lineFive = (type, f) => chartDoc(e, type, MONTHS, [[42, 45, 48.2, 51, 47, 53, 56, 58, 57, 59, 61, 60]], (d) => {
    d.dataLabels.visible = true;
    d.annotations = levels([40, 45, 50, 55, 60]);
    f?.(d);
  });
  const levelLabels = (n) => ids(n, (i) => `annotation:r${i}:label`);
  return [
    ['headcount: stacked columns under a same-axis budget line', headcount(), everyPartAndTotal],
    ['headcount turned on its side', headcount(turned), everyPartAndTotal],
    ['spend under a budget line whose markers fall inside the top parts', spend(), everyPartTotalAndLine],
    // Turned, the line runs past the ends of the stacks from January to
    // July: there its values give way to the totals, which stand in their
    // rows past its markers.
    ['spend under a budget line inside the top parts, turned', spend(turned), [...everyPartAndTotal, 'label:7:3', 'label:8:3', 'label:9:3']],
    ['headcount with totals and no values', headcount((d) => (d.dataLabels.visible = false)), ids(12, (c) => `total:${c}`)],
    ['headcount with totals and no values, turned', headcount((d) => {
      d.dataLabels.visible = false;
      turned(d);
    }), ids(12, (c) => `total:${c}`)],
    ['headcount as clustered columns and a line', headcount((d) => (d.setup.combo.barLayout = 'clustered')), [0, 1, 2].flatMap((s) => ids(12, (c) => `label:${c}:${s}`))],
    ['a two-axis combo with a reference line on the left axis', twoAxis(), ['annotation:ref:label']],
    ['a two-axis combo with a reference line on the left axis, turned', twoAxis(turned), ['annotation:ref:label']],
    ['columns with a CAGR and a budget line', growth('clusteredBar'), ['annotation:c:label', 'annotation:budget:label', ...ids(6, (c) => `label:${c}:0`)]],
    ['stacked columns with a CAGR and a budget line', growth('stackedBar'), ['annotation:c:label', 'annotation:budget:label', ...ids(6, (c) => `total:${c}`)]],
    ['stacked bars with a CAGR and a budget line, turned', growth('stackedBar', turned), ['annotation:c:label', 'annotation:budget:label', ...ids(6, (c) => `total:${c}`)]],
    ['100% stacks with a CAGR and a level', growth('stackedBar100'), ['annotation:c:label', 'annotation:budget:label']],
    ['a line with values and five reference lines', lineFive('line'), [...ids(12, (c) => `label:${c}:0`), ...levelLabels(5)]],
    ['a line with values and five reference lines, turned', lineFive('line', turned), ids(12, (c) => `label:${c}:0`)],
    ['an area with values and five reference lines', lineFive('stackedArea'), ids(12, (c) => `label:${c}:0`)],
    ['a waterfall with totals and a reference line', chartDoc(e, 'waterfall', ['Start', 'Price', 'Volume', 'Cost', 'End'], [[100, 20, 15, -12, 123]], (d) => {
      d.dataLabels.visible = true;
      d.setup.waterfall.totals = [{ columnIndex: 4, isTotal: true }];
      d.annotations = levels([110]);
    }), ['label:0:0', 'label:1:0', 'label:2:0', 'label:3:0', 'label:4:total', 'annotation:r0:label']],
  ];
}

test('what the caller asked for is drawn on every family: values, totals, figures and levels; a line over bars gives way first', () => {
  for (const [name, d, asked] of cases()) {
    const { scene } = e.renderChart(d, e.measurer);
    const drawn = new Map(scene.nodes.filter((n) => n.kind === 'text').map((n) => [n.id, n]));
    const missing = asked.filter((id) => !drawn.has(id)).map((id) => {
      const record = scene.labels.find((l) => l.id === id);
      return `${id} "${record?.text}" ${record?.reason}`;
    });
    assert.deepEqual(missing, [], `${name}: asked for and not drawn`);
    // A text is never drawn over a line's marker.
    const points = scene.nodes.filter((n) => n.role === 'point');
    for (const t of drawn.values()) {
      if (!['dataLabel', 'total', 'annotationLabel'].includes(t.role)) continue;
      for (const p of points) {
        const dx = Math.max(t.box.x - p.cx, 0, p.cx - t.box.x - t.box.w);
        const dy = Math.max(t.box.y - p.cy, 0, p.cy - t.box.y - t.box.h);
        assert.ok(Math.hypot(dx, dy) >= p.r - 0.5, `${name}: ${t.id} "${t.text}" stands over ${p.id}`);
      }
    }
    // No value, total or figure stands in a dash run of a reference line or
    // a gridline: the line is broken under it.
    const lines = scene.nodes.filter((n) => n.kind === 'line' && (n.role === 'gridline' || n.passesValues));
    for (const t of drawn.values()) {
      if (!['dataLabel', 'total', 'annotationLabel'].includes(t.role) || /^annotation:r\d+:label$|^annotation:(ref|budget):label$/.test(t.id)) continue;
      const glyphs = { x: t.box.x + 0.5, y: t.box.y + 0.5, w: t.box.w - 1, h: t.box.h - 1 };
      for (const n of lines) for (const piece of drawnPieces(n)) assert.ok(!pieceMeets(piece, glyphs), `${name}: ${n.id} is drawn through ${t.id} "${t.text}"`);
    }
  }
});
