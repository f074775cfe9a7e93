// Every field of the chart document is either drawn (setting it changes the
// scene) or refused with an error that names it. The table is checked
// against the document model itself: a field without a row fails here, so
// nothing can be accepted and silently ignored.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { loadEngine } from '../../web/tools/node-engine.mjs';
import { loadPageModule } from '../../web/tools/node-module.mjs';

let e;
let ops;
before(async () => {
  e = await loadEngine();
  ops = await loadPageModule('web/src/chart/ops/registry.ts');
});

// A small chart of the given type with everything a field may act on.
function base(type) {
  const d = e.defaultChartDocument();
  d.chartType = type;
  d.texts = { title: 'Title', subtitle: 'Subtitle', footnote: 'Source' };
  d.data = { categories: ['2021', '2022', '2023', '2024'], series: [{ name: 'A', values: [40, 55, 62, 70] }, { name: 'B', values: [20, 25, 22, 30] }, { name: 'C', values: [5, 9, 7, 12] }] };
  if (type === 'combo') d.setup.combo = { seriesTypes: [{ index: 0, type: 'bar' }, { index: 1, type: 'bar' }, { index: 2, type: 'line' }], barLayout: 'clustered', rightAxisSeries: [2] };
  if (type === 'waterfall') d.data.series = [{ name: 'A', values: [100, 20, -10, 0] }, { name: 'B', values: [10, 5, -3, 0] }];
  if (type === 'scatter' || type === 'bubble') d.data.series[2].values = [5, 9, 7, 12];
  return d;
}

const AXIS_FIELDS = ['side', 'title', 'titleVisible', 'visible', 'labelsVisible', 'labelFont.fontFamily', 'labelFont.fontSize', 'labelFont.fontColor', 'labelPosition', 'overflowStrategy', 'min', 'max', 'tickInterval', 'gridlines', 'tickMarks', 'axisLineColor', 'axisLineWidth', 'dateFormat', 'numberFormat.prefix', 'numberFormat.postfix', 'numberFormat.decimals', 'numberFormat.thousandSeparator', 'numberFormat.decimalSeparator', 'numberFormat.scale'];
// The chart that shows each axis with a value axis drawn (labels off the bars).
const DOMAIN_ONLY = ['labelPosition', 'overflowStrategy', 'dateFormat'];
const AXIS_CHART = { domain: 'clusteredBar', primaryRange: 'clusteredBar', secondaryRange: 'combo' };
const set = (path, value) => (d) => {
  const keys = path.split('.');
  let o = d;
  for (const k of keys.slice(0, -1)) o = o[k];
  o[keys[keys.length - 1]] = value;
};
const prep = (f) => (d) => { f(d); return d; };
const unlabelled = (d) => (d.dataLabels.visible = false);
const bigValues = (d) => d.data.series.forEach((s) => (s.values = s.values.map((v) => v * 1234.5)));

// [path, chart type, change, preparation of the base]
const axisRows = [];
for (const role of ['domain', 'primaryRange', 'secondaryRange']) {
  const type = AXIS_CHART[role];
  // Number fields of the category axis act on a scatter chart's x axis.
  const numeric = (f) => role === 'domain' && /^(min|max|tickInterval|numberFormat)/.test(f);
  for (const f of AXIS_FIELDS) {
    // Placement, overflow and dates of labels are the category axis' own.
    if (role !== 'domain' && DOMAIN_ONLY.includes(f)) continue;
    const t = numeric(f) ? 'scatter' : type;
    const values = {
      side: role === 'domain' ? 'top' : role === 'primaryRange' ? 'right' : 'left', title: 'Axis title', titleVisible: false, visible: false, labelsVisible: false,
      'labelFont.fontFamily': 'Courier New', 'labelFont.fontSize': 30, 'labelFont.fontColor': '#D55E00', labelPosition: 'chart-top', overflowStrategy: 'rotation',
      min: -50, max: 500, tickInterval: 7, gridlines: role !== 'primaryRange', tickMarks: true, axisLineColor: '#D55E00', axisLineWidth: 3, dateFormat: 'MMM YYYY',
      'numberFormat.prefix': '$', 'numberFormat.postfix': ' u', 'numberFormat.decimals': 2, 'numberFormat.thousandSeparator': "'", 'numberFormat.decimalSeparator': ',', 'numberFormat.scale': 'K',
    };
    const before = (d) => {
      unlabelled(d);
      if (f === 'titleVisible') d.axes[role].title = 'Axis title';
      if (f === 'overflowStrategy') d.data.categories = d.data.categories.map((c) => `A rather long category name for the year ${c} in full`);
      if (f === 'numberFormat.decimalSeparator') d.axes[role].numberFormat.decimals = 1;
      if (f === 'dateFormat') d.data.categories = ['2024-01-31', '2024-02-29', '2024-03-31', '2024-04-30'];
      if (f.startsWith('numberFormat') && f !== 'numberFormat.scale' && f !== 'numberFormat.decimals') bigValues(d);
    };
    axisRows.push([`axes.${role}.${f}`, t, set(`axes.${role}.${f}`, values[f]), before]);
  }
}

