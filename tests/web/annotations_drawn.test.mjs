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
const MINUS = '−';
const signed = (share, decimals) => `${share < 0 ? MINUS : '+'}${Math.abs(share * 100).toFixed(decimals)}%`;
// A figure with what it measures, as a reader must be told: a named series
// on a chart of several, the totals of a 100 % stack.
const said = (named, figure) => (named ? `${named} ${figure}` : figure);
const cagrFigure = (from, to, periods) => `CAGR ${from > 0 && to > 0 ? signed((to / from) ** (1 / periods) - 1, 1) : 'n/a'}`;
// A difference: a share of where it starts; across a change of sign the
// change itself, with the decimals of its ends; of shares, in points.
const differenceFigure = (from, to, measure) => {
  if (measure === 'shares') return `${to - from < 0 ? MINUS : '+'}${Math.abs((to - from) * 100).toFixed(1)} pp`;
  if (Math.sign(from) * Math.sign(to) < 0) {
    const decimals = Math.max(...[from, to].map((v) => (Number.isInteger(v) ? 0 : 1)));
    return `${to - from < 0 ? MINUS : '+'}${Math.abs(to - from).toFixed(decimals)}`;
  }
  return signed((to - from) / Math.abs(from), measure === 'totals' ? 1 : 0);
};

// Three years; the bars' totals are 140 and 210 at the ends, series S0 runs
// 100 to 144, S1 40 to 66; their shares of the columns 71.4 % to 68.6 % and
// 28.6 % to 31.4 %.
const years = ['2022', '2023', '2024'];
const parts = [[100, 110, 144], [40, 50, 66]];
const share = (v, total) => v / total;
const combo = (layout) => (d) => {
  d.setup.combo.seriesTypes = [{ index: 0, type: 'bar' }, { index: 1, type: 'bar' }, { index: 2, type: 'line' }];
  d.setup.combo.barLayout = layout;
};
const totals = (d) => (d.totals.visible = true);

// [case, document, series named (or none), the values the ends touch, what
// they measure, the name the label gives, periods]. Every case is drawn
// upright and turned.
const cases = () => [
  ['clustered bars, none named: the first series', chartDoc(e, 'clusteredBar', years, parts), {}, [100, 144], 'values'],
  ['clustered bars, S1 named', chartDoc(e, 'clusteredBar', years, parts), { seriesName: 'S1' }, [40, 66], 'values', 'S1'],
  ['clustered bars from a gain to a loss', chartDoc(e, 'clusteredBar', years, [[45, 10, -87.6], [5, 6, 7]]), { seriesIndex: 0 }, [45, -87.6], 'values', 'S0'],
  ['stacked bars, none named: the totals', chartDoc(e, 'stackedBar', years, parts, totals), {}, [140, 210], 'values'],
  ['stacked bars, S0 named: its segments', chartDoc(e, 'stackedBar', years, parts, totals), { seriesName: 'S0' }, [100, 144], 'values', 'S0'],
  ['stacked bars, S1 named: the segments above another', chartDoc(e, 'stackedBar', years, parts, totals), { seriesName: 'S1' }, [40, 66], 'values', 'S1'],
  ['stacked bars, a long name', chartDoc(e, 'stackedBar', years, parts, (d) => (d.data.series[0].name = 'Enterprise and public sector')),
    { seriesIndex: 0 }, [100, 144], 'values', 'Enterprise and public sector'],
  // Every column is 100 % of itself: the totals behind the shares are what
  // grew, said as such; a named series' difference is its change of share.
  ['100 % bars, none named: the totals of the values', chartDoc(e, 'stackedBar100', years, parts, totals), {}, [140, 210], 'totals'],
  ['100 % bars, S1 named: a share won', chartDoc(e, 'stackedBar100', years, parts, totals), { seriesIndex: 1 }, [40, 66], 'values', 'S1', 2, [share(40, 140), share(66, 210)]],
  ['100 % bars, S0 named: a share lost', chartDoc(e, 'stackedBar100', years, parts, totals), { seriesName: 'S0' }, [100, 144], 'values', 'S0', 2, [share(100, 140), share(144, 210)]],
  ['a bridge, none named: the running total where each column ends', chartDoc(e, 'waterfall', [...years, 'End'], [[140, 30, 40, 0]], (d) => {
    d.setup.waterfall.totals = [{ columnIndex: 3, isTotal: true }];
  }), { endCategory: 3 }, [140, 210], 'values', null, 3],
  ['a bridge from net cash to net debt', chartDoc(e, 'waterfall', [...years, 'End'], [[45, -60, -72.6, 0]], (d) => {
    d.setup.waterfall.totals = [{ columnIndex: 3, isTotal: true }];
  }), { endCategory: 3 }, [45, -87.6], 'values', null, 3],
  ['a stacked combo, none named: the bars\' totals, not the line', chartDoc(e, 'combo', years, [...parts, [9, 8, 7]], combo('stacked')), {}, [140, 210], 'values'],
  ['a stacked combo, S1 named', chartDoc(e, 'combo', years, [...parts, [9, 8, 7]], combo('stacked')), { seriesName: 'S1' }, [40, 66], 'values', 'S1'],
  ['a clustered combo, none named: the first bar', chartDoc(e, 'combo', years, [...parts, [9, 8, 7]], combo('clustered')), {}, [100, 144], 'values'],
  ['a clustered combo, S1 named', chartDoc(e, 'combo', years, [...parts, [9, 8, 7]], combo('clustered')), { seriesName: 'S1' }, [40, 66], 'values', 'S1'],
  // The first series sets the widths and is not drawn as a bar.
  ['a bar-mekko, none named: the heights\' totals', chartDoc(e, 'barMekko', years, [[5, 6, 7], ...parts]), {}, [140, 210], 'values'],
  ['a bar-mekko, S2 named', chartDoc(e, 'barMekko', years, [[5, 6, 7], ...parts]), { seriesName: 'S2' }, [40, 66], 'values', 'S2'],
];

