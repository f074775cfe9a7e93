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
    // With values on, the figure may stand on the line: the line is broken
    // under it, so nothing covers it.
    ['a target line at the bracket\'s level, values on', { ...budget, setup: { ...budget.setup, combo: { ...budget.setup.combo, barLayout: 'clustered' } }, dataLabels: { ...budget.dataLabels, visible: true } }, [0, 1], '#C35600'],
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

// WCAG 2.x, worked out here rather than borrowed from the engine.
function luminance(hex) {
  const [r, g, b] = [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16) / 255).map((c) => (c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4));
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}
const contrast = (a, b) => (Math.max(luminance(a), luminance(b)) + 0.05) / (Math.min(luminance(a), luminance(b)) + 0.05);

// The default dark grey line over the default first colour's bars was
// 1.01:1: the line vanished where it crossed them. It keeps its colour,
// and where a mark it crosses does not stand out from it, it is drawn on
// a casing that stands out from both, in every family and orientation.
test('a reference line keeps 3:1 against every mark it crosses, in its own colour', () => {
  const six = ['2019', '2020', '2021', '2022', '2023', '2024'];
  const values = [[120, 98, 134, 151, 166, 180]];
  const turned = (d) => (d.layout.orientation = 'horizontal');
  // [case, document, the line's annotation, the colour it is drawn in]
  const cases = [
    ['default bars', chartDoc(e, 'clusteredBar', six, values), { value: 110 }, '#404040'],
    ['default bars turned', chartDoc(e, 'clusteredBar', six, values, turned), { value: 110 }, '#404040'],
    ['stacked bars, a dotted line', chartDoc(e, 'stackedBar', six, [...values, [30, 30, 30, 30, 30, 30]]), { value: 140, dashStyle: 'dotted', width: 2 }, '#404040'],
    ['a stacked area', chartDoc(e, 'stackedArea', six, [...values, [30, 30, 30, 30, 30, 30]]), { value: 60 }, '#404040'],
    ['a combo\'s right axis', chartDoc(e, 'combo', six, [...values, [41, 33, 38, 44, 47, 52]], (d) => (d.setup.combo.rightAxisSeries = [1])), { value: 20, rangeAxis: 'secondaryRange' }, '#404040'],
    ['the caller\'s navy over the bars', chartDoc(e, 'clusteredBar', six, values), { value: 110, color: '#1B3A5C' }, '#1B3A5C'],
    ['the caller\'s pale yellow over pale bars', chartDoc(e, 'clusteredBar', six, values, (d) => (d.data.series[0].color = '#FFF2B3')), { value: 110, color: '#FFE680' }, '#FFE680'],
    ['a scatter\'s points', chartDoc(e, 'scatter', six, [[1, 2, 3, 4, 5, 6], [10, 20, 30, 40, 50, 60]], (d) => (d.data.series[1].color = '#3A3A3A')), { value: 30 }, '#404040'],
  ];
  for (const [name, doc, line, colour] of cases) {
    const { doc: after } = ops.runChartOp('manage_annotations', doc, { action: 'add', kind: 'horizontalLine', ...line }, { render });
    const scene = render(after);
    const at = scene.nodes.findIndex((n) => n.id === 'annotation:a1');
    const drawn = scene.nodes[at];
    assert.equal(drawn.stroke, colour, `${name}: the line keeps its colour`);
    const upright = drawn.x1 === drawn.x2;
    const crosses = (b) => (upright ? b.x <= drawn.x1 && drawn.x1 <= b.x + b.w : b.y <= drawn.y1 && drawn.y1 <= b.y + b.h);
    const crossed = scene.nodes.filter((n) => ['segment', 'area', 'point'].includes(n.role) && crosses(n.box));
    assert.ok(crossed.length, `${name}: the line crosses marks`);
    const casingAt = scene.nodes.findIndex((n) => n.id === 'annotation:a1:casing');
    const casing = scene.nodes[casingAt];
    for (const mark of crossed) {
      if (contrast(colour, mark.fill) >= 3) continue;
      assert.ok(casing, `${name}: ${colour} over ${mark.fill} (${contrast(colour, mark.fill).toFixed(2)}:1) with no casing`);
      assert.ok(casingAt < at && casingAt > scene.nodes.indexOf(mark), `${name}: the casing lies between ${mark.id} and the line`);
      assert.ok(contrast(casing.stroke, colour) >= 3 && contrast(casing.stroke, mark.fill) >= 3, `${name}: casing ${casing.stroke} between ${colour} and ${mark.fill}`);
      assert.ok(casing.strokeWidth >= drawn.strokeWidth + 2, `${name}: the casing shows either side of the line`);
      // It runs along the line across the whole of the mark.
      const runs = [...casing.d.matchAll(/M([-\d.]+),([-\d.]+)[HV]([-\d.]+)/g)].map(([, a, b, c]) => (upright ? [Number(a), Number(b), Number(c)] : [Number(b), Number(a), Number(c)]));
      const [from, to] = upright ? [mark.box.y, mark.box.y + mark.box.h] : [mark.box.x, mark.box.x + mark.box.w];
      const level = upright ? drawn.x1 : drawn.y1;
      assert.ok(runs.some(([p, u0, u1]) => Math.abs(p - level) < 0.01 && u0 <= from + 0.5 && u1 >= to - 0.5), `${name}: the casing runs along the line across ${mark.id}`);
    }
  }
});

