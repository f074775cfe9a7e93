// Every field of the furniture, number-format and axis tools, as their
// schemas list it, is drawn when the call answers that it was applied, or
// the call is refused naming the field. The fields are read from the tool
// definitions the adapter serves: a field added there without a row here
// fails, so none can be accepted and silently ignored.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { loadEngine } from '../../web/tools/node-engine.mjs';
import { loadPageModule } from '../../web/tools/node-module.mjs';

let e;
let ops;
before(async () => {
  e = await loadEngine();
  ops = await loadPageModule('web/src/chart/ops/registry.ts');
});

const definitions = JSON.parse(readFileSync(new URL('../mcp/tools/golden/tool_definitions.json', import.meta.url), 'utf8'));
const TOOLS = ['set_chart_furniture', 'format_numbers', 'configure_axes'];

// Each property of a tool's input schema, nested ones by path: "numberFormat.prefix",
// "axes[].title", "dataLabelTexts[].category".
function schemaFields(tool) {
  const list = Array.isArray(definitions) ? definitions : definitions.tools;
  const out = [];
  const walk = (properties, prefix) => {
    for (const [name, schema] of Object.entries(properties)) {
      if (name === 'chart_ref') continue;
      out.push(`${prefix}${name}`);
      if (schema.properties) walk(schema.properties, `${prefix}${name}.`);
      if (schema.items?.properties) walk(schema.items.properties, `${prefix}${name}[].`);
    }
  };
  walk(list.find((t) => t.name === tool).inputSchema.properties, '');
  return out;
}

// A small chart of the type with what the fields act on; value labels off
// where the value axis is read (bars labelled drop their value axis).
function chart(type, f) {
  const d = e.defaultChartDocument();
  d.chartType = type;
  d.texts.title = 'Title';
  d.data = { categories: ['2021', '2022', '2023', '2024'], series: [{ name: 'A', values: [40, 55, 62, 70] }, { name: 'B', values: [20, 25, 22, 30] }, { name: 'C', values: [5, 9, 7, 12] }] };
  if (type === 'combo') d.setup.combo = { seriesTypes: [{ index: 0, type: 'bar' }, { index: 1, type: 'bar' }, { index: 2, type: 'line' }], barLayout: 'clustered', rightAxisSeries: [2] };
  f?.(d);
  return d;
}
const unlabelled = (d) => (d.dataLabels.visible = false);
const big = (d) => d.data.series.forEach((s) => (s.values = s.values.map((v) => v * 1234.5)));
const texts = (scene) => scene.nodes.filter((n) => n.kind === 'text').map((n) => n.text);