const FONT_SURFACES = ['title', 'subtitle', 'footnote', 'axisLabels', 'legend', 'dataLabels', 'totals'];
const fontRows = FONT_SURFACES.flatMap((s) => [
  [`style.${s}.fontFamily`, 'stackedBar', set(`style.${s}.fontFamily`, 'Cambria'), (d) => (d.totals.visible = true)],
  [`style.${s}.fontSize`, 'stackedBar', set(`style.${s}.fontSize`, 31), (d) => (d.totals.visible = true)],
  [`style.${s}.fontColor`, 'stackedBar', set(`style.${s}.fontColor`, '#D55E00'), (d) => (d.totals.visible = true)],
]);

const annotation = (over) => (d) => d.annotations.push({ id: 'a1', kind: 'differenceArrow', startCategory: 0, endCategory: 3, ...over });
const withAnnotation = (over) => (d) => annotation(over)(d);
const brk = { id: 'b1', domainStart: 10, domainEnd: 30, gapPixels: 4, style: 'slashPair', coverageMode: null };
const box = { id: 't1', text: 'Note', leftXPercentage: 0.1, topYPercentage: 0.1, positionRelativeTo: 'drawableChartArea', width: null, textAlign: 'left', visible: true };
const withBox = (d) => d.textBoxes.push({ ...box });
const wf = (entry) => (d) => (d.setup.waterfall.totals = [entry]);