// The value a pixel stands for on the chart's value axis.
const reader = (scene) => {
  const axis = scene.axes.find((a) => a.role === 'primaryRange');
  return (px) => axis.min + ((px - axis.pixelMin) / (axis.pixelMax - axis.pixelMin)) * (axis.max - axis.min);
};

test('a bracket prints the figure of the values its ends touch, on every bar family, upright and turned', () => {
  for (const [name, upright, anchor, [from, to], measure, label = null, periods = 2, shares] of cases()) {
    for (const orientation of ['vertical', 'horizontal']) {
      const doc = { ...upright, layout: { ...upright.layout, orientation } };
      for (const kind of ['cagr', 'differenceArrow']) {
        const at = `${name}, ${orientation}, ${kind}`;
        const args = { action: 'add', kind, startCategory: 0, endCategory: 2, ...anchor };
        const { doc: after, details } = ops.runChartOp('manage_annotations', doc, args, { render });
        assert.equal(details.landed.labelShown, true, at);
        const scene = render(after);
        const drawn = scene.nodes.find((n) => n.id === 'annotation:a1:label')?.text;
        const named = measure === 'totals' ? 'Total' : label;
        const figure = kind === 'cagr' ? cagrFigure(from, to, periods) : shares ? differenceFigure(...shares, 'shares') : differenceFigure(from, to, measure);
        assert.equal(drawn, said(named, figure), at);
        // A difference beside the bars: its arrow is as long as the change it
        // prints, and points the change's way.
        const projections = [0, 1].map((k) => scene.nodes.find((n) => n.id === `annotation:a1:projection:${k}`));
        if (kind === 'differenceArrow' && measure !== 'totals') {
          const level = (n) => (orientation === 'vertical' ? n.y1 : n.x1);
          const read = reader(scene);
          const [a, b] = shares ?? [from, to];
          assert.ok(Math.abs(read(level(projections[1])) - read(level(projections[0])) - (b - a)) < 1e-6 * Math.max(1, Math.abs(b - a)), `${at}: the arrow's length`);
          const arrow = scene.nodes.find((n) => n.id === 'annotation:a1');
          const [start, end] = orientation === 'vertical' ? [arrow.y1, arrow.y2] : [arrow.x1, arrow.x2];
          assert.equal(Math.sign(read(end) - read(start)), Math.sign(b - a), `${at}: the arrow's way`);
        } else assert.deepEqual(projections, [undefined, undefined], `${at}: a bracket over the columns`);
        // Only what the caller named is kept: a bracket naming none still measures its columns after a reload.
        assert.equal(after.annotations[0].seriesIndex, anchor.seriesName ? after.data.series.findIndex((s) => s.name === anchor.seriesName) : anchor.seriesIndex, at);
      }
    }
  }
});

