// set_chart_data checks the document as the client sent it: a wrong field is
// refused by name and the chart stays as it was; a complete document comes
// back byte for byte. Documents the chart already owns (chart files, the boot
// payload) are migrated and repaired; an applied one is checked as
// set_chart_data checks it, but never refused for fields we do not know.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { deflateSync } from 'node:zlib';
import { loadPageModule } from '../../web/tools/node-module.mjs';

let ops, model, documents, codec;
before(async () => {
  ops = { ...await loadPageModule('web/src/chart/ops/registry.ts'), ...await loadPageModule('web/src/chart/ops/data.ts') };
  model = await loadPageModule('web/src/chart/model/index.ts');
  documents = await loadPageModule('web/src/host/chart_document.ts');
  codec = await loadPageModule('web/src/chart/codec/index.ts');
});

function current(patch = {}) {
  const doc = model.defaultChartDocument();
  doc.data = { categories: ['A', 'B'], series: [{ name: 'S', values: [1, 2] }] };
  return { ...doc, ...patch };
}

// [name, document as sent, the fields its refusal must name]
const malformed = [
  ['a canvas side given as text', () => current({ canvas: { width: '800', height: 450 } }), ['canvas.width must be a number']],
  ['a canvas side out of range', () => current({ canvas: { width: 20, height: 450 } }), ['canvas.width must be at least 50']],
  ['a flag given as text', () => current({ legend: { ...current().legend, visible: 'yes' } }), ['legend.visible must be true, false or null']],
  ['an unknown type', () => current({ chartType: 'radar' }), ['chartType must be one of']],
  ['a value that is not a number', () => current({ data: { categories: ['A'], series: [{ name: 'S', values: ['x'] }] } }), ['data.series[0].values[0] must be a number or null']],
  ['a bad colour', () => current({ style: { ...current().style, palette: ['#12', 'red'] } }), ['style.palette[0] is not a colour']],
  ['an unknown top-level field in a current document', () => current({ extra: 1 }), ['extra is not a known field']],
  ['an unknown nested field in a current document', () => current({ texts: { title: 'T', subtitle: '', footnote: '', kicker: 'K' } }), ['texts.kicker is not a known field']],
  ['a version from the future', () => current({ version: 99 }), ['version must be at most 3']],
  ['the tool argument wrapped around the document', () => ({ chart_data: current() }), ['chart_data is wrapped twice']],
  ['several wrong fields at once, one line each', () => current({ canvas: { width: '800', height: -1 }, totals: { visible: 1 } }),
    ['canvas.width must be a number', 'canvas.height must be at least 50', 'totals.visible must be true or false']],
  ['a partial older document with a wrong type', () => ({ chartType: 'bar', canvas: { width: '800', height: 450 }, data: { categories: [], series: [] } }),
    ['canvas.width must be a number']],
  // Objects that are no chart at all: the defaults would have made them an empty plot.
  ['an object that is no chart', () => ({ hello: 'world' }), ['chartType is missing', 'data is missing']],
  ['an empty object', () => ({}), ['chartType is missing', 'data is missing']],
  ['another library\'s options', () => ({ xAxis: { type: 'category' }, series: [{ type: 'bar', data: [1, 2] }] }), ['chartType is missing', 'data is missing']],
  ['a type without its data', () => ({ chartType: 'line', texts: { title: 'T' } }), ['data is missing']],
  ['data without its series', () => ({ chartType: 'line', data: { categories: ['A'] } }), ['data.series is missing']],
  ['data without its categories, in a current document', () => current({ data: { series: [] } }), ['data.categories is missing']],
  // A member of the wrong type is no missing one: the defaults must not
  // stand in for it, in an unversioned document as in a current one.
  ['data null, as a client writes "none"', () => ({ chartType: 'line', data: null }), ['data must be an object']],
  ['data as a list', () => ({ chartType: 'line', data: [] }), ['data must be an object']],
  ['data as text', () => ({ chartType: 'line', data: 'x' }), ['data must be an object']],
  ['texts as text beside valid data', () => ({ chartType: 'line', data: current().data, texts: 'hello' }), ['texts must be an object']],
  ['texts as text in a version-1 document', () => ({ version: 1, chartType: 'bar', data: current().data, texts: 'hello' }), ['texts must be an object']],
  ['another section as a list', () => ({ chartType: 'line', data: current().data, axes: [] }), ['axes must be an object']],
  ['data null in a current document', () => current({ data: null }), ['data must be an object']],
];

