// Documents written today as the last release reads them. Its set_chart_data
// refuses a version-3 document with a field it does not know, and so does
// any client that checks such a document strictly: a field added since then
// is written only where a document departs from its default.
// last_release_default_chart.json is the last release's get_chart_data of a
// new chart (its field list is that release's document shape).
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { deflateSync } from 'node:zlib';
import { loadPageModule } from '../../web/tools/node-module.mjs';

const lastRelease = JSON.parse(readFileSync(new URL('./last_release_default_chart.json', import.meta.url), 'utf8'));

let ops, model, codec;
before(async () => {
  ops = await loadPageModule('web/src/chart/ops/registry.ts');
  model = await loadPageModule('web/src/chart/model/index.ts');
  codec = await loadPageModule('web/src/chart/codec/index.ts');
});

// Every member's path, array items folded into one "[]".
function fieldPaths(value, prefix = '', out = new Set()) {
  if (Array.isArray(value)) for (const item of value) fieldPaths(item, `${prefix}[]`, out);
  else if (value !== null && typeof value === 'object') {
    for (const [key, member] of Object.entries(value)) {
      const path = prefix ? `${prefix}.${key}` : key;
      out.add(path);
      fieldPaths(member, path, out);
    }
  }
  return out;
}

const read = (doc) => ops.runChartOp('get_chart_data', doc, {}).details.chart_data;

function blankPng() {
  const chunk = (type, data) => codec.makeChunk(type, new Uint8Array(data));
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(1, 0);
  ihdr.writeUInt32BE(1, 4);
  ihdr.set([8, 6, 0, 0, 0], 8);
  return new Uint8Array(Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(Buffer.from([0, 0, 0, 0, 0]))), chunk('IEND', []),
  ]));
}

test('a chart at its defaults is written with exactly the fields the last release knew', async () => {
  const known = fieldPaths(lastRelease);
  const sentWithDefault = read(model.defaultChartDocument());
  sentWithDefault.dataLabels.replaceValueAxis = true;
  const written = {
    'a new chart': read(model.defaultChartDocument()),
    'a chart made by create': read(ops.runChartOp('create', model.defaultChartDocument(), { type: 'line', categories: ['A'], series: [{ name: 'S', values: [1] }] }).doc),
    'an older file opened': model.migrateChartDocument({ chartType: 'bar', data: { categories: ['A'], series: [{ name: 'S', values: [1] }] } }),
    'a document sent with the default spelled out': read(ops.runChartOp('set_chart_data', model.defaultChartDocument(), { chart_data: { ...sentWithDefault, chartType: 'line' } }).doc),
    'a chart file': await codec.readChartFile(await codec.writeChartFile(blankPng(), model.defaultChartDocument())),
  };
  for (const [name, doc] of Object.entries(written)) assert.deepEqual([...fieldPaths(doc)].sort(), [...known].sort(), name);
  assert.deepEqual(written['a new chart'], lastRelease, 'a new chart reads as the last release wrote it');
});

test('a chart whose value axis was asked for carries the field, and keeps it through a set and a file', async () => {
  const asked = ops.runChartOp('configure_axes', model.defaultChartDocument(), { target: 'primaryRange', gridlines: true }).doc;
  const written = read(asked);
  assert.equal(written.dataLabels.replaceValueAxis, false);
  const again = read(ops.runChartOp('set_chart_data', model.defaultChartDocument(), { chart_data: written }).doc);
  assert.equal(again.dataLabels.replaceValueAxis, false);
  const opened = model.migrateChartDocument(await codec.readChartFile(await codec.writeChartFile(blankPng(), again)));
  assert.equal(opened.dataLabels.replaceValueAxis, false);
  // The state report answers the question either way.
  assert.equal(ops.runChartOp('get_chart_state', asked, {}).details.dataLabels.replaceValueAxis, false);
  assert.equal(ops.runChartOp('get_chart_state', model.defaultChartDocument(), {}).details.dataLabels.replaceValueAxis, true);
});