const STATES = ['California', 'Texas', 'Florida', 'New York', 'Pennsylvania', 'Illinois', 'Ohio', 'Georgia', 'North Carolina', 'Michigan', 'New Jersey', 'Virginia',
  'Washington', 'Arizona', 'Massachusetts', 'Tennessee', 'Indiana', 'Maryland', 'Missouri', 'Wisconsin', 'Colorado', 'Minnesota', 'South Carolina', 'Alabama',
  'Louisiana', 'Kentucky', 'Oregon', 'Oklahoma', 'Connecticut', 'Utah', 'Iowa', 'Nevada', 'Arkansas', 'Mississippi', 'Kansas', 'New Mexico', 'Nebraska', 'Idaho',
  'West Virginia', 'Hawaii', 'New Hampshire', 'Maine', 'Rhode Island', 'Montana', 'Delaware', 'South Dakota', 'North Dakota', 'Alaska', 'Vermont', 'Wyoming'];

// A reference line's label that cannot stand past the plot's far end
// stands beside the line at either end, else in a gap between columns,
// clear of its line and of the marks it crosses: upright as a level line
// over columns, and turned, as an average over ranked rows, where its only
// place above the plot once ran into the title and the label was lost.
test('a reference line\'s label finds a place beside its line in both orientations', () => {
  const ranked = STATES.map((_, i) => 420 - i * 7);
  const average = Math.round(ranked.reduce((a, b) => a + b) / ranked.length);
  const few = ['North', 'South', 'East', 'West'];
  // [case, document, the line's value]
  const cases = [
    ['50 states ranked, turned, at 1080 x 1920', chartDoc(e, 'clusteredBar', STATES, [ranked], (d) => {
      d.layout.orientation = 'horizontal';
      d.canvas = { width: 1080, height: 1920 };
      d.texts.title = 'California leads on sales per store';
      d.dataLabels.visible = true;
    }), average],
    // The far end's place taken by a right-axis label, both ends over
    // bars: the label stands in a gap between the columns.
    ['four columns, the line at a right-axis tick', chartDoc(e, 'combo', few, [[120, 98, 134, 151], [41, 33, 38, 44]], (d) => (d.setup.combo.rightAxisSeries = [1])), 30, 'secondaryRange'],
    // Above the plot taken by the title, both ends over bars: in a gap
    // between the rows.
    ['four rows turned, the line through every bar', chartDoc(e, 'clusteredBar', few, [[120, 60, 140, 90]], (d) => (d.layout.orientation = 'horizontal')), 55],
    // Rows that fill the plot leave no gap: the label stands above the
    // plot at the line's top end (its own line refused that place).
    ['a turned mekko, its rows filling the plot', chartDoc(e, 'mekko', few, [[22, 28, 31, 36], [15, 17, 16, 21]], (d) => (d.layout.orientation = 'horizontal')), 0.35, undefined, '35%'],
    ['a turned 100 % stack', chartDoc(e, 'stackedBar100', few, [[22, 28, 31, 36], [15, 17, 16, 21]], (d) => (d.layout.orientation = 'horizontal')), 0.5, undefined, '50%'],
  ];
  for (const [name, doc, value, rangeAxis, printed] of cases) {
    const { doc: after } = ops.runChartOp('manage_annotations', doc, { action: 'add', kind: 'horizontalLine', value, ...(rangeAxis ? { rangeAxis } : {}) }, { render });
    const scene = render(after);
    const label = scene.nodes.find((n) => n.id === 'annotation:a1:label');
    assert.ok(label, `${name}: the label is drawn (${JSON.stringify(scene.labels.find((l) => l.id === 'annotation:a1:label')?.tried)})`);
    assert.equal(label.text, printed ?? String(value), name);
    const line = scene.nodes.find((n) => n.id === 'annotation:a1');
    const b = label.box;
    const clearOfLine = line.x1 === line.x2 ? b.x >= line.x1 || b.x + b.w <= line.x1 || b.y + b.h <= line.y1 : b.y >= line.y1 || b.y + b.h <= line.y1 || b.x >= line.x2;
    assert.ok(clearOfLine, `${name}: the label clears its line`);
    const over = scene.nodes.filter((n) => n.role === 'segment' && n.box.x < b.x + b.w && b.x < n.box.x + n.box.w && n.box.y < b.y + b.h && b.y < n.box.y + n.box.h);
    assert.deepEqual(over.map((n) => n.id), [], `${name}: the label stands clear of the bars`);
    const report = ops.runChartOp('check_chart', after, {}, { scene }).details;
    assert.deepEqual(report.issues.filter((i) => i.ids.some((id) => id.startsWith('annotation:'))), [], name);
  }
});

