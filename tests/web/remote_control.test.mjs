// The page's remote-control helpers in Node: each request id runs once (the
// last 100 remembered, given back after a failure), merge patches, and the
// check that applied documents pass before they replace the chart.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { loadPageModule } from '../../web/tools/node-module.mjs';

let ledger, documents;
before(async () => {
  ledger = await loadPageModule('web/src/host/request_ledger.ts');
  documents = await loadPageModule('web/src/host/chart_document.ts');
});

test('a request id runs once, is given back after a failure, and only the last 100 handled are kept', () => {
  let clock = 0;
  const taken = new ledger.RequestLedger(100, 60000, () => clock);
  assert.equal(taken.take('a'), true);
  assert.equal(taken.take('a'), false, 'the second delivery is ignored');
  taken.giveBack('a');
  assert.equal(taken.take('a'), true, 'a failed run can be retried');
  taken.finish('a');
  for (let i = 0; i < 100; i++) {
    assert.equal(taken.take(`id-${i}`), true);
    taken.finish(`id-${i}`);
  }
  assert.equal(taken.has('a'), true, 'an id handled less than a minute ago is still known');
  clock = 60001;
  taken.take('b');
  taken.finish('b');
  assert.equal(taken.has('a'), false, 'the oldest id fell out after 100 more and a minute');
  assert.equal(taken.take('id-99'), false);
  assert.equal(taken.take('a'), true);
});

test('requests waiting their turn are never forgotten, however many follow', () => {
  let clock = 0;
  const taken = new ledger.RequestLedger(100, 0, () => clock++);
  for (let i = 0; i < 300; i++) assert.equal(taken.take(`waiting-${i}`), true);
  assert.equal(taken.take('waiting-0'), false, 'the second delivery of the first request, 299 requests later');
  for (let i = 0; i < 300; i++) taken.finish(`waiting-${i}`);
  assert.equal(taken.take('waiting-199'), true, 'handled, and out of the last 100');
  assert.equal(taken.take('waiting-200'), false);
});

test('merge patches replace, merge and remove members', () => {
  const doc = { texts: { title: 'A', subtitle: 'B' }, data: { categories: ['x'] }, keep: 1 };
  const patched = documents.mergePatch(doc, { texts: { title: 'New', subtitle: null }, data: { categories: ['y', 'z'] } });
  assert.deepEqual(patched, { texts: { title: 'New' }, data: { categories: ['y', 'z'] }, keep: 1 });
  assert.deepEqual(doc.texts, { title: 'A', subtitle: 'B' }, 'the original is untouched');
  assert.equal(documents.mergePatch(doc, 5), 5);
});

test('applied documents are migrated and checked before use', () => {
  const accepted = documents.acceptChartDocument({ chartType: 'bar', canvas: { width: 640, height: 400 } });
  assert.ok('doc' in accepted, accepted.error);
  assert.deepEqual(accepted.doc.canvas, { width: 640, height: 400 });
  for (const bad of [null, 'text', { canvas: { width: -1, height: 400 } }]) {
    const refused = documents.acceptChartDocument(bad);
    assert.ok('error' in refused, JSON.stringify(bad));
  }
});
