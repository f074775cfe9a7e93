// A bracket's printed figure is the one its ends stand at: added through
// manage_annotations on every bar family, with and without a series named,
// the label is compared with the figure worked out from the values the ends
// touch (a stack's total, a bridge's running total, the named segment).
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { loadEngine } from '../../web/tools/node-engine.mjs';
import { loadPageModule } from '../../web/tools/node-module.mjs';
import { chartDoc } from './chart_docs.mjs';

let e, ops;
before(async () => {
  e = await loadEngine();
  ops = await loadPageModule('web/src/chart/ops/registry.ts');
});

const render = (doc) => e.renderChart(doc, e.measurer).scene;
const signed = (share, decimals) => `${share < 0 ? '−' : '+'}${Math.abs(share * 100).toFixed(decimals)}%`;
const cagrText = (from, to, periods) => `CAGR ${signed((to / from) ** (1 / periods) - 1, 1)}`;
const differenceText = (from, to) => signed((to - from) / Math.abs(from), 0);

// Three years; the bars' totals are 140 and 210 at the ends, series S0 runs
// 100 to 144, S1 40 to 66.
const years = ['2022', '2023', '2024'];
const parts = [[100, 110, 144], [40, 50, 66]];
const combo = (layout) => (d) => {
  d.setup.combo.seriesTypes = [{ index: 0, type: 'bar' }, { index: 1, type: 'bar' }, { index: 2, type: 'line' }];
  d.setup.combo.barLayout = layout;
};

// [case, document, series named (or none), the values the ends touch, a name the label gives]
const cases = () => [
  ['clustered bars, none named: the first series', chartDoc(e, 'clusteredBar', years, parts), {}, [100, 144]],
  ['clustered bars, S1 named', chartDoc(e, 'clusteredBar', years, parts), { seriesName: 'S1' }, [40, 66]],
  ['stacked bars, none named: the totals', chartDoc(e, 'stackedBar', years, parts), {}, [140, 210]],
  ['stacked bars, S0 named: its segments', chartDoc(e, 'stackedBar', years, parts), { seriesName: 'S0' }, [100, 144], 'S0'],
  // Turned, the bracket's label stands right of the bars: room for a long name too.
  ['stacked bars on their side, a long name', chartDoc(e, 'stackedBar', years, parts, (d) => {
    d.layout.orientation = 'horizontal';
    d.data.series[0].name = 'Enterprise and public sector';
  }), { seriesIndex: 0 }, [100, 144], 'Enterprise and public sector'],
  // Every column is 100 % of itself: the totals behind the shares are what grew.
  ['100 % bars, none named: the totals of the values', chartDoc(e, 'stackedBar100', years, parts), {}, [140, 210]],
  ['100 % bars, S1 named', chartDoc(e, 'stackedBar100', years, parts), { seriesIndex: 1 }, [40, 66], 'S1'],
  ['a bridge, none named: the running total where each column ends', chartDoc(e, 'waterfall', [...years, 'End'], [[140, 30, 40, 0]], (d) => {
    d.setup.waterfall.totals = [{ columnIndex: 3, isTotal: true }];
  }), { endCategory: 3 }, [140, 210], null, 3],
  ['a stacked combo, none named: the bars\' totals, not the line', chartDoc(e, 'combo', years, [...parts, [9, 8, 7]], combo('stacked')), {}, [140, 210]],
  ['a stacked combo, S1 named', chartDoc(e, 'combo', years, [...parts, [9, 8, 7]], combo('stacked')), { seriesName: 'S1' }, [40, 66], 'S1'],
  ['a clustered combo, none named: the first bar', chartDoc(e, 'combo', years, [...parts, [9, 8, 7]], combo('clustered')), {}, [100, 144]],
  // The first series sets the widths and is not drawn as a bar.
  ['a bar-mekko, none named: the heights\' totals', chartDoc(e, 'barMekko', years, [[5, 6, 7], ...parts]), {}, [140, 210]],
  ['a bar-mekko, S2 named', chartDoc(e, 'barMekko', years, [[5, 6, 7], ...parts]), { seriesName: 'S2' }, [40, 66], 'S2'],
];

