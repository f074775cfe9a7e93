// A label prints in the unit of what it measures, never mixing the fields
// of two formats: a bubble's size takes nothing of either axis's format, a
// line on a right axis with a format of its own is labelled in it whole
// while the bars keep the labels' format; and a bracket's figure takes the
// separators of the values it joins and at least the decimals of their
// labels. Each case sets the labels' and the axes' formats apart, so a
// text shows which format printed it; expected figures are worked out here
// from the values.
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

const render = (doc) => e.renderChart(doc, e.measurer).scene;
const run = (doc, tool, args) => ops.runChartOp(tool, doc, args, { render }).doc;
const MINUS = '\u2212';

// The data labels' texts, placed or not, by the series they stand for:
// each label's last line (a point's first line names it).
function labelsBySeries(doc) {
  const out = {};
  for (const l of render(doc).labels) {
    const [kind, , s = '1', more] = l.id.split(':');
    if (kind !== 'label' || more !== undefined) continue;
    (out[s] ??= []).push(l.text.split('\n').at(-1));
  }
  for (const list of Object.values(out)) list.sort();
  return out;
}

const years = ['2022', '2023', '2024'];
// Revenue in EUR m and a margin in percent on the right axis.
const revenue = [612, 655.4, 701];
const margin = [16.4, 17.15, 18];
const euros = { target: 'dataLabels', prefix: '€', decimals: 0 };
const rightAxis = (format) => ({ target: 'secondaryRange', numberFormat: format });
const combo = (layout, bars) => (d) => {
  d.setup.combo = { seriesTypes: [...bars.map((_, i) => ({ index: i, type: 'bar' })), { index: bars.length, type: 'line' }], barLayout: layout, rightAxisSeries: [bars.length] };
  d.dataLabels.visible = true;
};
const turned = (f) => (d) => {
  f(d);
  d.layout.orientation = 'horizontal';
};
const pointLabels = (d) => {
  d.dataLabels.visible = true;
  d.dataLabels.parts = ['absolute'];
};

test('a label prints in the unit of what it measures', () => {
  const cases = [
    // [case, type, series, fixture, formats, the labels by series]
    ['a bubble\'s size: the labels\' own format, none of the y axis\'s', 'bubble', [[1, 2, 3], [10.5, 20.25, 30], [120, 60, 90]], pointLabels,
      [euros, { target: 'yAxis', postfix: '%', decimals: 1 }], { 1: ['€120', '€60', '€90'] }],
    ['a bubble\'s size with no label format: none of the y axis\'s', 'bubble', [[1, 2, 3], [10.5, 20.25, 30], [120, 60, 90.5]], pointLabels,
      [{ target: 'yAxis', prefix: '$', decimals: 1 }], { 1: ['120.0', '60.0', '90.5'] }],
    ['a scatter\'s y value: the y axis\'s format under the labels\' own', 'scatter', [[1, 2, 3], [10.5, 20.25, 30]], pointLabels,
      [{ target: 'dataLabels', decimals: 0 }, { target: 'yAxis', postfix: '%', decimals: 1 }], { 1: ['11%', '20%', '30%'] }],
    ['a right-axis line over clustered bars', 'combo', [revenue, margin], combo('clustered', [revenue]),
      [euros, rightAxis({ postfix: '%', decimals: 1 })], { 0: ['€612', '€655', '€701'], 1: ['16.4%', '17.2%', '18.0%'] }],
    ['a right-axis line over clustered bars, turned', 'combo', [revenue, margin], turned(combo('clustered', [revenue])),
      [euros, rightAxis({ postfix: '%', decimals: 1 })], { 0: ['€612', '€655', '€701'], 1: ['16.4%', '17.2%', '18.0%'] }],
    ['a right-axis line over stacked bars', 'combo', [[400, 420.5, 450], [212, 234.9, 251], margin], combo('stacked', [0, 1]),
      [euros, rightAxis({ postfix: '%', decimals: 1 })], { 0: ['€400', '€421', '€450'], 1: ['€212', '€235', '€251'], 2: ['16.4%', '17.2%', '18.0%'] }],
    ['a right-axis line over stacked bars, turned', 'combo', [[400, 420.5, 450], [212, 234.9, 251], margin], turned(combo('stacked', [0, 1])),
      [euros, rightAxis({ postfix: '%', decimals: 1 })], { 0: ['€400', '€421', '€450'], 1: ['€212', '€235', '€251'], 2: ['16.4%', '17.2%', '18.0%'] }],
    // A right axis with no format of its own: the line's labels as before.
    ['a right-axis line, the right axis unformatted', 'combo', [revenue, margin], combo('clustered', [revenue]),
      [euros], { 0: ['€612', '€655', '€701'], 1: ['€16', '€17', '€18'] }],
    // Only lines move to the right axis: an area stays on the left, read
    // and labelled as the labels' format says, whatever the right axis's.
    ['an area beside a formatted right axis', 'stackedArea', [revenue, [100, 120.5, 130]], (d) => (d.dataLabels.visible = true),
      [euros, rightAxis({ postfix: '%', decimals: 1 })], { 0: ['€612', '€655', '€701'], 1: ['€100', '€121', '€130'] }],
  ];
  for (const [name, type, series, fixture, formats, want] of cases) {
    let doc = chartDoc(e, type, years, series, fixture);
    for (const f of formats) doc = f.numberFormat ? run(doc, 'configure_axes', { axes: [f] }) : run(doc, 'format_numbers', f);
    assert.deepEqual(labelsBySeries(doc), want, name);
  }
});

