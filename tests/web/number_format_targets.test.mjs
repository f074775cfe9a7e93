// format_numbers formats the target it names: the value axis's ticks, the
// data labels and the totals each print in their own format, in every
// family that prints them; labels and totals without a format of their own
// follow the value axis as they always did.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { loadEngine } from '../../web/tools/node-engine.mjs';
import { loadPageModule } from '../../web/tools/node-module.mjs';
import { chartDoc } from './chart_docs.mjs';

let e;
let ops;
before(async () => {
  e = await loadEngine();
  ops = await loadPageModule('web/src/chart/ops/registry.ts');
});

const run = (doc, tool, args) => ops.runChartOp(tool, doc, args).doc;

// The numbers drawn, by what prints them: the value axes' ticks, the data
// labels (a label's last line: a pie's or a point's first names it) and
// the totals (a bridge's total columns among them).
function printed(doc) {
  const out = { yAxis: [], rightAxis: [], dataLabels: [], totals: [] };
  for (const n of e.renderChart(doc, e.measurer).scene.nodes) {
    if (typeof n.text !== 'string') continue;
    const text = n.text.split('\n').at(-1);
    if (n.role === 'total' || (n.role === 'dataLabel' && n.id.endsWith(':total'))) out.totals.push(text);
    else if (n.role === 'dataLabel') out.dataLabels.push(text);
    else if (n.role === 'axisLabel' && n.id.startsWith('axis:primaryRange:')) out.yAxis.push(text);
    else if (n.role === 'axisLabel' && n.id.startsWith('axis:secondaryRange:')) out.rightAxis.push(text);
  }
  return out;
}

const cats = ['A', 'B', 'C'];
const two = [[12.5, 20, 31.25], [30, 10.5, 8]];
const keepAxis = (d) => (d.dataLabels.replaceValueAxis = false);
const withTotals = (d) => {
  keepAxis(d);
  d.totals.visible = true;
};
const horizontal = (f) => (d) => {
  f(d);
  d.layout.orientation = 'horizontal';
};
const bridge = (d) => {
  keepAxis(d);
  d.setup.waterfall.totals = [{ columnIndex: 3, isTotal: true }];
};
const rightLine = (d) => {
  keepAxis(d);
  d.setup.combo = { seriesTypes: [{ index: 0, type: 'bar' }, { index: 1, type: 'line' }], barLayout: 'clustered', rightAxisSeries: [1] };
  d.axes.secondaryRange.numberFormat.prefix = 'R';
};

// Each target its own prefix and decimals, so a number shows which format
// printed it.
const FORMATS = [
  { target: 'yAxis', prefix: 'Y', decimals: 1 },
  { target: 'dataLabels', prefix: 'L', decimals: 2 },
  { target: 'totals', prefix: 'T', decimals: 0 },
];
const Y = /^Y\d+\.\d$/;
const SHARE_TICK = /^\d+\.\d%$/; // a 100 % axis: the axis's decimals, no prefix
const L = /^[+−]?L\d+\.\d\d$/; // a bridge's steps are signed
const T = /^T\d+( · \d+%)?$/; // a mekko's header adds the column's share

