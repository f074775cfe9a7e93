// The page's remote-control helpers in Node: each request id runs once (the
// last 100 remembered, given back after a failure), merge patches, and the
// check that applied documents pass before they replace the chart, and the
// deadline past which a request from the shell is left alone.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { loadPageModule } from '../../web/tools/node-module.mjs';

let ledger, documents, limits, deadlines;
before(async () => {
  ledger = await loadPageModule('web/src/host/request_ledger.ts');
  deadlines = await loadPageModule('web/src/host/request_deadline.ts');
  documents = await loadPageModule('web/src/host/chart_document.ts');
  limits = await loadPageModule('web/src/host/host_limits.ts');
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

// A minute of a stream of applies: every id stays known within the minute,
// a given-back one is forgotten alone, and the minute past, the last 100.
test('a stream of 20,000 request ids within a minute is remembered whole, then the last 100', () => {
  let clock = 0;
  const taken = new ledger.RequestLedger(100, 60000, () => clock);
  for (let i = 0; i < 20000; i++) {
    assert.equal(taken.take(`apply-${i}`), true);
    taken.finish(`apply-${i}`);
    clock += 2;
  }
  taken.giveBack('apply-5');
  assert.deepEqual(['apply-0', 'apply-5', 'apply-19999'].map((id) => taken.has(id)), [true, false, true]);
  clock += 60000;
  taken.take('later');
  taken.finish('later');
  assert.deepEqual(['apply-0', 'apply-19900', 'apply-19901', 'apply-19999'].map((id) => taken.has(id)), [false, false, true, true]);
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

test('an export above 2^27 pixels is refused before drawing, in the words the shell uses', () => {
  const cases = [
    [1920, 1080, 8, null],
    [1280, 720, 16, 'png export too large: 20480 x 11520 pixels (scale 16 of a 1280 x 720 canvas) is more than the limit of 134217728 pixels'],
    [10000, 10000, 2, 'png export too large: 20000 x 20000 pixels (scale 2 of a 10000 x 10000 canvas) is more than the limit of 134217728 pixels'],
    [8192, 16384, 1, null],
    [8192, 16385, 1, 'png export too large: 8192 x 16385 pixels (scale 1 of a 8192 x 16385 canvas) is more than the limit of 134217728 pixels'],
  ];
  for (const [width, height, scale, refusal] of cases) assert.equal(limits.exportSizeError(width, height, scale), refusal, `${width}x${height}@${scale}`);
  // A save of the largest canvas a chart may have is drawn at the scale that fits.
  const fitted = limits.fittingScale(10000, 10000);
  assert.equal(fitted, 1.15);
  assert.equal(limits.exportSizeError(10000, 10000, fitted), null);
});

test('an answer too large for the shell is a short refusal only when nothing was done', () => {
  const small = { requestId: 'r1', ok: true, error: null, resizeWidth: null, resizeHeight: null, details: { a: 1 } };
  assert.equal(limits.boundedOpReport(small), small);
  const large = { ...small, details: { steps: Array.from({ length: 40 }, () => ({ ok: true, error: null, details: { data: 'é'.repeat(512 * 1024), ready: false } })) } };
  const sent = limits.boundedOpReport(large);
  assert.equal(sent.requestId, 'r1');
  assert.equal(sent.ok, false);
  assert.match(sent.error, /^chart op answer is too large to send: \d+ bytes of JSON \(at most 33554432\)$/);
  assert.ok(JSON.stringify(sent).length < 200);
  // The same answer to steps that changed the chart says they did.
  const done = limits.boundedOpReport(large, true);
  assert.equal(done.ok, true);
  assert.deepEqual(done.details.steps, large.details.steps.map(() => ({ ok: true, error: null, details: { ready: false } })));
  assert.match(done.details.note, /^details left out: \d+ bytes of JSON \(at most 33554432\)$/);
});

test('the lists a change echoes are cut to what its caller can be handed, and the change is answered as made', async () => {
  const registry = await loadPageModule('web/src/chart/ops/registry.ts');
  const model = await loadPageModule('web/src/chart/model/index.ts');
  const sizes = await loadPageModule('web/src/chart/ops/answer_size.ts');
  const answered = (details, changed = true) => limits.boundedOpReport({ requestId: 'r', ok: true, error: null, resizeWidth: null, resizeHeight: null, details }, changed);
  const written = (value) => sizes.writtenJsonLength(value);

  // 40 updates of a chart with 100 long text boxes: each step echoes them all.
  let doc = model.defaultChartDocument();
  doc.textBoxes = Array.from({ length: 100 }, (_, i) => ({ ...model.defaultChartDocument().textBoxes[0], id: `tb${i}`, text: `${i} `.padEnd(9000, 'x'),
    leftXPercentage: 0.1, topYPercentage: 0.1, positionRelativeTo: 'drawableChartArea', width: 160, textAlign: 'left', visible: true }));
  const steps = [];
  for (let i = 0; i < 40; i++) {
    const run = registry.runChartOp('manage_text_boxes', doc, { action: 'update', id: `tb${i}`, text: `updated ${i} `.padEnd(9000, 'y') });
    doc = run.doc;
    steps.push({ ok: true, error: null, details: { ...run.details, ready: false } });
  }
  assert.ok(written({ steps }) > 32 * 1024 * 1024, 'the fixture passes the shell\'s bound');
  const batch = answered({ steps }).details;
  assert.ok(written(batch) <= sizes.READ_ANSWER_BYTES, `${written(batch)} bytes`);
  assert.equal(batch.steps.length, 40);
  batch.steps.forEach((step, i) => {
    assert.deepEqual([step.ok, step.details.id, step.details.ready], [true, `tb${i}`, false]);
    const kept = step.details.text_boxes.length;
    assert.equal(kept + (step.details.text_boxesLeftOut ?? 0), 100, `step ${i}: every box kept or counted`);
    if (i < 39) assert.equal(kept, 0, 'the steps before the last carry counts');
  });
  const last = batch.steps[39].details.text_boxes;
  assert.ok(last.length > 0, 'the last step shows what fits of the chart it left');
  assert.deepEqual(last, steps[39].details.text_boxes.slice(0, last.length));

  // One annotation added to a chart of 199, anchored on names JSON escapes:
  // each line of the echo repeats them.
  const annotated = model.defaultChartDocument();
  annotated.data.categories = ['\u0001'.repeat(10_000), '\u0002'.repeat(10_000), 'C'];
  annotated.data.series[0].name = '\u0003'.repeat(10_000);
  annotated.annotations = Array.from({ length: 199 }, (_, i) => ({ id: `a${i}`, kind: 'horizontalLine', value: i, startCategory: 0, endCategory: 1, seriesIndex: 0 }));
  const added = registry.runChartOp('manage_annotations', annotated, { action: 'add', kind: 'horizontalLine', value: 500 });
  const removed = registry.runChartOp('manage_annotations', added.doc, { action: 'remove', id: 'a3' });
  const listed = registry.runChartOp('manage_annotations', added.doc, { action: 'list' });
  for (const [what, details, count] of [['add', added.details, 200], ['remove', removed.details, 199], ['list', listed.details, 200]]) {
    assert.ok(written(details) > 32 * 1024 * 1024, `${what}: the fixture passes the shell's bound`);
    const sent = answered(details, what !== 'list');
    assert.equal(sent.ok, true, what);
    assert.ok(written(sent.details) <= sizes.READ_ANSWER_BYTES, what);
    assert.equal(sent.details.annotations.length + sent.details.annotationsLeftOut, count, what);
    if (what === 'list') assert.equal(sent.details.count, 200, 'the count is the chart\'s own');
  }
  assert.equal(answered(added.details).details.id, 'a200');
  assert.equal(answered(removed.details).details.removed_id, 'a3');
  // An echo that fits is sent whole.
  const fits = registry.runChartOp('manage_text_boxes', model.defaultChartDocument(), { action: 'add', text: 'Source: survey' }).details;
  assert.deepEqual(answered(fits).details, fits);
});

test('a request\'s deadline is judged on the system clock, and a clock set back after it arrived does not stretch it', async () => {
  const clock = { wallMs: 1_000_000, monotonicMs: 50 };
  const fake = { wall: () => clock.wallMs, monotonic: () => clock.monotonicMs };
  // [what, deadline sent, wall and monotonic steps after arrival, passed]
  const cases = [
    ['sent with time left', 1_000_500, [0, 0], false],
    ['arrived after its deadline (a busy page took it late)', 999_000, [0, 0], true],
    ['its time runs out', 1_000_500, [500, 500], true],
    ['the system clock set back an hour after it arrived', 1_000_500, [-3_600_000, 500], true],
    ['the system clock set forward', 1_000_500, [3_600_000, 1], true],
    ['no deadline', undefined, [1e12, 1e12], false],
    ['a deadline that is not a number', '1000500', [1e12, 1e12], false],
    ['a change whose draw would end after it', 1_000_500, [0, 0], true, 600],
    ['a change whose draw ends before it', 1_000_500, [0, 0], false, 400],
  ];
  for (const [what, sent, [wallStep, monotonicStep], passed, allowance = 0] of cases) {
    clock.wallMs = 1_000_000;
    clock.monotonicMs = 50;
    const limit = new deadlines.RequestDeadline(sent, fake);
    clock.wallMs += wallStep;
    clock.monotonicMs += monotonicStep;
    assert.equal(limit.passed(allowance), passed, what);
  }
  // Waiting for a render: its answer, or false at the deadline.
  // The answer that is there at once is taken whatever the machine's load,
  // so its deadline leaves room; the render that never settles is given up
  // on at a short one.
  assert.equal(await new deadlines.RequestDeadline(Date.now() + 60_000).within(Promise.resolve(true)), true);
  assert.equal(await new deadlines.RequestDeadline(Date.now() + 30).within(new Promise(() => {})), false, 'a render that never settles is not waited past the deadline');
  assert.equal(await new deadlines.RequestDeadline(Date.now() - 1).within(Promise.resolve(true)), false);
});