// 100 % charts: a named difference, and a level arrow, measure one
// series' share in points, on bars and on areas, upright and turned. Every
// place beside a long bracket on a 100 % stack is beside some other
// segment: the figure stands over them on its background rather than
// leave the arrow bare. A level arrow on a stacked area was refused as
// having no marks to join.
test('a bracket on a 100 % chart shows the change of its series\' share in points, on bars and areas, upright and turned', () => {
  const rows = Array.from({ length: 12 }, (_, i) => `${2010 + i}`);
  const six = Array.from({ length: 6 }, (_, k) => rows.map((_, c) => Math.round(10 + 30 * Math.abs(Math.sin(c * 0.7 + k * 1.9)) + k * 3)));
  const three = [[31.2, 32.0, 30.5, 28.9, 27.0, 25.3], [9.8, 11.0, 12.9, 14.6, 16.8, 18.9], [3.1, 3.5, 4.2, 4.8, 5.6, 6.4]];
  const shareOf = (values, s, c) => values[s][c] / values.reduce((t, v) => t + Math.abs(v[c]), 0);
  // The change of a share in points, one decimal, signed; of a value, in
  // the values' decimals.
  const points = (values, s, c0, c1) => differenceFigure(shareOf(values, s, c0), shareOf(values, s, c1), 'shares');
  const amount = (values, s, c0, c1) => {
    const d = values[s][c1] - values[s][c0];
    return `${d < 0 ? MINUS : '+'}${Math.abs(d).toFixed(1)}`;
  };
  // [case, type, values, the annotation, the figure, the series it measures]
  const cases = [
    ['a difference on 12 rows of six series, the second named', 'stackedBar100', six, { kind: 'differenceArrow', seriesIndex: 1 }, (v) => `S1 ${points(v, 1, 0, 11)}`, 1],
    ...[0, 1, 2].map((s) => [`a difference on six rows of three, S${s} named`, 'stackedBar100', three, { kind: 'differenceArrow', seriesIndex: s }, (v) => `S${s} ${points(v, s, 0, 5)}`, s]),
    ['a level arrow on 100 % bars, S1 named', 'stackedBar100', three, { kind: 'levelArrow', seriesIndex: 1 }, (v) => points(v, 1, 0, 5), 1],
    ['a level arrow on a 100 % area, S1 named', 'stackedArea100', three, { kind: 'levelArrow', seriesIndex: 1 }, (v) => points(v, 1, 0, 5), 1],
    ['a level arrow on a 100 % area, none named: the first band', 'stackedArea100', three, { kind: 'levelArrow' }, (v) => points(v, 0, 0, 5), 0],
    ['a level arrow on a 100 % area of six bands, S4 named', 'stackedArea100', six, { kind: 'levelArrow', seriesIndex: 4 }, (v) => points(v, 4, 0, 11), 4],
    ['a level arrow on a stacked area, S1 named: its values', 'stackedArea', three, { kind: 'levelArrow', seriesIndex: 1 }, (v) => amount(v, 1, 0, 5), 1],
  ];
  for (const [name, type, values, annotation, figure, s] of cases) {
    for (const orientation of ['vertical', 'horizontal']) {
      const at = `${name}, ${orientation}`;
      const last = values[0].length - 1;
      const doc = chartDoc(e, type, values[0].map((_, c) => `${2010 + c}`), values, (d) => {
        d.layout.orientation = orientation;
        d.dataLabels.visible = true;
        d.annotations = [{ id: 'a1', startCategory: 0, endCategory: last, ...annotation }];
      });
      const scene = render(doc);
      assert.deepEqual(scene.notes, [], at);
      const record = scene.labels.find((l) => l.id === 'annotation:a1:label');
      assert.equal(record?.placed, true, `${at}: ${record?.reason}`);
      assert.equal(record.text, figure(values), at);
      // The arrow is as long as the change it prints (on a 100 % chart), and
      // points its way.
      const read = reader(scene);
      const level = (n) => (orientation === 'vertical' ? n.y1 : n.x1);
      const [p0, p1] = [0, 1].map((k) => scene.nodes.find((n) => n.id === `annotation:a1:projection:${k}`));
      // A level arrow on an area of amounts joins the band's upper edges, as
      // one on stacked bars joins the segments' ends.
      const upper = (c) => values.slice(0, s + 1).reduce((t, v) => t + v[c], 0);
      const [from, to] = type === 'stackedArea' ? [upper(0), upper(last)] : [shareOf(values, s, 0), shareOf(values, s, last)];
      assert.ok(Math.abs(read(level(p1)) - read(level(p0)) - (to - from)) < 1e-6, `${at}: the arrow's length ${read(level(p1)) - read(level(p0))} for ${to - from}`);
      // An area's last category lies on the plot's edge: the arrow stands
      // within the plot along the category axis, not across the axis' names.
      if (!type.startsWith('stackedArea')) continue;
      const arrow = scene.nodes.find((n) => n.id === 'annotation:a1');
      const across = orientation === 'vertical' ? [arrow.box.x, arrow.box.x + arrow.box.w] : [arrow.box.y, arrow.box.y + arrow.box.h];
      const [lo, hi] = orientation === 'vertical' ? [scene.plot.x, scene.plot.x + scene.plot.w + 40] : [scene.plot.y, scene.plot.y + scene.plot.h];
      assert.ok(across[0] >= lo - 0.5 && across[1] <= hi + 0.5, `${at}: the arrow at ${across} beside the plot ${lo}..${hi}`);
    }
  }
});