// [field, chart type, preparation, arguments, a text drawn after and not before]
const axisRows = [
  ['title', 'clusteredBar', unlabelled, { target: 'primaryRange', title: 'Revenue, EUR m' }, 'Revenue, EUR m'],
  ['titleVisible', 'clusteredBar', (d) => { unlabelled(d); d.axes.primaryRange.title = 'Revenue'; }, { target: 'primaryRange', titleVisible: false }],
  ['visible', 'clusteredBar', null, { target: 'domain', visible: false }],
  ['labelsVisible', 'clusteredBar', null, { target: 'domain', labelsVisible: false }],
  ['labelFontFamily', 'clusteredBar', null, { target: 'domain', labelFontFamily: 'Courier New' }],
  ['labelFontSize', 'clusteredBar', null, { target: 'domain', labelFontSize: 30 }],
  ['labelFontColor', 'clusteredBar', null, { target: 'domain', labelFontColor: '#D55E00' }],
  ['labelPosition', 'clusteredBar', null, { target: 'domain', labelPosition: 'chart-top' }],
  ['overflowStrategy', 'clusteredBar', (d) => (d.data.categories = d.data.categories.map((c) => `A rather long category name for the year ${c} in full`)), { target: 'domain', overflowStrategy: 'rotation' }],
  ['min', 'clusteredBar', unlabelled, { target: 'primaryRange', min: -50 }, '−40'],
  ['max', 'clusteredBar', unlabelled, { target: 'primaryRange', max: 500 }, '500'],
  ['tickInterval', 'clusteredBar', unlabelled, { target: 'primaryRange', tickInterval: 7 }, '63'],
  ['gridlines', 'clusteredBar', unlabelled, { target: 'primaryRange', gridlines: false }],
  ['tickMarks', 'clusteredBar', unlabelled, { target: 'primaryRange', tickMarks: true }],
  ['axisLineColor', 'clusteredBar', unlabelled, { target: 'domain', axisLineColor: '#D55E00' }],
  ['axisLineWidth', 'clusteredBar', unlabelled, { target: 'domain', axisLineWidth: 3 }],
  ['moveTo', 'clusteredBar', unlabelled, { target: 'primaryRange', moveTo: 'right' }],
  ['dateFormat', 'clusteredBar', (d) => (d.data.categories = ['2024-01-31', '2024-02-29', '2024-03-31', '2024-04-30']), { target: 'domain', dateFormat: 'MMM YYYY' }, 'Jan 2024'],
  ['numberFormat', 'clusteredBar', unlabelled, { target: 'primaryRange', numberFormat: { prefix: '$' } }, '$40'],
  ['numberFormat.prefix', 'clusteredBar', unlabelled, { target: 'primaryRange', numberFormat: { prefix: '$' } }, '$40'],
  ['numberFormat.postfix', 'clusteredBar', unlabelled, { target: 'primaryRange', numberFormat: { postfix: ' u' } }, '40 u'],
  ['numberFormat.decimals', 'clusteredBar', unlabelled, { target: 'primaryRange', numberFormat: { decimals: 2 } }, '40.00'],
  ['numberFormat.thousandSeparator', 'clusteredBar', (d) => { unlabelled(d); big(d); }, { target: 'primaryRange', numberFormat: { thousandSeparator: "'" } }, "40'000"],
  ['numberFormat.decimalSeparator', 'clusteredBar', (d) => { unlabelled(d); d.axes.primaryRange.numberFormat.decimals = 1; }, { target: 'primaryRange', numberFormat: { decimalSeparator: ',' } }, '40,0'],
  ['numberFormat.scale', 'clusteredBar', (d) => { unlabelled(d); big(d); }, { target: 'primaryRange', numberFormat: { scale: 'K' } }, '40K'],
  // The axis named by its role, or by the side it is drawn on.
  ['target', 'combo', null, { target: 'secondaryRange', title: 'Margin, %' }, 'Margin, %'],
  ['axis', 'combo', null, { axis: 'right', title: 'Margin, %' }, 'Margin, %'],
];
const rows = {
  configure_axes: [
    ...axisRows,
    // Each again as an entry of the axes list.
    ...axisRows.map(([field, type, prep, args, shows]) => [`axes[].${field}`, type, prep, { axes: [args] }, shows]),
    ['axes', 'clusteredBar', unlabelled, { axes: [{ target: 'primaryRange', title: 'Revenue, EUR m' }, { target: 'domain', title: 'Year' }] }, 'Year'],
    ['xAxisTitle', 'clusteredBar', null, { xAxisTitle: 'Year' }, 'Year'],
    ['yAxisTitle', 'clusteredBar', unlabelled, { yAxisTitle: 'Revenue, EUR m' }, 'Revenue, EUR m'],
    ['yAxisMin', 'clusteredBar', unlabelled, { yAxisMin: -50 }, '−40'],
    ['yAxisMax', 'clusteredBar', unlabelled, { yAxisMax: 500 }, '500'],
    ['yAxisTickInterval', 'clusteredBar', unlabelled, { yAxisTickInterval: 7 }, '63'],
    ['yAxisGridlines', 'clusteredBar', unlabelled, { yAxisGridlines: false }],
  ],
  format_numbers: [
    ['prefix', 'clusteredBar', null, { prefix: '$' }, '$40'],
    ['postfix', 'clusteredBar', null, { postfix: ' u' }, '40 u'],
    ['decimals', 'clusteredBar', null, { decimals: 2 }, '40.00'],
    ['thousandSeparator', 'clusteredBar', big, { thousandSeparator: "'" }, "49'380"],
    ['decimalSeparator', 'clusteredBar', (d) => (d.axes.primaryRange.numberFormat.decimals = 1), { decimalSeparator: ',' }, '40,0'],
    ['scale', 'clusteredBar', big, { scale: 'K' }, '49.38K'],
    // Each target's numbers take the format: the value axis, the labels, the totals.
    ['target', 'clusteredBar', unlabelled, { target: 'yAxis', prefix: '$' }, '$40'],
    ['target', 'clusteredBar', null, { target: 'dataLabels', prefix: '$' }, '$62'],
    ['target', 'stackedBar', (d) => (d.totals.visible = true), { target: 'totals', prefix: '$' }, '$112'],
    ['target', 'stackedBar100', null, { target: 'all', decimals: 1 }, '61.5%'],
  ],
  set_chart_furniture: [
    ['dataLabels', 'clusteredBar', null, { dataLabels: false }],
    ['dataLabelParts', 'clusteredBar', null, { dataLabelParts: ['absolute', 'percentage'] }, '40 · 62%'],
    ['dataLabelTexts', 'clusteredBar', null, { dataLabelTexts: [{ series: 'A', category: '2022', text: 'Peak' }] }, 'Peak\n55'],
    ['dataLabelTexts[].series', 'clusteredBar', null, { dataLabelTexts: [{ series: 'B', categoryIndex: 1, text: 'Peak' }] }, 'Peak\n25'],
    ['dataLabelTexts[].seriesIndex', 'clusteredBar', null, { dataLabelTexts: [{ seriesIndex: 1, categoryIndex: 1, text: 'Peak' }] }, 'Peak\n25'],
    ['dataLabelTexts[].category', 'clusteredBar', null, { dataLabelTexts: [{ seriesIndex: 0, category: '2023', text: 'Peak' }] }, 'Peak\n62'],
    ['dataLabelTexts[].categoryIndex', 'clusteredBar', null, { dataLabelTexts: [{ seriesIndex: 0, categoryIndex: 2, text: 'Peak' }] }, 'Peak\n62'],
    ['dataLabelTexts[].text', 'clusteredBar', null, { dataLabelTexts: [{ seriesIndex: 0, categoryIndex: 0, text: 'First' }] }, 'First\n40'],
    // A scatter point by its category alone.
    ['dataLabelTexts[].category', 'scatter', null, { dataLabelTexts: [{ category: '2023', text: 'Peak' }] }, 'Peak'],
    ['totals', 'stackedBar', null, { totals: true }, '112'],
    ['legend', 'pie', null, { legend: true }],
    ['legendPosition', 'clusteredBar', null, { legendPosition: 'right' }],
    ['legendReverseOrder', 'clusteredBar', null, { legendReverseOrder: true }],
  ],
};

