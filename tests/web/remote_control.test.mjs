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

test('a request id runs once, is given back after a failure, and only the last 100 are kept', () => {
  const taken = new ledger.RequestLedger();
  assert.equal(taken.take('a'), true);
  assert.equal(taken.take('a'), false, 'the second delivery is ignored');
  taken.giveBack('a');
  assert.equal(taken.take('a'), true, 'a failed run can be retried');
  for (let i = 0; i < 100; i++) assert.equal(taken.take(`id-${i}`), true);
  assert.equal(taken.has('a'), false, 'the oldest id fell out after 100 more');
  assert.equal(taken.take('id-99'), false);
  assert.equal(taken.take('a'), true);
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