// A reference line past an end of an axis the caller pinned is kept in the
// chart and not drawn: it takes no room right of the plot for a label it
// does not draw (the plot was narrowed by the width of "500" beside it).
// A line drawn on the axis still has its room.
test('a reference line past a pinned axis takes no room beside the plot', () => {
  for (const type of ['clusteredBar', 'stackedBar', 'line', 'combo', 'scatter']) {
    const plotWith = (values) => {
      const d = chartDoc(e, type, ['A', 'B', 'C', 'D'], [[10, 40, 30, 60], [5, 20, 15, 30]]);
      d.axes.primaryRange.min = 0;
      d.axes.primaryRange.max = 100;
      d.annotations = values.map((value, k) => ({ id: `r${k}`, kind: 'horizontalLine', value }));
      const scene = render(d);
      return { plot: scene.plot, drawn: values.map((_, k) => scene.nodes.some((n) => n.id === `annotation:r${k}`)) };
    };
    const none = plotWith([]);
    const past = plotWith([500, -250]);
    const on = plotWith([50]);
    assert.deepEqual(past.drawn, [false, false], type);
    assert.equal(on.drawn[0], true, type);
    assert.deepEqual(past.plot, none.plot, `${type}: lines not drawn leave the plot as it is`);
    assert.ok(on.plot.w < none.plot.w, `${type}: a drawn line's label has its room`);
  }
});