// Fields refused where they could not be drawn, each naming itself.
const refusals = [
  ['configure_axes', 'clusteredBar', { target: 'primaryRange', labelPosition: 'top' }, /labelPosition applies to the category \(domain\) axis only/],
  ['configure_axes', 'clusteredBar', { axes: [{ target: 'primaryRange', dateFormat: 'YYYY' }] }, /axes\[0\]\.dateFormat applies to the category \(domain\) axis only/],
  ['configure_axes', 'clusteredBar', { target: 'domain', moveTo: 'left' }, /moveTo "left": the domain axis moves between bottom and top/],
  ['configure_axes', 'clusteredBar', { target: 'primaryRange', min: -1e308, max: 1e308 }, /max 1e\+308 and min -1e\+308 are too far apart for an axis/],
  ['configure_axes', 'clusteredBar', { axes: [{ target: 'domain', title: 'Year' }, { target: 'primaryRange' }] }, /axes\[1\] names an axis and sets nothing on it/],
  ['set_chart_furniture', 'scatter', { dataLabelTexts: [{ seriesIndex: 0, category: '2022', text: 'x' }] }, /dataLabelTexts\[0\]\.seriesIndex 0: series "A" holds the x values/],
  ['set_chart_furniture', 'bubble', { dataLabelTexts: [{ series: 'C', category: '2022', text: 'x' }] }, /dataLabelTexts\[0\]\.series "C": series "C" sizes the bubbles/],
];

test('the rows name every field of the three tools\' schemas', () => {
  for (const tool of TOOLS) {
    const named = new Set(rows[tool].map((r) => r[0]));
    const fields = schemaFields(tool);
    assert.deepEqual(fields.filter((f) => !named.has(f)), [], `${tool}: fields without a row`);
    assert.deepEqual([...named].filter((f) => !fields.includes(f)), [], `${tool}: rows for fields the schema does not have`);
  }
});