test('each target prints in its own format, in every family', () => {
  const cases = [
    // name, type, series, fixture, what each printer must print (absent: prints nothing)
    ['bars', 'clusteredBar', two, keepAxis, { yAxis: Y, dataLabels: L }],
    ['bars, horizontal', 'clusteredBar', two, horizontal(keepAxis), { yAxis: Y, dataLabels: L }],
    ['stacked bars and totals', 'stackedBar', two, withTotals, { yAxis: Y, dataLabels: L, totals: T }],
    ['stacked bars and totals, horizontal', 'stackedBar', two, horizontal(withTotals), { yAxis: Y, dataLabels: L, totals: T }],
    ['100 % stack and totals', 'stackedBar100', two, withTotals, { yAxis: SHARE_TICK, dataLabels: L, totals: T }],
    ['100 % stack and totals, horizontal', 'stackedBar100', two, horizontal(withTotals), { yAxis: SHARE_TICK, dataLabels: L, totals: T }],
    ['a bridge, its total column a total', 'waterfall', [[512.4, 23.2, -11, 0]], bridge, { yAxis: Y, dataLabels: L, totals: T }],
    ['a bridge, horizontal', 'waterfall', [[512.4, 23.2, -11, 0]], horizontal(bridge), { yAxis: Y, dataLabels: L, totals: T }],
    ['mekko parts and headers', 'mekko', two, keepAxis, { yAxis: SHARE_TICK, dataLabels: L, totals: T }],
    ['lines', 'line', two, keepAxis, { yAxis: Y, dataLabels: L }],
    ['lines, horizontal', 'line', two, horizontal(keepAxis), { yAxis: Y, dataLabels: L }],
    // The bars' labels in the labels' own format; the line on a right axis
    // with a format of its own in that format whole.
    ['a combo\'s line on the right axis', 'combo', two, rightLine, { yAxis: Y, rightAxis: /^R\d+$/, dataLabels: /^L\d+\.\d\d$|^R\d+\.\d$/ }],
    ['stacked areas', 'stackedArea', two, keepAxis, { yAxis: Y, dataLabels: L }],
    ['100 % areas', 'stackedArea100', two, keepAxis, { yAxis: SHARE_TICK, dataLabels: L }],
    ['a pie', 'pie', [[12.5, 20, 31.25]], () => {}, { dataLabels: L }],
    ['a donut and its total', 'donut', [[12.5, 20, 31.25]], (d) => (d.totals.visible = true), { dataLabels: L, totals: T }],
    ['a scatter', 'scatter', [[1, 2, 3], [12.5, 20, 31.25]], (d) => (d.dataLabels.parts = ['absolute']), { yAxis: Y, dataLabels: L }],
    ['a bubble', 'bubble', [[1, 2, 3], [12.5, 20, 31.25], [5, 10, 15]], (d) => (d.dataLabels.parts = ['absolute']), { yAxis: Y, dataLabels: L }],
  ];
  for (const [name, type, series, fixture, want] of cases) {
    let d = chartDoc(e, type, type === 'waterfall' ? ['A', 'B', 'C', 'D'] : cats, series, fixture);
    for (const f of FORMATS) d = run(d, 'format_numbers', f);
    const got = printed(d);
    for (const printer of ['yAxis', 'rightAxis', 'dataLabels', 'totals']) {
      if (!want[printer]) {
        assert.deepEqual(got[printer], [], `${name}: no ${printer}`);
        continue;
      }
      assert.ok(got[printer].length > 0, `${name}: ${printer} are drawn`);
      for (const text of got[printer]) assert.match(text, want[printer], `${name}: ${printer} print "${text}"`);
    }
  }
  // What the labels' format does not set, the bars' labels take from the
  // left axis; a line on a right axis with a format of its own is labelled
  // in that one alone, its decimals the ones its values need.
  let combo = chartDoc(e, 'combo', cats, two, rightLine);
  combo = run(combo, 'format_numbers', { target: 'yAxis', prefix: 'Y' });
  combo = run(combo, 'format_numbers', { target: 'dataLabels', decimals: 2 });
  assert.deepEqual(printed(combo).dataLabels.sort(), ['R10.5', 'R30.0', 'R8.0', 'Y12.50', 'Y20.00', 'Y31.25']);
  // A right axis with no format of its own leaves the line's labels as the
  // labels' format and the default say.
  combo.axes.secondaryRange.numberFormat.prefix = '';
  assert.deepEqual(printed(combo).dataLabels.sort(), ['10.50', '30.00', '8.00', 'Y12.50', 'Y20.00', 'Y31.25']);
});