const rows = [
  ['chartType', 'clusteredBar', set('chartType', 'line')],
  ['canvas.width', 'clusteredBar', set('canvas.width', 900)],
  ['canvas.height', 'clusteredBar', set('canvas.height', 500)],
  ['data.categories', 'clusteredBar', set('data.categories', ['a', 'b', 'c', 'd'])],
  ['data.series', 'clusteredBar', (d) => d.data.series.pop()],
  ['texts.title', 'clusteredBar', set('texts.title', 'Other')],
  ['texts.subtitle', 'clusteredBar', set('texts.subtitle', 'Other')],
  ['texts.footnote', 'clusteredBar', set('texts.footnote', 'Other')],
  ['style.fontFamily', 'clusteredBar', set('style.fontFamily', 'Times New Roman')],
  ['style.palette', 'clusteredBar', set('style.palette', ['#000000', '#D55E00'])],
  ...fontRows,
  ...axisRows,
  ['legend.visible', 'clusteredBar', set('legend.visible', false)],
  ['legend.position', 'clusteredBar', set('legend.position', 'right')],
  ['legend.orientation', 'clusteredBar', set('legend.orientation', 'vertical')],
  ['legend.reverseOrder', 'clusteredBar', set('legend.reverseOrder', true)],
  ['dataLabels.visible', 'clusteredBar', set('dataLabels.visible', false)],
  ['dataLabels.parts', 'clusteredBar', set('dataLabels.parts', ['absolute', 'percentage'])],
  ['dataLabels.texts', 'clusteredBar', set('dataLabels.texts', [{ seriesIndex: 0, categoryIndex: 1, text: 'Peak' }]), (d) => (d.dataLabels.parts = ['text', 'absolute'])],
  // Labels on every bar replace the value axis unless the caller asked for it.
  ['dataLabels.replaceValueAxis', 'clusteredBar', set('dataLabels.replaceValueAxis', false)],
  ['totals.visible', 'stackedBar', set('totals.visible', true)],
  ['annotations', 'clusteredBar', annotation({})],
  ['axisBreaks', 'clusteredBar', (d) => d.axisBreaks.push({ ...brk })],
  ['textBoxes', 'clusteredBar', withBox],
  ['setup.waterfall.totals', 'waterfall', wf({ columnIndex: 3, isTotal: true })],
  ['setup.waterfall.colors.increase', 'waterfall', set('setup.waterfall.colors.increase', '#D55E00')],
  ['setup.waterfall.colors.decrease', 'waterfall', set('setup.waterfall.colors.decrease', '#D55E00')],
  ['setup.waterfall.colors.total', 'waterfall', set('setup.waterfall.colors.total', '#D55E00'), wf({ columnIndex: 3, isTotal: true })],
  ['setup.waterfall.connectors', 'waterfall', set('setup.waterfall.connectors', false)],
  ['setup.combo.seriesTypes', 'combo', set('setup.combo.seriesTypes', [{ index: 0, type: 'line' }])],
  ['setup.combo.barLayout', 'combo', set('setup.combo.barLayout', 'stacked')],
  ['setup.combo.rightAxisSeries', 'combo', set('setup.combo.rightAxisSeries', [])],
  ['setup.pie.scaleFactor', 'pie', set('setup.pie.scaleFactor', 0.5)],
  ['setup.pie.innerRadiusRatio', 'pie', set('setup.pie.innerRadiusRatio', 0.3)],
  ['setup.pie.explode', 'pie', set('setup.pie.explode', [0])],
  ['setup.pie.labelPosition', 'pie', set('setup.pie.labelPosition', 'outside')],
  ['layout.plotMargins.left', 'clusteredBar', set('layout.plotMargins.left', 200)],
  ['layout.plotMargins.right', 'clusteredBar', set('layout.plotMargins.right', 200)],
  ['layout.plotMargins.top', 'clusteredBar', set('layout.plotMargins.top', 200)],
  ['layout.plotMargins.bottom', 'clusteredBar', set('layout.plotMargins.bottom', 200)],
  ['layout.backgroundColor', 'clusteredBar', set('layout.backgroundColor', '#FFEEDD')],
  ['layout.orientation', 'clusteredBar', set('layout.orientation', 'horizontal')],
  // Series members.
  ['data.series[].name', 'clusteredBar', set('data.series.1.name', 'Renamed')],
  ['data.series[].values', 'clusteredBar', set('data.series.1.values', [1, 2, 3, 4])],
  ['data.series[].color', 'clusteredBar', set('data.series.1.color', '#D55E00')],
  ['data.series[].categoryColors', 'clusteredBar', set('data.series.1.categoryColors', { 2: '#D55E00' })],
  ['data.series[].visible', 'clusteredBar', set('data.series.1.visible', false)],
  ['data.series[].line.width', 'line', set('data.series.1.line', { width: 6 })],
  ['data.series[].line.dashStyle', 'line', set('data.series.1.line', { dashStyle: 'dashed' })],
  ['data.series[].line.drawPoints', 'line', set('data.series.1.line', { drawPoints: false })],
  ['data.series[].bar.cornerRadius', 'clusteredBar', set('data.series.1.bar', { cornerRadius: 6 })],
  ['data.series[].bar.padding', 'clusteredBar', set('data.series.1.bar', { padding: 0.6 })],
  ['data.series[].area.fillOpacity', 'stackedArea', set('data.series.1.area', { fillOpacity: 0.4 })],
  ['data.series[].area.drawPoints', 'stackedArea', set('data.series.1.area', { drawPoints: true })],
  ['data.series[].scatter.diameter', 'scatter', set('data.series.2.scatter', { diameter: 20 })],
  ['data.series[].scatter.shape', 'scatter', set('data.series.2.scatter', { shape: 'diamond' })],
  // Annotation members.
  ['annotations[].id', 'clusteredBar', set('annotations.0.id', 'other'), withAnnotation({})],
  ['annotations[].kind', 'clusteredBar', set('annotations.0.kind', 'cagr'), withAnnotation({})],
  ['annotations[].startCategory', 'clusteredBar', set('annotations.0.startCategory', 1), withAnnotation({})],
  ['annotations[].endCategory', 'clusteredBar', set('annotations.0.endCategory', 2), withAnnotation({})],
  ['annotations[].seriesIndex', 'clusteredBar', set('annotations.0.seriesIndex', 1), withAnnotation({})],
  ['annotations[].startSeriesIndex', 'clusteredBar', set('annotations.0.startSeriesIndex', 1), withAnnotation({})],
  ['annotations[].endSeriesIndex', 'clusteredBar', set('annotations.0.endSeriesIndex', 1), withAnnotation({})],
  ['annotations[].label', 'clusteredBar', set('annotations.0.label', 'Up'), withAnnotation({})],
  ['annotations[].color', 'clusteredBar', set('annotations.0.color', '#123456'), withAnnotation({})],
  ['annotations[].width', 'clusteredBar', set('annotations.0.width', 4), withAnnotation({})],
  ['annotations[].dashStyle', 'clusteredBar', set('annotations.0.dashStyle', 'dotted'), withAnnotation({})],
  ['annotations[].value', 'clusteredBar', set('annotations.0.value', 30), withAnnotation({ kind: 'horizontalLine', value: 50 })],
  ['annotations[].rangeAxis', 'combo', set('annotations.0.rangeAxis', 'secondaryRange'), withAnnotation({ kind: 'horizontalLine', value: 8 })],
  // Axis break members.
  ...['id', 'domainStart', 'domainEnd', 'gapPixels', 'style', 'coverageMode'].map((f) => [`axisBreaks[].${f}`, 'clusteredBar',
    set(`axisBreaks.0.${f}`, { id: 'b2', domainStart: 50, domainEnd: 220, gapPixels: 10, style: 'wave', coverageMode: 'fullWidth' }[f]),
    (d) => { d.data.series = [{ name: 'A', values: [12, 18, 260, 1450] }]; d.axisBreaks.push({ id: 'b1', domainStart: 40, domainEnd: 200, gapPixels: 4, style: 'slashPair', coverageMode: null }); }]),
  // Text box members.
  ...Object.entries({ id: 't2', text: 'Other', leftXPercentage: 0.5, topYPercentage: 0.5, positionRelativeTo: 'fullChart', width: 300, fontSize: 30, fontFamily: 'Courier New', fontColor: '#D55E00', backgroundColor: '#E8E8E8', textAlign: 'right', visible: false })
    .map(([f, v]) => [`textBoxes[].${f}`, 'clusteredBar', set(`textBoxes.0.${f}`, v), (d) => { withBox(d); if (f === 'textAlign') d.textBoxes[0].width = 300; }]),
  // Waterfall total members.
  ['setup.waterfall.totals[].columnIndex', 'waterfall', set('setup.waterfall.totals.0.columnIndex', 2), wf({ columnIndex: 3, isTotal: true })],
  ['setup.waterfall.totals[].isTotal', 'waterfall', set('setup.waterfall.totals.0.isTotal', false), wf({ columnIndex: 3, isTotal: true })],
  ['setup.waterfall.totals[].showSegments', 'waterfall', set('setup.waterfall.totals.0.showSegments', true), wf({ columnIndex: 3, isTotal: true })],
  ['setup.waterfall.totals[].startBar', 'waterfall', set('setup.waterfall.totals.0.startBar', true), wf({ columnIndex: 2, isTotal: false })],
  // Combo series-type members.
  ['setup.combo.seriesTypes[].index', 'combo', set('setup.combo.seriesTypes.0.index', 2)],
  ['setup.combo.seriesTypes[].name', 'combo', (d) => (d.setup.combo.seriesTypes = [{ name: 'A', type: 'line' }])],
  ['setup.combo.seriesTypes[].type', 'combo', set('setup.combo.seriesTypes.0.type', 'line')],
];