test('each field a call applies is drawn: the scene changes, and shows what was set', () => {
  const problems = [];
  for (const tool of TOOLS) {
    for (const [field, type, prep, args, shows] of rows[tool]) {
      const d = chart(type, prep);
      const before = e.renderChart(d, e.measurer).scene;
      let after;
      try {
        after = e.renderChart(ops.runChartOp(tool, structuredClone(d), args).doc, e.measurer).scene;
      } catch (error) {
        problems.push(`${tool} ${field} on ${type}: ${error.message}`);
        continue;
      }
      if (JSON.stringify(after.nodes) === JSON.stringify(before.nodes)) problems.push(`${tool} ${field} on ${type}: nothing drawn changed`);
      if (shows !== undefined && (!texts(after).some((t) => t.includes(shows)) || texts(before).some((t) => t.includes(shows))))
        problems.push(`${tool} ${field} on ${type}: "${shows}" is not newly drawn (${texts(after).filter((t) => /\d/.test(t)).slice(0, 8).join(' | ')})`);
    }
  }
  assert.deepEqual(problems, []);
});

test('a field that could not be drawn is refused, naming it', () => {
  for (const [tool, type, args, message] of refusals) assert.throws(() => ops.runChartOp(tool, chart(type), args), message, JSON.stringify(args));
});

test('the value axis or its gridlines asked for on a labelled chart are drawn beside the labels, and the state says what is drawn', () => {
  const gridlines = (scene) => scene.nodes.filter((n) => n.role === 'gridline').length;
  const ticks = (scene) => scene.nodes.filter((n) => n.id.startsWith('axis:primaryRange:label:')).length;
  const state = (doc, scene) => ops.runChartOp('get_chart_state', doc, {}, { scene }).details.axes.primaryRange;
  // [what, orientation, arguments, gridlines drawn after]
  const asks = [
    ['gridlines, flat', 'vertical', { target: 'primaryRange', gridlines: true }, true],
    ['gridlines, by side', 'vertical', { axes: [{ target: 'left', gridlines: true }] }, true],
    ['gridlines, legacy', 'vertical', { yAxisGridlines: true }, true],
    ['gridlines, horizontal bars', 'horizontal', { axes: [{ target: 'primaryRange', gridlines: true }] }, true],
    ['the axis shown', 'vertical', { target: 'primaryRange', visible: true }, true],
    ['its labels shown', 'vertical', { target: 'primaryRange', labelsVisible: true }, true],
    ['its title', 'vertical', { target: 'primaryRange', title: 'Revenue, EUR m' }, true],
    ['its tick step', 'vertical', { target: 'primaryRange', tickInterval: 20 }, true],
    ['its tick marks, gridlines off', 'vertical', { target: 'primaryRange', tickMarks: true, gridlines: false }, false],
  ];
  for (const [what, orientation, args, drawnAfter] of asks) {
    const d = chart('clusteredBar', (doc) => (doc.layout.orientation = orientation));
    const before = e.renderChart(d, e.measurer).scene;
    assert.equal(ticks(before) + gridlines(before), 0, `${what}: the labels replace the axis by default`);
    assert.equal(state(d, before).gridlines, false, `${what}: gridlines not drawn are not reported`);
    const next = ops.runChartOp('configure_axes', structuredClone(d), args).doc;
    const after = e.renderChart(next, e.measurer).scene;
    assert.ok(ticks(after) >= 3, `${what}: the value axis is drawn`);
    assert.equal(gridlines(after) > 0, drawnAfter, `${what}: gridlines`);
    assert.equal(state(next, after).gridlines, drawnAfter, `${what}: the state reports them as drawn`);
    // Every bar keeps its label beside the axis.
    assert.equal(after.nodes.filter((n) => n.role === 'dataLabel').length, 12, what);
  }
  // Asked again, nothing is left to change.
  const asked = ops.runChartOp('configure_axes', chart('clusteredBar'), { target: 'primaryRange', gridlines: true }).doc;
  assert.throws(() => ops.runChartOp('configure_axes', asked, { target: 'primaryRange', gridlines: true }), /produced no changes/);
  // A chart stored before the request was recorded draws as it did.
  const stored = chart('clusteredBar');
  delete stored.dataLabels.replaceValueAxis;
  const opened = e.migrateChartDocument(stored);
  assert.equal('replaceValueAxis' in opened.dataLabels, false, 'held only where it departs from its default');
  assert.equal(gridlines(e.renderChart(opened, e.measurer).scene), 0);
  // A pie draws no gridlines, whatever its document holds.
  const pie = chart('pie');
  assert.equal(state(pie, e.renderChart(pie, e.measurer).scene).gridlines, false);
});