test('set_chart_data refuses each kind of malformed field by name and leaves the chart unchanged', () => {
  for (const [name, sent, fields] of malformed) {
    const chart = current({ texts: { title: 'Before', subtitle: '', footnote: '' } });
    const before = JSON.stringify(chart);
    let error;
    assert.throws(() => ops.runChartOp('set_chart_data', chart, { chart_data: sent() }), (e) => (error = e, true), name);
    const lines = error.message.split('\n').slice(1);
    for (const field of fields) assert.ok(lines.some((l) => l.startsWith(`- ${field}`)), `${name}: ${error.message}`);
    assert.equal(lines.length, fields.length, `${name}: one line per wrong field: ${error.message}`);
    assert.equal(JSON.stringify(chart), before, `${name}: the chart is unchanged`);
  }
});

test('a complete current document round-trips byte for byte through set and get', () => {
  // Members in an order of the client's own, optional members included.
  const sent = current({ texts: { footnote: 'Source: us', title: 'Revenue', subtitle: '' } });
  sent.data.series[0] = { values: [1.5, null], name: 'S', color: '#112233', line: { width: 3 } };
  sent.annotations = [{ id: 'h1', kind: 'horizontalLine', value: 1 }];
  const text = JSON.stringify(sent);
  const set = ops.runChartOp('set_chart_data', model.defaultChartDocument(), { chart_data: JSON.parse(text) });
  const got = ops.runChartOp('get_chart_data', set.doc, {}).details;
  assert.equal(JSON.stringify(got.chart_data), text);
});

test('unversioned and older documents are still migrated, their unknown fields dropped', () => {
  const set = ops.runChartOp('set_chart_data', model.defaultChartDocument(), {
    chart_data: { chartType: 'bar', title: 'Old', canvas: { width: 640, height: 400 }, data: { categories: ['x'], series: [{ name: 'S', values: [3] }] }, legacy: true },
  });
  assert.equal(set.doc.chartType, 'clusteredBar');
  assert.equal(set.doc.texts.title, 'Old');
  assert.equal(set.doc.version, model.CURRENT_VERSION);
  assert.equal('legacy' in set.doc, false);
  // The check for a chart's type and data is set_chart_data's own: a version-1
  // file without a data block still opens, as an empty chart.
  // The loader's repairs stay its own: a file whose data or texts are no
  // object opens too, as an empty chart without texts.
  for (const stored of [{ version: 1, chartType: 'bar', canvas: { width: 640, height: 400 } }, { chartType: 'line', data: null, texts: 'hello' }]) {
    const opened = documents.acceptChartDocument(stored);
    assert.ok('doc' in opened, opened.error);
    assert.deepEqual(opened.doc.data, { categories: [], series: [] });
  }
});

test('a document applied to the window is held to set_chart_data\'s checks, its unknown fields dropped', () => {
  for (const [name, sent, fields] of malformed) {
    if (name.includes('unknown')) continue;
    let error;
    assert.throws(() => ops.sentChartDocument(sent(), 'dropped'), (e) => (error = e, true), name);
    for (const field of fields) assert.ok(error.message.includes(`\n- ${field}`), `${name}: ${error.message}`);
  }
  const later = { ...current({ texts: { title: 'Later', subtitle: '', footnote: '', kicker: 'K' } }), addedByALaterVersion: 1 };
  const applied = ops.sentChartDocument(later, 'dropped');
  assert.equal(applied.texts.title, 'Later');
  assert.equal('addedByALaterVersion' in applied || 'kicker' in applied.texts, false);
});

test('a stored chart file with an extra field still opens, and so does an applied one', async () => {
  const stored = { ...current({ texts: { title: 'Kept', subtitle: '', footnote: '' } }), addedByALaterVersion: { x: 1 } };
  stored.axes.domain.futureOption = true;
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(1, 0);
  ihdr.writeUInt32BE(1, 4);
  ihdr.set([8, 6, 0, 0, 0], 8);
  const pngChunk = (type, data) => codec.makeChunk(type, new Uint8Array(data));
  const blank = new Uint8Array(Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), pngChunk('IHDR', ihdr),
    pngChunk('IDAT', deflateSync(Buffer.from([0, 0, 0, 0, 0]))), pngChunk('IEND', []),
  ]));
  const file = await codec.writeChartFile(blank, stored);
  const read = await codec.readChartFile(file);
  const accepted = documents.acceptChartDocument(read);
  assert.ok('doc' in accepted, accepted.error);
  const applied = ops.sentChartDocument(stored, 'dropped');
  for (const doc of [accepted.doc, applied]) {
    assert.equal(doc.texts.title, 'Kept');
    assert.deepEqual(doc.data, stored.data);
  }
});