// A figure worked out from the values: signed, to `decimals`, with the
// format's separators.
function figure(x, decimals, { thousands = '.', point = ',' } = {}) {
  const [whole, fraction] = Math.abs(x).toFixed(decimals).split('.');
  const grouped = whole.replace(/\B(?=(\d{3})+(?!\d))/g, thousands);
  return `${x < 0 ? MINUS : '+'}${grouped}${fraction ? point + fraction : ''}`;
}
const growth = (from, to, periods) => (to / from) ** (1 / periods) - 1;
// Every target in a decimal comma and a thousands point.
const continental = [{ target: 'all', decimalSeparator: ',', thousandSeparator: '.' }];

test('a bracket\'s figure takes the separators of the values it joins and at least their labels\' decimals', () => {
  const parts = [[1000, 1100, 1440], [400, 500, 670]];
  const sum = (c) => parts[0][c] + parts[1][c];
  const share = (c) => parts[1][c] / sum(c);
  const stacked = (d) => (d.totals.visible = true);
  const cases = [
    // [case, type, series, fixture, formats, the annotation, the label]
    ['a CAGR of stacks\' totals', 'stackedBar', parts, stacked, continental,
      { kind: 'cagr' }, `CAGR ${figure(growth(sum(0), sum(2), 2) * 100, 1)}%`],
    ['a named series\' CAGR', 'stackedBar', parts, stacked, continental,
      { kind: 'cagr', seriesName: 'S1' }, `S1 CAGR ${figure(growth(400, 670, 2) * 100, 1)}%`],
    ['a 100 % stack\'s totals', 'stackedBar100', parts, stacked, continental,
      { kind: 'differenceArrow' }, `Total ${figure((sum(2) / sum(0) - 1) * 100, 1)}%`],
    ['a change of share', 'stackedBar100', parts, stacked, [{ target: 'all', decimalSeparator: ',', thousandSeparator: '.', decimals: 1 }],
      { kind: 'differenceArrow', seriesName: 'S1' }, `S1 ${figure((share(2) - share(0)) * 100, 1)} pp`],
    ['a difference across zero: the change in thousands', 'clusteredBar', [[4520.5, 10, -87.6]], () => {}, continental,
      { kind: 'differenceArrow' }, figure(-87.6 - 4520.5, 1)],
    ['a difference as a share of where it starts', 'clusteredBar', [[1000, 10, 1257]], () => {}, continental,
      { kind: 'differenceArrow' }, `${figure(25.7, 0)}%`],
    // The labels print one decimal, their caller's; the ends alone need none.
    ['a level arrow on a line, the labels\' decimals set', 'line', [[112.4, 120, 138.7]], (d) => (d.dataLabels.visible = true),
      [{ target: 'dataLabels', decimals: 1 }], { kind: 'levelArrow' }, figure(138.7 - 112.4, 1, { thousands: ',', point: '.' })],
    // The labels print one decimal because one value needs it.
    ['a level arrow on a line, the labels\' decimals their own', 'line', [[100.25, 50.5, 126.75]], (d) => (d.dataLabels.visible = true),
      [], { kind: 'levelArrow' }, figure(26.5, 1, { thousands: ',', point: '.' })],
    ['a level arrow on bars, in thousands', 'clusteredBar', [[1250.5, 900, 2400.75]], () => {}, continental,
      { kind: 'levelArrow' }, figure(2400.75 - 1250.5, 0)],
  ];
  for (const [name, type, series, fixture, formats, annotation, want] of cases) {
    for (const orientation of ['vertical', 'horizontal']) {
      let doc = chartDoc(e, type, years, series, (d) => {
        fixture(d);
        d.layout.orientation = orientation;
      });
      for (const f of formats) doc = run(doc, 'format_numbers', f);
      doc = run(doc, 'manage_annotations', { action: 'add', startCategory: 0, endCategory: 2, ...annotation });
      const drawn = render(doc).nodes.find((n) => n.id === 'annotation:a1:label')?.text;
      assert.equal(drawn, want, `${name}, ${orientation}`);
    }
  }
});