test('a stored bracket keeps the series it names, and says whose segments it measures', () => {
  const doc = chartDoc(e, 'stackedBar', years, parts, (d) => (d.annotations = [{ id: 'a1', kind: 'cagr', startCategory: 0, endCategory: 2, seriesIndex: 0 }]));
  assert.equal(render(doc).nodes.find((n) => n.id === 'annotation:a1:label')?.text, `S0 ${cagrFigure(100, 144, 2)}`);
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

// The distance between two boxes (0 where they meet).
const gap = (a, b) => Math.hypot(Math.max(0, b.x - (a.x + a.w), a.x - (b.x + b.w)), Math.max(0, b.y - (a.y + a.h), a.y - (b.y + b.h)));
const placedLabels = (scene) => new Map(scene.labels.filter((l) => l.placed && !l.id.startsWith('annotation:')).map((l) => [l.id, l.candidate]));
const annotationIssues = (doc, scene) => ops.runChartOp('check_chart', doc, {}, { scene }).details.issues.filter((i) => i.ids.some((id) => id.startsWith('annotation:')));

test('a bracket\'s label moves aside for a reference line, a value and another series\' bar before anything is hidden', () => {
  const four = ['2021', '2022', '2023', '2024'];
  // Budget against actual in 2024, beside a 20 % target on the right axis
  // drawn at the very level of the budget bar.
  const budget = chartDoc(e, 'combo', four, [[96, 104, 112, 120], [92, 101, 110, 114], [17.5, 18.2, 19.1, 19.6]], (d) => {
    d.setup.combo.seriesTypes = [{ index: 0, type: 'bar' }, { index: 1, type: 'bar' }, { index: 2, type: 'line' }];
    d.setup.combo.rightAxisSeries = [2];
    d.annotations = [
      { id: 'a1', kind: 'horizontalLine', value: 20, rangeAxis: 'secondaryRange' },
      { id: 'a2', kind: 'differenceArrow', startCategory: 3, endCategory: 3, startSeriesIndex: 0, endSeriesIndex: 1 },
    ];
  });
  // Hardware's fall, beside a Software bar the caller coloured orange.
  const hardware = chartDoc(e, 'clusteredBar', four, [[360, 352, 349, 345], [260, 281, 305, 334], [150, 162, 171, 180]], (d) => {
    d.data.series[1].color = '#F46A25';
    d.annotations = [{ id: 'a2', kind: 'differenceArrow', startCategory: 0, endCategory: 3, seriesIndex: 0 }];
  });
  // A share's change whose projections cross the other columns' labels.
  const shares = chartDoc(e, 'stackedBar100', ['2019', '2020', '2021', '2022', '2023', '2024'], [[31.2, 32.0, 30.5, 28.9, 27.0, 25.3], [9.8, 11.0, 12.9, 14.6, 16.8, 18.9], [3.1, 3.5, 4.2, 4.8, 5.6, 6.4]], (d) => {
    d.totals.visible = true;
    d.annotations = [{ id: 'a2', kind: 'differenceArrow', startCategory: 0, endCategory: 5, seriesIndex: 1 }];
  });
  // [case, document, the bracket's series, its impact colour]
  const cases = [
    ['a target line at the bracket\'s level', budget, [0, 1], '#C35600'],
    ['a coloured neighbour', hardware, [0], '#C35600'],
    // Turned, the neighbour lies under the later bar, where the arrow stood.
    ['a coloured neighbour, turned', { ...hardware, layout: { ...hardware.layout, orientation: 'horizontal' } }, [0], '#C35600'],
    ['projections across other columns', shares, [1], '#008763'],
  ];
  for (const [name, doc, own, colour] of cases) {
    const scene = render(doc);
    const record = scene.labels.find((l) => l.id === 'annotation:a2:label');
    assert.equal(record.placed, true, `${name}: ${record.reason}`);
    assert.deepEqual(annotationIssues(doc, scene), [], name);
    // Every value stands where it stands without the bracket.
    const bare = render({ ...doc, annotations: doc.annotations.filter((a) => a.id !== 'a2') });
    assert.deepEqual(placedLabels(scene), placedLabels(bare), `${name}: the values keep their places`);
    // The label is nearer its own series' bars than any other's, and keeps
    // its impact colour; the bars keep theirs.
    const label = scene.nodes.find((n) => n.id === 'annotation:a2:label');
    const bars = scene.nodes.filter((n) => n.role === 'segment' && n.data?.series !== undefined);
    const nearest = (list) => Math.min(...list.map((b) => gap(label.box, b.box)));
    assert.ok(nearest(bars.filter((b) => own.includes(b.data.series))) <= nearest(bars.filter((b) => !own.includes(b.data.series))), `${name}: nearer its own bars`);
    assert.equal(label.color, colour, name);
    if (doc.data === hardware.data) assert.ok(scene.nodes.filter((n) => /^seg:\d+:1$/.test(n.id)).every((n) => n.fill === '#F46A25'), `${name}: the caller's colour`);
  }
  // Where no place is free, the label is hidden and check_chart names it.
  const crowded = { ...hardware, annotations: [{ ...hardware.annotations[0], label: Array(40).fill('Hardware fell').join('\n') }] };
  const scene = render(crowded);
  assert.equal(scene.labels.find((l) => l.id === 'annotation:a2:label').placed, false);
  const [named] = annotationIssues(crowded, scene);
  assert.equal(named?.kind, 'hiddenLabel');
  assert.match(named.message, /^annotation:a2:label /);
});