test('a 100 % chart\'s parts say their shares in the labels\' decimals, and amounts when the labels are formatted as amounts', () => {
  // EUR bn by segment: the columns add up to 42.5, 30.5 and 39.25.
  const stack = (type) => chartDoc(e, type, cats, two, withTotals);
  const cases = [
    ['whole shares, totals in EUR bn', 'stackedBar100',
      [{ target: 'dataLabels', postfix: '%', decimals: 0 }, { target: 'totals', decimals: 1, prefix: 'EUR ', postfix: ' bn' }],
      { dataLabels: ['20%', '29%', '34%', '66%', '71%', '80%'], totals: ['EUR 30.5 bn', 'EUR 39.3 bn', 'EUR 42.5 bn'], yAxis: ['0%', '100%', '25%', '50%', '75%'] }],
    ['shares to one decimal, totals in whole euros', 'stackedBar100',
      [{ target: 'dataLabels', decimals: 1 }, { target: 'totals', decimals: 0, prefix: '€' }],
      { dataLabels: ['20.4%', '29.4%', '34.4%', '65.6%', '70.6%', '79.6%'], totals: ['€31', '€39', '€43'], yAxis: ['0%', '100%', '25%', '50%', '75%'] }],
    ['amounts in the parts, shares on the axis', 'stackedBar100',
      [{ target: 'dataLabels', prefix: '$', decimals: 2 }, { target: 'yAxis', decimals: 1, decimalSeparator: ',' }],
      // The labels and totals follow the axis's decimal comma, which they set none of.
      { dataLabels: ['$10,50', '$12,50', '$20,00', '$30,00', '$31,25', '$8,00'], totals: ['30,5', '39,3', '42,5'], yAxis: ['0,0%', '100,0%', '25,0%', '50,0%', '75,0%'] }],
    ['100 % areas: shares with a decimal comma', 'stackedArea100',
      [{ target: 'dataLabels', decimals: 1, decimalSeparator: ',' }],
      { dataLabels: ['20,4%', '29,4%', '34,4%', '65,6%', '70,6%', '79,6%'] }],
    ['100 % areas: amounts', 'stackedArea100',
      [{ target: 'dataLabels', postfix: ' bn' }],
      { dataLabels: ['10.50 bn', '12.50 bn', '20.00 bn', '30.00 bn', '31.25 bn', '8.00 bn'] }],
  ];
  for (const [name, type, formats, want] of cases) {
    let d = stack(type);
    for (const f of formats) d = run(d, 'format_numbers', f);
    const got = printed(d);
    for (const [printer, texts] of Object.entries(want)) assert.deepEqual(got[printer].sort(), texts, `${name}: ${printer}`);
  }
});

test('a format set for one target is kept through changes to the others; all sets the three', () => {
  const data = (d) => ops.runChartOp('get_chart_data', d, {}).details.chart_data;
  const state = (d) => ops.runChartOp('get_chart_state', d, {}).details;
  let d = chartDoc(e, 'stackedBar', cats, [[1250, 2000, 3125], [3000, 1050, 800]], withTotals);
  d = run(d, 'format_numbers', { target: 'dataLabels', scale: 'K', decimals: 2, decimalSeparator: ',' });
  d = run(d, 'format_numbers', { target: 'totals', thousandSeparator: ' ' });
  // The axis's prefix reaches the labels and the totals, which set none.
  d = run(d, 'format_numbers', { target: 'yAxis', prefix: '$', decimals: 0 });
  let got = printed(d);
  assert.deepEqual(got.dataLabels.sort(), ['$0,80K', '$1,05K', '$1,25K', '$2,00K', '$3,00K', '$3,13K']);
  assert.deepEqual(got.totals.sort(), ['$3 050', '$3 925', '$4 250']);
  assert.ok(got.yAxis.includes('$4,000'), got.yAxis.join(' '));
  // The document holds what each target set; the state each target's format as it prints.
  assert.deepEqual(data(d).dataLabels.numberFormat, { scale: 'K', decimals: 2, decimalSeparator: ',' });
  assert.deepEqual(data(d).totals.numberFormat, { thousandSeparator: ' ' });
  assert.deepEqual(state(d).dataLabels.numberFormat, { prefix: '$', postfix: '', decimals: 2, thousandSeparator: ',', decimalSeparator: ',', scale: 'K' });
  assert.deepEqual(state(d).totals.numberFormat, { prefix: '$', postfix: '', decimals: 0, thousandSeparator: ' ', decimalSeparator: '.', scale: 'none' });
  assert.deepEqual(state(d).axes.primaryRange.numberFormat, { prefix: '$', postfix: '', decimals: 0, thousandSeparator: ',', decimalSeparator: '.', scale: 'none' });
  // all: the three print the members it sets; the others stay each target's own.
  d = run(d, 'format_numbers', { target: 'all', decimals: 1, thousandSeparator: '.' });
  got = printed(d);
  assert.deepEqual(got.dataLabels.sort(), ['$0,8K', '$1,1K', '$1,3K', '$2,0K', '$3,0K', '$3,1K']);
  assert.deepEqual(got.totals.sort(), ['$3.050.0', '$3.925.0', '$4.250.0']);
  assert.deepEqual(data(d).dataLabels.numberFormat, { scale: 'K', decimalSeparator: ',' });
  assert.equal(data(d).totals.numberFormat, undefined, 'the totals hold no member of their own');
  // The same members again change nothing.
  assert.throws(() => run(d, 'format_numbers', { target: 'all', decimals: 1 }), /format_numbers produced no changes/);
});
