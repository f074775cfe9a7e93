// Every chart operation on one real window of the real Hub, over HTTP with the
// token and a signed-in session: each answer is checked, and where an
// operation changes the chart, the chart data read back afterwards. Then the
// Edit menu's Undo (sent through the test hook) restores the chart as it was
// before the last change.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { skip, startSignedInHub, waitFor, withHome, openReadyChart } from './support/hub.mjs';

const reads = new Set(['get_chart_data', 'get_chart_state', 'get_chart_layout', 'check_chart', 'explain_label_placement']);

// [op, args, check(details, chart data read back afterwards)]
const operations = [
  ['create', { type: 'line', title: 'Regions', categories: ['North', 'South', 'East'],
    series: [{ name: 'Footwear', values: [10, 20, 30] }, { name: 'Apparel', values: [5, 6, 7] }] },
  (details, doc) => {
    assert.equal(doc.chartType, 'line');
    assert.equal(doc.texts.title, 'Regions');
    assert.deepEqual(doc.data.categories, ['North', 'South', 'East']);
    assert.deepEqual(doc.data.series.map((s) => s.name), ['Footwear', 'Apparel']);
  }],
  ['get_chart_data', {}, (details) => {
    assert.equal(details.chart_data.texts.title, 'Regions');
    assert.deepEqual(details.chart_data.data.series[1].values, [5, 6, 7]);
  }],
  ['get_chart_state', {}, (details) => {
    assert.equal(details.chartType, 'line');
    assert.deepEqual(details.categories, [{ index: 0, name: 'North' }, { index: 1, name: 'South' }, { index: 2, name: 'East' }]);
    assert.deepEqual(details.series.map((s) => [s.name, s.valueCount]), [['Footwear', 3], ['Apparel', 3]]);
  }],
  ['get_chart_layout', { grid_cols: 4, grid_rows: 3 }, (details) => {
    assert.ok(details.canvas.width > 0 && details.canvas.height > 0, JSON.stringify(details.canvas));
    assert.equal(details.freeSpace.occupancy.length, 3);
    assert.equal(details.freeSpace.occupancy[0].length, 4);
    assert.ok(details.regions.some((r) => r.id === 'title'), 'the drawn title is a region');
  }],
  ['check_chart', {}, (details) => {
    assert.equal(typeof details.ok, 'boolean');
    assert.ok(Array.isArray(details.issues));
  }],
  ['explain_label_placement', {}, (details) => assert.ok(Array.isArray(details.labels), JSON.stringify(details))],
  ['set_chart_data', (doc) => ({ chart_data: { ...doc, texts: { ...doc.texts, subtitle: 'By region' } } }),
    (details, doc) => assert.equal(doc.texts.subtitle, 'By region')],
  ['edit', { title: 'Sales', type: 'stackedBar' }, (details, doc) => {
    assert.equal(doc.texts.title, 'Sales');
    assert.equal(doc.chartType, 'stackedBar');
  }],
  ['format_numbers', { target: 'dataLabels', prefix: '$', decimals: 1 }, (details, doc) => {
    assert.equal(details.target, 'dataLabels');
    assert.deepEqual(doc.dataLabels.numberFormat, { prefix: '$', decimals: 1 });
    assert.equal(doc.axes.primaryRange.numberFormat.prefix, '', 'the value axis keeps its own');
  }],
  ['set_chart_furniture', { totals: true, legendPosition: 'rightTop' }, (details, doc) => {
    assert.equal(doc.totals.visible, true);
    assert.equal(doc.legend.position, 'rightTop');
  }],
  ['configure_axes', { xAxisTitle: 'Region', yAxisGridlines: false }, (details, doc) => {
    assert.equal(doc.axes.domain.title, 'Region');
    assert.equal(doc.axes.primaryRange.gridlines, false);
  }],
  ['apply_house_style', { fontFamily: 'Arimo', palette: ['black', 'orange'] }, (details, doc) => {
    assert.equal(doc.style.fontFamily, 'Arimo');
    assert.deepEqual(doc.style.palette, ['#000000', '#FFA500']);
  }],
  ['style_series', { series: [{ name: 'Apparel', color: '#abc' }] }, (details, doc) => {
    assert.equal(details.count, 1);
    assert.equal(doc.data.series[1].color, '#AABBCC');
  }],
  ['setup_chart_type', { pie: { size: 0.5, holeSize: 0.3 } }, (details, doc) => {
    assert.equal(doc.setup.pie.scaleFactor, 0.5);
    assert.equal(doc.setup.pie.innerRadiusRatio, 0.3);
  }],
  ['manage_annotations', { action: 'add', kind: 'horizontalLine', value: 17, rangeAxis: 'primaryRange' }, (details, doc) => {
    assert.equal(typeof details.id, 'string');
    assert.deepEqual(doc.annotations.map((a) => [a.id, a.kind, a.value]), [[details.id, 'horizontalLine', 17]]);
  }],
  ['manage_axis_breaks', { action: 'add', domainStart: 10, domainEnd: 25 }, (details, doc) => {
    assert.deepEqual(doc.axisBreaks.map((b) => [b.domainStart, b.domainEnd]), [[10, 25]]);
  }],
  ['manage_text_boxes', { action: 'add', text: 'Source: survey' }, (details, doc) => {
    assert.equal(typeof details.id, 'string');
    assert.deepEqual(details.text_boxes.map((t) => [t.id, t.text]), [[details.id, 'Source: survey']]);
    assert.equal(doc.textBoxes[0].text, 'Source: survey');
  }],
  ['set_layout', { canvas: { width: 640, height: 400 } }, (details, doc) => {
    assert.deepEqual(doc.canvas, { width: 640, height: 400 });
  }],
];

