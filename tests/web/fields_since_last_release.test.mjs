// Documents written today as the last release reads them: a field added
// since then is written only where a document departs from its default.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { loadPageModule } from '../../web/tools/node-module.mjs';
import { fieldPaths, lastReleaseDefaultChart } from './last_release_fields.mjs';

let ops, model, codec;
before(async () => {
  ops = await loadPageModule('web/src/chart/ops/registry.ts');
  model = await loadPageModule('web/src/chart/model/index.ts');
  codec = await loadPageModule('web/src/chart/codec/index.ts');
});

const read = (doc) => ops.runChartOp('get_chart_data', doc, {}).details.chart_data;
// What a chart file's chunk carries, read back.
const throughFile = async (doc) => codec.decodeChartData(await codec.encodeChartData(doc));

test('a chart at its defaults is written with exactly the fields the last release knew', async () => {
  const known = fieldPaths(lastReleaseDefaultChart);
  const sentWithDefault = read(model.defaultChartDocument());
  sentWithDefault.dataLabels.replaceValueAxis = true;
  const written = {
    'a new chart': read(model.defaultChartDocument()),
    'a chart made by create': read(ops.runChartOp('create', model.defaultChartDocument(), { type: 'line', categories: ['A'], series: [{ name: 'S', values: [1] }] }).doc),
    'an older file opened': model.migrateChartDocument({ chartType: 'bar', data: { categories: ['A'], series: [{ name: 'S', values: [1] }] } }),
    'a document sent with the default spelled out': read(ops.runChartOp('set_chart_data', model.defaultChartDocument(), { chart_data: { ...sentWithDefault, chartType: 'line' } }).doc),
    'a chart file': await throughFile(model.defaultChartDocument()),
  };
  for (const [name, doc] of Object.entries(written)) assert.deepEqual(fieldPaths(doc), known, name);
  assert.deepEqual(written['a new chart'], lastReleaseDefaultChart, 'a new chart reads as the last release wrote it');
});

test('a chart whose value axis was asked for carries the field, and keeps it through a set and a file', async () => {
  const asked = ops.runChartOp('configure_axes', model.defaultChartDocument(), { target: 'primaryRange', gridlines: true }).doc;
  const written = read(asked);
  assert.equal(written.dataLabels.replaceValueAxis, false);
  const again = read(ops.runChartOp('set_chart_data', model.defaultChartDocument(), { chart_data: written }).doc);
  assert.equal(again.dataLabels.replaceValueAxis, false);
  const opened = model.migrateChartDocument(await throughFile(again));
  assert.equal(opened.dataLabels.replaceValueAxis, false);
  // The state report answers the question either way.
  assert.equal(ops.runChartOp('get_chart_state', asked, {}).details.dataLabels.replaceValueAxis, false);
  assert.equal(ops.runChartOp('get_chart_state', model.defaultChartDocument(), {}).details.dataLabels.replaceValueAxis, true);
});

test('labels and totals with a format of their own carry only the members set for them, through a set and a file', async () => {
  const known = fieldPaths(lastReleaseDefaultChart);
  // Formats of the value axis, or of all three alike, add no field.
  for (const args of [{ prefix: '$', decimals: 1 }, { target: 'yAxis', scale: 'K' }, { target: 'all', postfix: ' bn' }]) {
    assert.deepEqual(fieldPaths(read(ops.runChartOp('format_numbers', model.defaultChartDocument(), args).doc)), known, JSON.stringify(args));
  }
  let own = ops.runChartOp('format_numbers', model.defaultChartDocument(), { target: 'dataLabels', decimals: 1, decimalSeparator: ',' }).doc;
  own = ops.runChartOp('format_numbers', own, { target: 'totals', prefix: '€' }).doc;
  const written = read(own);
  assert.deepEqual(written.dataLabels.numberFormat, { decimals: 1, decimalSeparator: ',' });
  assert.deepEqual(written.totals.numberFormat, { prefix: '€' });
  assert.deepEqual(fieldPaths(written).filter((p) => !known.includes(p)), [
    'dataLabels.numberFormat', 'dataLabels.numberFormat.decimalSeparator', 'dataLabels.numberFormat.decimals', 'totals.numberFormat', 'totals.numberFormat.prefix',
  ]);
  const again = read(ops.runChartOp('set_chart_data', model.defaultChartDocument(), { chart_data: written }).doc);
  assert.deepEqual([again.dataLabels.numberFormat, again.totals.numberFormat], [written.dataLabels.numberFormat, written.totals.numberFormat]);
  const opened = model.migrateChartDocument(await throughFile(again));
  assert.deepEqual([opened.dataLabels.numberFormat, opened.totals.numberFormat], [written.dataLabels.numberFormat, written.totals.numberFormat]);
  // A sent document's wrong member is refused by name; an empty format, or a
  // file's members that are no format's, are not kept.
  assert.throws(() => ops.runChartOp('set_chart_data', model.defaultChartDocument(), { chart_data: { ...written, totals: { visible: false, numberFormat: { decimals: 11 } } } }),
    /totals\.numberFormat\.decimals must be at most 10/);
  const empty = read(ops.runChartOp('set_chart_data', own, { chart_data: { ...lastReleaseDefaultChart, dataLabels: { ...lastReleaseDefaultChart.dataLabels, numberFormat: {} } } }).doc);
  assert.deepEqual(fieldPaths(empty), known);
  const repaired = model.migrateChartDocument({ ...lastReleaseDefaultChart, version: 2, totals: { visible: true, numberFormat: { decimals: 99, scale: 'k', colour: 'red', postfix: ' bn' } } });
  assert.deepEqual(repaired.totals.numberFormat, { postfix: ' bn' });
});