test('a bracket prints the figure of the values its ends touch, on every bar family', () => {
  for (const [name, doc, anchor, [from, to], label = null, periods = 2] of cases()) {
    for (const kind of ['cagr', 'differenceArrow']) {
      const args = { action: 'add', kind, startCategory: 0, endCategory: 2, ...anchor };
      const { doc: after, details } = ops.runChartOp('manage_annotations', doc, args, { render });
      assert.equal(details.landed.labelShown, true, `${name}, ${kind}`);
      const drawn = render(after).nodes.find((n) => n.id === 'annotation:a1:label')?.text;
      const figure = kind === 'cagr' ? cagrText(from, to, periods) : differenceText(from, to);
      assert.equal(drawn, kind === 'cagr' && label ? `${label} ${figure}` : figure, `${name}, ${kind}`);
      // Only what the caller named is kept: a bracket naming none still measures its columns after a reload.
      assert.equal(after.annotations[0].seriesIndex, anchor.seriesName ? after.data.series.findIndex((s) => s.name === anchor.seriesName) : anchor.seriesIndex, `${name}, ${kind}`);
    }
  }
});

test('a stored bracket keeps the series it names, and says whose segments it measures', () => {
  const doc = chartDoc(e, 'stackedBar', years, parts, (d) => (d.annotations = [{ id: 'a1', kind: 'cagr', startCategory: 0, endCategory: 2, seriesIndex: 0 }]));
  assert.equal(render(doc).nodes.find((n) => n.id === 'annotation:a1:label')?.text, `S0 ${cagrText(100, 144, 2)}`);
  // A label the caller wrote is printed as written.
  doc.annotations[0].label = 'Core +20% a year';
  assert.equal(render(doc).nodes.find((n) => n.id === 'annotation:a1:label')?.text, 'Core +20% a year');
});

test('a reference line\'s label stands beside its line, never hidden by it', () => {
  const cover = (d) => {
    d.setup.combo.seriesTypes = [{ index: 0, type: 'bar' }, { index: 1, type: 'line' }];
    d.setup.combo.rightAxisSeries = [1];
  };
  const six = ['2019', '2020', '2021', '2022', '2023', '2024'];
  // [case, document, the line's annotation]
  const cases = [
    // At a right-axis tick, through the last bar: once hidden by its own line.
    ['a covenant on a combo\'s right axis', chartDoc(e, 'combo', six, [[120, 98, 134, 151, 166, 180], [41, 33, 38, 44, 47, 52]], cover),
      { kind: 'horizontalLine', value: 30, rangeAxis: 'secondaryRange', dashStyle: 'dashed' }],
    ['a target through every bar', chartDoc(e, 'clusteredBar', six, [[120, 98, 134, 151, 166, 180]]), { kind: 'horizontalLine', value: 90, width: 3 }],
    ['a floor under a line', chartDoc(e, 'line', six, [[41, 33, 38, 44, 47, 52]]), { kind: 'horizontalLine', value: 35 }],
  ];
  for (const [name, doc, line] of cases) {
    const { doc: after } = ops.runChartOp('manage_annotations', doc, { action: 'add', ...line }, { render });
    const scene = render(after);
    const report = ops.runChartOp('check_chart', after, {}, { scene }).details;
    assert.deepEqual(report.issues.filter((i) => i.ids.some((id) => id.startsWith('annotation:'))), [], name);
    const label = scene.nodes.find((n) => n.id === 'annotation:a1:label');
    const drawn = scene.nodes.find((n) => n.id === 'annotation:a1');
    assert.ok(label, `${name}: the label is drawn`);
    const half = (line.width ?? 1) / 2;
    const clear = label.box.y >= drawn.y1 + half || label.box.y + label.box.h <= drawn.y1 - half || label.box.x >= drawn.x2;
    assert.ok(clear, `${name}: the label clears its line`);
  }
});