// A level arrow to a line's point past an end of an axis the caller pinned
// ran from the point's unclipped place, across the title to the canvas
// edge. It ends where the line is cut, at the plot's edge, and its figure
// still says the values' change. Lines, areas and a combo's line, upright
// and turned; the arrow's line and head against the plot's value extent.
test('a level arrow to a point past a pinned axis ends at the plot\'s edge and keeps its figure', () => {
  for (const type of ['line', 'stackedArea', 'combo']) {
    for (const orientation of ['vertical', 'horizontal']) {
      // A combo's bars first, its line the series the arrow names.
      const rising = [10, 40, 30, 60];
      const d = chartDoc(e, type, ['2021', '2022', '2023', '2024'], type === 'combo' ? [[20, 25, 30, 35], rising] : [rising], (doc) => {
        if (type === 'combo') doc.setup.combo.seriesTypes = [{ index: 1, type: 'line' }];
      });
      d.layout.orientation = orientation;
      d.axes.primaryRange.min = 0;
      d.axes.primaryRange.max = 50;
      d.annotations = [{ id: 'l', kind: 'levelArrow', startCategory: 0, endCategory: 3, seriesIndex: type === 'combo' ? 1 : 0 }];
      const scene = render(d);
      const where = `${type} ${orientation}`;
      const { plot } = scene;
      const [lo, hi] = orientation === 'vertical' ? [plot.y, plot.y + plot.h] : [plot.x, plot.x + plot.w];
      for (const id of ['annotation:l', 'annotation:l:head']) {
        const n = scene.nodes.find((x) => x.id === id);
        assert.ok(n, `${where}: ${id} drawn`);
        const [a, b] = orientation === 'vertical' ? [n.box.y, n.box.y + n.box.h] : [n.box.x, n.box.x + n.box.w];
        assert.ok(a >= lo - 0.5 && b <= hi + 0.5, `${where}: ${id} spans ${a}..${b}, the plot ${lo}..${hi}`);
      }
      assert.equal(scene.nodes.find((x) => x.id === 'annotation:l:label')?.text, '+50', where);
    }
  }
});

// Turned, a bracket over the columns stands right of the bars with its
// label centred on it. Room kept for values past the bars where a stack's
// values stand inside them pushed it to the plot's edge, and a label wider
// than the room left there was cut by the canvas, so hidden: "CAGR −36.5%"
// beside wide bars. The bracket now keeps half its label clear of the
// bars and of the canvas edge. Every family that draws such a bracket:
// its label is drawn whole on the canvas, on no bar.
test('turned, a bracket\'s label beside the bars is drawn whole on the canvas, on no bar', () => {
  const regions = ['North America', 'Western Europe', 'Asia Pacific', 'Latin America', 'Middle East & Africa'];
  const cases = [
    ['stackedBar', [[1250000, 980000, 1410000, 320000, 210000]], 'cagr'],
    ['clusteredBar', [[1250000, 980000, 1410000, 320000, 210000]], 'cagr'],
    ['combo', [[1250000, 980000, 1410000, 320000, 210000]], 'cagr'],
    ['stackedBar100', [[36, 41, 47, 50, 55], [15, 14, 18, 17, 21], [44, 36, 31, 25, 20]], 'cagr'],
    ['stackedBar100', [[36, 41, 47, 50, 55], [15, 14, 18, 17, 21], [44, 36, 31, 25, 20]], 'differenceArrow'],
  ];
  for (const [type, series, kind] of cases) {
    const d = chartDoc(e, type, regions, series);
    d.layout.orientation = 'horizontal';
    d.dataLabels.visible = true;
    d.annotations = [{ id: 'a', kind, startCategory: 0, endCategory: 3 }];
    const scene = render(d);
    const where = `${type}, ${kind}`;
    const label = scene.nodes.find((n) => n.id === 'annotation:a:label');
    assert.ok(label, `${where}: drawn (${JSON.stringify(scene.labels.find((l) => l.id === 'annotation:a:label')?.tried)})`);
    assert.ok(label.box.x >= 0 && label.box.x + label.box.w <= d.canvas.width, `${where}: on the canvas`);
    const over = scene.nodes.filter((n) => n.role === 'segment' && n.box.x < label.box.x + label.box.w && label.box.x < n.box.x + n.box.w && n.box.y < label.box.y + label.box.h && label.box.y < n.box.y + n.box.h);
    assert.deepEqual(over.map((n) => n.id), [], `${where}: on no bar`);
  }
});
