// What a chart document may cost, in Node: every limit refuses with a text
// naming what is too large, a document just inside the limits passes, and
// the places a document enters the page (accepting a boot or applied
// document, set_chart_data, the document check behind every operation)
// refuse before they build anything from it.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { loadPageModule } from '../../web/tools/node-module.mjs';

let limits, model, documents, registry, tooLarge;
before(async () => {
  limits = await loadPageModule('web/src/chart/limits.ts');
  model = await loadPageModule('web/src/chart/model/index.ts');
  documents = await loadPageModule('web/src/host/chart_document.ts');
  registry = await loadPageModule('web/src/chart/ops/registry.ts');
  tooLarge = cases();
});

function nested(levels) {
  const root = [];
  let inner = root;
  for (let i = 1; i < levels; i++) {
    const next = [];
    inner.push(next);
    inner = next;
  }
  return root;
}

function withDoc(change) {
  const doc = model.defaultChartDocument();
  change(doc);
  return doc;
}

const series = (count, values) => Array.from({ length: count }, (_, i) => ({ name: `S${i}`, values: new Array(values).fill(1.5) }));

// [what, value, the refusal]
const cases = () => [
  ['a title past the chart text limit', withDoc((d) => (d.texts.title = 'A'.repeat(60 * 1024 * 1024))),
    'chart document is too large: texts.title has 62,914,560 characters (at most 10,000)'],
  ['an early document with its title at the top level', { version: 1, title: 'x'.repeat(10_001) },
    'chart document is too large: title has 10,001 characters (at most 10,000)'],
  ['an axis title', withDoc((d) => (d.axes.domain.title = 'x'.repeat(10_001))),
    'chart document is too large: axes.domain.title has 10,001 characters (at most 10,000)'],
  ['a category name', withDoc((d) => (d.data.categories[1] = 'x'.repeat(10_001))),
    'chart document is too large: data.categories[1] has 10,001 characters (at most 10,000)'],
  ['a text box', withDoc((d) => (d.textBoxes = [{ text: 'x'.repeat(20_000) }])),
    'chart document is too large: textBoxes[0].text has 20,000 characters (at most 10,000)'],
  ['too many series', withDoc((d) => (d.data.series = series(201, 1))),
    'chart document is too large: data.series has 201 series (at most 200)'],
  ['too many categories', withDoc((d) => (d.data.categories = new Array(10_001).fill('c'))),
    'chart document is too large: data.categories has 10,001 items (at most 10,000)'],
  ['too many values in one series', withDoc((d) => (d.data.series = series(1, 10_001))),
    'chart document is too large: data.series[0].values has 10,001 values (at most 10,000)'],
  ['too many values in all', withDoc((d) => (d.data.series = series(21, 10_000))),
    'chart document is too large: data.series has more than 200,000 values in all'],
  ['a string the chart does not draw', withDoc((d) => (d.style.fontFamily = 'x'.repeat(1024 * 1024 + 1))),
    'chart document is too large: style.fontFamily has 1,048,577 characters (at most 1,048,576)'],
  ['a long member name', { extra: { ['k'.repeat(1024 * 1024 + 1)]: 1 } },
    'chart document is too large: a member name in extra has 1,048,577 characters (at most 1,048,576)'],
  ['nesting', { extra: nested(64) }, 'chart document is too large: extra[0][0][0][0][0]…[0][0][0][0] is nested more than 64 levels deep'],
  ['a million zeros', { extra: new Array(2_000_000).fill(0) }, 'chart document is too large: more than 1,000,000 values in all'],
  ['many small values', { extra: Array.from({ length: 1000 }, () => new Array(1000).fill(0)) },
    'chart document is too large: more than 1,000,000 values in all'],
  ['many long strings', { extra: new Array(200).fill('y'.repeat(100_000)) }, 'chart document is too large: more than 16,777,216 bytes of JSON'],
];

test('each limit refuses with a text naming what is too large', () => {
  for (const [what, value, refusal] of tooLarge) assert.equal(limits.documentLimitError(value), refusal, what);
});

test('a document just inside every limit passes, and so does any small JSON value', () => {
  const full = withDoc((d) => {
    d.texts.title = 'x'.repeat(10_000);
    d.data.categories = Array.from({ length: 10_000 }, (_, i) => `c${i}`);
    d.data.series = series(20, 10_000);
  });
  assert.equal(limits.documentLimitError(full), null);
  assert.equal(model.validateChartDocument(full).ok, true);
  assert.equal(limits.documentLimitError({ extra: nested(63) }), null, '63 levels inside the document make 64');
  for (const value of [null, 0, 'text', [], {}, { title: 5 }]) assert.equal(limits.documentLimitError(value), null, JSON.stringify(value));
});

test('documents entering the page are measured before anything is built from them', () => {
  const refused = documents.acceptChartDocument(tooLarge[0][1]);
  assert.deepEqual(refused, { error: tooLarge[0][2], tooLarge: true }, 'boot and apply mark the refusal');
  assert.deepEqual(Object.keys(documents.acceptChartDocument({ chartType: 'bar' })), ['doc']);

  const doc = model.defaultChartDocument();
  assert.throws(() => registry.runChartOp('set_chart_data', doc, { chart_data: tooLarge[0][1] }),
    { message: `invalid chart_data: ${tooLarge[0][2]}` });
  // Operations that grow the chart are held to the same limits by the check
  // every changed document passes.
  assert.throws(() => registry.runChartOp('edit', doc, { title: 'x'.repeat(10_001) }),
    { message: 'edit would make an invalid chart: chart document is too large: texts.title has 10,001 characters (at most 10,000)' });
});
