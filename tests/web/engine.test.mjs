// Chart engine in Node: the document model, number formats, the SVG writer's
// escaping, and scene geometry on small fixtures.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { loadEngine } from '../../web/tools/node-engine.mjs';

let e;
before(async () => {
  e = await loadEngine();
});

const fmt = (over = {}) => ({ prefix: '', postfix: '', decimals: null, thousandSeparator: ',', decimalSeparator: '.', scale: 'none', ...over });

test('number formats: prefix, postfix, decimals, separators, K/M/B, negatives', () => {
  const cases = [
    [1234567.891, fmt(), '1,234,568'],
    [1234.5, fmt({ decimals: 2 }), '1,234.50'],
    [1234.5, fmt({ decimals: 1, thousandSeparator: '.', decimalSeparator: ',' }), '1.234,5'],
    [1500, fmt({ scale: 'K', prefix: '$' }), '$1.5K'],
    [2_400_000_000, fmt({ scale: 'B', decimals: 1, prefix: 'EUR ' }), 'EUR 2.4B'],
    [3_250_000, fmt({ scale: 'M', decimals: 0 }), '3M'],
    [-12, fmt(), '\u221212'],
    [12.5, fmt({ postfix: '%' }), '12.5%'],
    [1.005, fmt({ decimals: 2 }), '1.01'],
    [-0.001, fmt({ decimals: 1 }), '0.0'],
    [999999, fmt({ thousandSeparator: '' }), '999999'],
  ];
  for (const [value, format, expected] of cases) assert.equal(e.formatNumber(value, format), expected, `${value}`);
  assert.equal(e.formatNumber(12, fmt(), { signed: true }), '+12');
});

test('default document is valid and survives a JSON round trip', () => {
  const doc = e.defaultChartDocument();
  assert.deepEqual(e.validateChartDocument(doc), { ok: true, error: null });
  assert.deepEqual(e.validateChartDocument(JSON.parse(JSON.stringify(doc))), { ok: true, error: null });
  assert.equal(doc.version, e.CURRENT_VERSION);
});

test('validation names the field that is wrong', () => {
  const cases = [
    [(d) => (d.chartType = 'bar'), /^chartType must be one of/],
    [(d) => (d.data.series[0].values[1] = 'x'), /^data\.series\[0\]\.values\[1\] must be a number or null/],
    [(d) => (d.data.series[0].color = 'red"/><script>'), /^data\.series\[0\]\.color is not a colour/],
    [(d) => (d.canvas.width = -5), /^canvas\.width must be at least/],
    [(d) => (d.axes.primaryRange.numberFormat.decimals = 11), /^axes\.primaryRange\.numberFormat\.decimals must be at most 10/],
    [(d) => (d.legend.position = 'middle'), /^legend\.position must be one of/],
    [(d) => (d.surprise = 1), /^surprise is not a known field/],
    [(d) => (d.setup.pie.scaleFactor = 1.01), /^setup\.pie\.scaleFactor must be at most 1/],
    [(d) => d.axisBreaks.push({ id: 'b', domainStart: 5, domainEnd: 5, gapPixels: 4, style: 'slashPair', coverageMode: null }), /^axisBreaks\[0\]\.domainEnd must be greater/],
    [(d) => (d.data.series[0].values = [1, 2, 3, 4]), /values has 4 values for 3 categories/],
  ];
  for (const [mutate, pattern] of cases) {
    const doc = e.defaultChartDocument();
    mutate(doc);
    const result = e.validateChartDocument(doc);
    assert.equal(result.ok, false);
    assert.match(result.error, pattern);
  }
  assert.match(e.validateChartDocument(null).error, /must be an object/);
});

test('migration brings the first placeholder document up to date', () => {
  const old = { version: 1, chartType: 'bar', canvas: { width: 900, height: 560 }, data: { categories: ['A'], series: [{ name: 'S', values: [3] }] } };
  const doc = e.migrateChartDocument(old);
  assert.equal(doc.version, e.CURRENT_VERSION);
  assert.equal(doc.chartType, 'clusteredBar');
  assert.deepEqual(doc.canvas, { width: 900, height: 560 });
  assert.deepEqual(doc.data.categories, ['A']);
  assert.deepEqual(e.validateChartDocument(doc), { ok: true, error: null });
  // Wrongly typed members fall back to defaults instead of breaking the chart.
  const odd = e.migrateChartDocument({ chartType: 'STACKEDBAR', texts: { title: 5 }, legend: { visible: 'yes' } });
  assert.equal(odd.chartType, 'stackedBar');
  assert.equal(odd.texts.title, '');
  assert.equal(odd.legend.visible, null, 'a legend flag that is not a boolean goes back to the chart type\'s own');
  // Up to version 2 a pie drew no legend though every document said true: it still draws none.
  assert.equal(e.migrateChartDocument({ version: 2, chartType: 'pie', legend: { visible: true } }).legend.visible, null);
  assert.equal(e.migrateChartDocument({ version: 2, chartType: 'line', legend: { visible: true } }).legend.visible, true);
  assert.equal(e.migrateChartDocument({ version: 3, chartType: 'donut', legend: { visible: true } }).legend.visible, true);
  assert.throws(() => e.migrateChartDocument('nope'), /must be an object/);
});

test('colours are normalised or refused', () => {
  assert.equal(e.normaliseColour('#abc'), '#AABBCC');
  assert.equal(e.normaliseColour(' #12436d '), '#12436D');
  assert.equal(e.normaliseColour('rgb(255, 0, 16)'), '#FF0010');
  for (const bad of ['#12', 'url(#x)', 'red;fill:url(x)', 'rgb(300,0,0)', 7]) assert.equal(e.normaliseColour(bad), null, String(bad));
});

test('documents the chart-file tests carry open as valid current documents', () => {
  // The shapes the file and round-trip tests write: the first placeholder
  // documents, with top-level texts, and a current one.
  const stored = [
    { chartType: 'bar', canvas: { width: 900, height: 560 } },
    { canvas: { height: 400, width: 600 }, chartType: 'bar', title: 'Q3' },
    { chartType: 'clusteredBar', texts: { title: 'Umsatz € 1,5' }, values: [1.25, -0.5, null] },
    e.defaultChartDocument(),
  ];
  for (const input of stored) {
    const doc = e.migrateChartDocument(JSON.parse(JSON.stringify(input)));
    assert.deepEqual(e.validateChartDocument(doc), { ok: true, error: null }, JSON.stringify(input));
    assert.ok(e.renderChart(doc, e.measurer).svg.startsWith('<svg'));
  }
  assert.equal(e.migrateChartDocument(stored[1]).texts.title, 'Q3');
  assert.equal(e.migrateChartDocument(stored[2]).texts.title, 'Umsatz € 1,5');
});