// Fields drawn on more than the chart type their row above uses: each also
// changes the scene of these types.
const pieLegend = (d) => (d.legend.visible = true);
const typeRows = [
  ['legend.visible', 'pie', set('legend.visible', true)],
  ['legend.visible', 'donut', set('legend.visible', true)],
  ['legend.position', 'pie', set('legend.position', 'bottomLeft'), pieLegend],
  ['legend.orientation', 'donut', set('legend.orientation', 'vertical'), pieLegend],
  ['legend.reverseOrder', 'pie', set('legend.reverseOrder', true), pieLegend],
  ['style.legend.fontSize', 'pie', set('style.legend.fontSize', 30), pieLegend],
  ...['left', 'right', 'top', 'bottom'].map((side) => [`layout.plotMargins.${side}`, 'donut', set(`layout.plotMargins.${side}`, 250)]),
  // Axis moves on horizontal charts: the category axis to the right, the
  // value axes between bottom and top.
  ...[['domain', 'clusteredBar', 'right'], ['primaryRange', 'clusteredBar', 'top'], ['secondaryRange', 'combo', 'bottom']].map(([role, type, side]) =>
    [`axes.${role}.side`, type, set(`axes.${role}.side`, side), (d) => { unlabelled(d); d.layout.orientation = 'horizontal'; }]),
];