test('every chart operation on a real window, then Undo from the menu', { skip, timeout: 180000 }, withHome(async (scratch) => {
  // An acceptance build, so that the operations not yet released to users
  // (explaining label placement) answer too.
  const hub = await startSignedInHub(scratch, { QUILLFRAME_ENV: 'acceptance' });
  let code;
  try {
    const { call } = hub;
    const label = await openReadyChart(call);

    const op = (name, args) => call('POST', '/mcp/op', { window_label: label, op: name, args });
    const chartData = async () => {
      const read = await op('get_chart_data', {});
      assert.equal(read.status, 200, read.text);
      return read.json.details.chart_data;
    };

    let before = null;
    let last = await chartData();
    const seen = new Set();
    for (const [name, args, check] of operations) {
      const given = typeof args === 'function' ? args(last) : args;
      const answer = await op(name, given);
      assert.equal(answer.status, 200, `${name}: ${answer.status} ${answer.text}`);
      assert.equal(answer.json.ok, true, `${name}: ${answer.text}`);
      const after = await chartData();
      const changed = JSON.stringify(after) !== JSON.stringify(last);
      assert.equal(changed, !reads.has(name), `${name} ${reads.has(name) ? 'must leave the chart as it was' : 'must change the chart'}`);
      check(answer.json.details, after);
      if (changed) before = last;
      last = after;
      seen.add(name);
    }
    assert.equal(seen.size, 18, 'one operation of each name');
    assert.deepEqual(last.canvas, { width: 640, height: 400 });

    // The hook sends "menu:undo" to the chart windows, as the Edit menu does.
    hub.child.kill('SIGURG');
    const undone = await waitFor('Undo to restore the chart before the last change', async () => {
      const doc = await chartData();
      return JSON.stringify(doc) === JSON.stringify(before) ? doc : null;
    });
    assert.notDeepEqual(undone.canvas, { width: 640, height: 400 });
    assert.equal(undone.textBoxes[0].text, 'Source: survey', 'only the last change is undone');
  } finally {
    code = await hub.stop();
  }
  assert.equal(code, 0, hub.output.stderr);
}, 'quillframe-ops-'));