// A reference line's label is its level in its axis' unit: on a 100 %
// chart the axis reads in percent and the level is sent as a share, so
// 0.1 reads "10%" (it read "0.1" under a "10%" tick). The expected text is
// the share's decimal digits with the point moved two places, worked out
// on the string; the caller's decimals win. Other charts print the value.
test('a reference line on a 100 % chart is labelled in percent, as its axis reads', () => {
  const percentOf = (share) => {
    const [whole, fraction = ''] = String(share).split('.');
    const digits = whole + fraction.padEnd(2, '0');
    const rest = digits.slice(whole.length + 2);
    return `${BigInt(digits.slice(0, whole.length + 2))}${rest ? `.${rest}` : ''}%`;
  };
  const cases = [
    ['stackedBar100', 0.1, null, '10%'], ['stackedBar100', 0.125, null, '12.5%'], ['stackedArea100', 0.35, null, '35%'],
    ['mekko', 0.5, null, '50%'], ['stackedBar100', 0.1, 1, '10.0%'], ['stackedArea100', 0.07, null, '7%'],
    ['stackedBar', 10, null, '10'], ['clusteredBar', 12.5, null, '12.5'], ['line', 0.1, null, '0.1'],
  ];
  for (const [type, value, decimals, expected] of cases) {
    if (decimals === null && /100|mekko/.test(type)) assert.equal(percentOf(value), expected, `reference for ${value}`);
    for (const orientation of type === 'mekko' ? ['vertical'] : ['vertical', 'horizontal']) {
      const d = chartDoc(e, type, ['2021', '2022', '2023'], [[20, 30, 40], [50, 45, 40]]);
      d.layout.orientation = orientation;
      d.axes.primaryRange.numberFormat.decimals = decimals;
      d.annotations = [{ id: 'r', kind: 'horizontalLine', value }];
      const label = render(d).nodes.find((n) => n.id === 'annotation:r:label');
      assert.equal(label?.text, expected, `${type} ${orientation} at ${value}${decimals === null ? '' : `, ${decimals} dp`}`);
    }
  }
});