// Fields that are not drawn: refused when wrong, or drawn through the
// operation that sets them.
const domainOnly = Object.fromEntries(['primaryRange', 'secondaryRange'].flatMap((role) => DOMAIN_ONLY.map((f) => [`axes.${role}.${f}`, () => {
  const value = { labelPosition: 'top', overflowStrategy: 'rotation', dateFormat: 'YYYY' }[f];
  assert.throws(() => ops.runChartOp('configure_axes', base('combo'), { target: role, [f]: value }), new RegExp(`${f} applies to the category \\(domain\\) axis only`));
}])));
const refusedOrIndirect = {
  ...domainOnly,
  version: () => assert.match(e.validateChartDocument({ ...e.defaultChartDocument(), version: 99 }).error, /^version /),
  'layout.aspectPreset': () => {
    const d = base('clusteredBar');
    const result = ops.runChartOp('set_layout', structuredClone(d), { aspectPreset: '4:3' });
    const next = result.doc ?? result.document ?? result;
    assert.notEqual(e.renderChart(next, e.measurer).svg, e.renderChart(d, e.measurer).svg, 'the preset sets the canvas it names');
  },
};

// Every leaf of the model: the default document's members, and the
// members of the items its arrays and font styles take.
function modelFields() {
  const out = [];
  const walk = (o, path) => {
    for (const [k, v] of Object.entries(o)) {
      const p = path ? `${path}.${k}` : k;
      if (v && typeof v === 'object' && !Array.isArray(v) && Object.keys(v).length) walk(v, p);
      else if (v && typeof v === 'object' && !Array.isArray(v)) for (const f of p.endsWith('colors') ? ['increase', 'decrease', 'total'] : ['fontFamily', 'fontSize', 'fontColor']) out.push(`${p}.${f}`);
      else out.push(p);
    }
  };
  walk(e.defaultChartDocument(), '');
  const items = {
    'data.series[]': ['name', 'values', 'color', 'categoryColors', 'visible', 'line.width', 'line.dashStyle', 'line.drawPoints', 'bar.cornerRadius', 'bar.padding', 'area.fillOpacity', 'area.drawPoints', 'scatter.diameter', 'scatter.shape'],
    'annotations[]': ['id', 'kind', 'startCategory', 'endCategory', 'seriesIndex', 'startSeriesIndex', 'endSeriesIndex', 'label', 'color', 'width', 'dashStyle', 'value', 'rangeAxis'],
    'axisBreaks[]': ['id', 'domainStart', 'domainEnd', 'gapPixels', 'style', 'coverageMode'],
    'textBoxes[]': ['id', 'text', 'leftXPercentage', 'topYPercentage', 'positionRelativeTo', 'width', 'fontSize', 'fontFamily', 'fontColor', 'backgroundColor', 'textAlign', 'visible'],
    'setup.waterfall.totals[]': ['columnIndex', 'isTotal', 'showSegments', 'startBar'],
    'setup.combo.seriesTypes[]': ['name', 'index', 'type'],
  };
  for (const [p, fs] of Object.entries(items)) for (const f of fs) out.push(`${p}.${f}`);
  // Held only where a document departs from its default, so a new chart
  // does not have it.
  out.push('dataLabels.replaceValueAxis');
  return out;
}

test('the table names every field of the document model, each exactly once', () => {
  const named = [...rows.map((r) => r[0]), ...Object.keys(refusedOrIndirect)];
  const fields = modelFields();
  assert.deepEqual(fields.filter((f) => !named.includes(f)), [], 'fields in neither group');
  assert.deepEqual(named.filter((f) => !fields.includes(f)), [], 'rows for fields the model does not have');
  assert.equal(new Set(named).size, named.length, 'no field twice');
});

test('setting any drawn field changes the scene', () => {
  const unchanged = [];
  for (const [path, type, change, prepare] of [...rows, ...typeRows]) {
    const d = base(type);
    prepare?.(d);
    // The scene: every element's geometry, colour, size and text.
    const drawn = (doc) => JSON.stringify(e.renderChart(doc, e.measurer).scene.nodes);
    const before = drawn(d);
    const next = structuredClone(d);
    change(next);
    const check = e.validateChartDocument(next);
    assert.ok(check.ok, `${path}: ${check.error}`);
    if (drawn(next) === before) unchanged.push(`${path} on ${type}`);
  }
  assert.deepEqual(unchanged, []);
});

test('fields that are not drawn are refused naming the field, or drawn through their operation', () => {
  for (const check of Object.values(refusedOrIndirect)) check();
});
