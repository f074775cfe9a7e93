// Changes to one chart in Node: remote operations and data panel edits that
// arrive together take their turn in the chart's change queue, so each works
// on the document the previous one left; every change answered as done is in
// the document afterwards, one undo step each (applied documents too), within
// the history's bounds; a failed operation's id is given back only while the
// chart is as it was; a chart whose last draw took longer than an
// operation's time left is still changed, and answered before it draws
// again; and a save marks the window saved only when no change
// landed while it was written.
import { test, before, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { loadPageModule } from '../../web/tools/node-module.mjs';
import { documentInFile } from './stand_ins/chart_export.mjs';

// Node has no rasteriser: files are written from a stand-in export.
const STAND_INS = { replace: { 'web/src/host/chart_export.ts': 'tests/web/stand_ins/chart_export.mjs' } };

let remote, panel, queue, model, registry, history, files;
before(async () => {
  remote = await loadPageModule('web/src/host/remote_control.ts', STAND_INS);
  files = await loadPageModule('web/src/host/chart_file_actions.ts', STAND_INS);
  panel = await loadPageModule('web/src/host/data_panel.ts');
  queue = await loadPageModule('web/src/host/change_queue.ts');
  model = await loadPageModule('web/src/chart/model/index.ts');
  registry = await loadPageModule('web/src/chart/ops/registry.ts');
  history = await loadPageModule('web/src/chart/ops/history.ts');
});

// The desktop bridge as the page sees it: commands are recorded and answered
// a turn later, as the shell answers them (by `answers` where a test gives
// one; the shell gives every operation leave to change the chart unless a
// test says otherwise); events reach their listeners.
let sent;
let listeners;
let answers;
beforeEach(() => {
  sent = [];
  listeners = new Map();
  answers = { claim_mcp_op: () => true };
  globalThis.window = {
    __quillframeIpc: {
      invoke: async (command, args) => {
        sent.push({ command, args });
        await new Promise((resolve) => setImmediate(resolve));
        return answers[command] ? answers[command](args) : null;
      },
      listen: (event, handler) => {
        listeners.set(event, handler);
        return () => listeners.delete(event);
      },
    },
  };
});

const turn = () => new Promise((resolve) => setImmediate(resolve));

// The parts of the chart window the remote control, the file actions and the
// data panel use. Replacing the document takes round trips to the shell
// before and after, as the real window's does, which is where unqueued
// changes overlapped; like the real one it marks the window unsaved.
function chartWindow({ failAfterReplace = false } = {}) {
  const changes = new queue.ChangeQueue();
  const chart = {
    document: model.defaultChartDocument(),
    filePath: null,
    dirty: false,
    scene: null,
    refusal: null,
    revision: 0,
    history: new registry.ChartHistory(),
    change: (work) => changes.run(work),
    get changesQueued() { return changes.queued; },
    // How each replacement was described to the shell.
    replacements: [],
    async replaceDocument(doc, change) {
      chart.replacements.push(change);
      await turn();
      chart.document = doc;
      chart.revision++;
      chart.dirty = true;
      await turn();
      if (failAfterReplace) throw new Error('the shell went away');
    },
    async applyEdit(next) {
      if (!next) return;
      chart.history.record(chart.document);
      await chart.replaceDocument(next);
    },
    commitEdit: (make) => chart.change(() => chart.applyEdit(make(chart.document))),
    async setFileState(filePath, dirty) {
      chart.filePath = filePath;
      chart.dirty = dirty;
      await globalThis.window.__quillframeIpc.invoke('patch_window_state', { filePath, isDirty: dirty });
    },
    readyToRender: async () => {},
    reportReadyWhenSettled: async () => {},
    settled: async () => true,
    // The last draw (the default chart's marks, and how long it took), and
    // the hold an operation puts on the next one until its answer is posted
    // (recorded among the commands sent).
    lastDraw: { marks: 3, ms: 0 },
    holdDraws() {
      sent.push({ command: 'draws held' });
      let held = true;
      return () => {
        if (held) sent.push({ command: 'draws released' });
        held = false;
      };
    },
    // A chart that draws every annotation it is given.
    sceneOf: (doc) => ({ width: 1280, height: 720, notes: [], nodes: doc.annotations.map((a) => ({ id: `annotation:${a.id}`, box: { x: 0, y: 0, w: 1, h: 1 } })) }),
    currentScene: () => chart.scene,
  };
  return chart;
}

const results = () => sent.filter((c) => c.command === 'report_mcp_op_result').map((c) => c.args);

test('operations sent together all land in arrival order, one undo step each', async () => {
  const chart = chartWindow();
  const control = new remote.RemoteControl(chart);
  const requests = [];
  for (let i = 0; i < 99; i++) {
    requests.push(['manage_text_boxes', { action: 'add', text: `box ${i}` }, `box-${i}`]);
    requests.push(['manage_annotations', { action: 'add', kind: 'horizontalLine', value: i }, `line-${i}`]);
  }
  requests.push(['style_series', { series: [{ index: 0, color: '#AA0000' }] }, 'colour']);
  requests.push(['set_layout', { backgroundColor: '#00BB00' }, 'background']);
  const first = requests.map(([op, args, id]) => control.runChartOp(op, args, id));
  // Each request arrives a second time (the fallback script), here after all
  // 200 first deliveries, while most still wait their turn: none runs again.
  const second = requests.map(([op, args, id]) => control.runChartOp(op, args, id));
  await Promise.all(first);
  assert.deepEqual(await Promise.all(second), requests.map(() => null), 'every second delivery is ignored');

  assert.deepEqual(results().map((r) => [r.requestId, r.ok, r.error]), requests.map(([, , id]) => [id, true, null]), 'answered in arrival order');
  assert.deepEqual(chart.document.textBoxes.map((box) => box.text), requests.filter(([op]) => op === 'manage_text_boxes').map(([, args]) => args.text));
  assert.deepEqual(chart.document.annotations.map((line) => line.value), [...Array(99).keys()]);
  assert.equal(new Set(chart.document.textBoxes.map((box) => box.id)).size, 99, 'each box has its own id');
  assert.equal(chart.document.data.series[0].color, '#AA0000');
  assert.equal(chart.document.layout.backgroundColor, '#00BB00');

  // Each undo step takes back one change, as far as the history reaches.
  const changes = (d) => d.textBoxes.length + d.annotations.length + (d.data.series[0].color === '#AA0000') + (d.layout.backgroundColor === '#00BB00');
  let doc = chart.document;
  for (let step = 1; step <= history.HISTORY_DEPTH; step++) {
    doc = chart.history.undo(doc);
    assert.equal(changes(doc), requests.length - step, `undo step ${step}`);
  }
  assert.equal(chart.history.undo(doc), null);
});

// A request of several operations: the steps are made on the document one
// after another, the chart takes the result once and the checks of what the
// steps draw are made on one scene, while each step keeps its answer and the
// first failing one still ends the request with the steps before it kept.
test('a run of several operations changes and lays out the chart once, and still stops at its first failing step', async () => {
  const line = (value, extra = {}) => ({ op: 'manage_annotations', args: { action: 'add', kind: 'horizontalLine', value, ...extra } });
  const remove = (id) => ({ op: 'manage_annotations', args: { action: 'remove', id } });
  const box = (text) => ({ op: 'manage_text_boxes', args: { action: 'add', text } });
  const background = { op: 'set_layout', args: { backgroundColor: '#ABCDEF' } };
  const lines = (count, from = 0) => Array.from({ length: count }, (_, i) => line(from + i));
  // [what, steps, answered ok (then one failed step, or none), lines the chart keeps, scenes built,
  //  the annotations count of the scene each answered line landed on]
  const cases = [
    ['fifty lines', lines(50), 50, false, 50, 1, Array(50).fill(50)],
    ['lines, a text box between them, then a change of another kind', [...lines(3), box('Note'), line(7), background], 6, false, 4, 1, [4, 4, 4, 4]],
    ['the fifth line cannot be drawn: the four before it stay', [...lines(4), line(-1), ...lines(5, 10)], 4, true, 4, 3, [4, 4, 4, 4]],
    ['the first line cannot be drawn: nothing stays', [line(-1), ...lines(3)], 0, true, 0, 2, []],
    ['a line a later step removes landed where its own step left it', [line(1), line(2), remove('a1'), line(3)], 4, false, 2, 2, [1, 2, 2]],
    ['a failing line before a refused step is the failure', [...lines(2), line(-1), { op: 'manage_annotations', args: { action: 'add' } }], 2, true, 2, 2, [2, 2]],
    ['a refused step after lines that are drawn', [...lines(2), { op: 'manage_annotations', args: { action: 'add' } }], 2, true, 2, 1, [2, 2]],
  ];
  for (const [what, steps, applied, fails, kept, scenes, landedOn] of cases) {
    sent.length = 0;
    const chart = chartWindow();
    // A chart that draws every line of a value of 0 or more; each mark's
    // width is the number of annotations in the scene, so an answer tells
    // which document it was checked on.
    const built = [];
    chart.sceneOf = (doc, options) => {
      built.push(options?.forDraw === true);
      const drawn = doc.annotations.filter((a) => !(a.value < 0));
      return { width: 1280, height: 720, notes: [], nodes: drawn.map((a) => ({ id: `annotation:${a.id}`, box: { x: 0, y: 0, w: doc.annotations.length, h: 1 } })) };
    };
    const control = new remote.RemoteControl(chart);
    await control.runChartOps(steps, 'request', Date.now() + 60_000);

    const [result, ...more] = results();
    assert.equal(more.length, 0, what);
    const answers = result.details.steps;
    assert.equal(answers.length, applied + (fails ? 1 : 0), `${what}: steps answered`);
    assert.ok(answers.slice(0, applied).every((step) => step.ok), `${what}: ${JSON.stringify(answers)}`);
    if (fails) assert.equal(answers[applied].ok, false, what);
    if (fails && steps[applied].args.value === -1) {
      assert.equal(answers[applied].error, 'kind horizontalLine cannot be drawn on this clusteredBar chart; nothing was changed', what);
    }
    assert.deepEqual(answers.filter((step) => step.details?.landed).map((step) => step.details.landed.box.w), landedOn, `${what}: where each line landed`);
    assert.equal(chart.document.annotations.length, kept, `${what}: lines kept`);
    assert.equal(built.length, scenes, `${what}: scenes built`);
    assert.equal(chart.replacements.length, applied > 0 ? 1 : 0, `${what}: the chart took the document once`);
    // Every step answered ok changed the chart: the shell is told how many.
    if (applied > 0) assert.deepEqual(chart.replacements[0], { dirty: true, requestId: 'request', changes: applied }, what);
    // One undo step for each step kept, each back to the document before it.
    let doc = chart.document;
    for (let step = applied - 1; step >= 0; step--) doc = chart.history.undo(doc);
    assert.equal(chart.history.undo(doc), null, `${what}: undo steps`);
    assert.deepEqual(doc, model.defaultChartDocument(), `${what}: undone to the start`);
  }
});

test('a data panel edit waits for the operation in flight and keeps its change', async () => {
  const chart = chartWindow();
  const control = new remote.RemoteControl(chart);
  new panel.DataPanel(chart);
  const operation = control.runChartOp('manage_text_boxes', { action: 'add', text: 'Source: survey' }, 'op-1');
  // The panel's grid is older than the chart: the typed cell goes into the
  // data as it is when the edit's turn comes.
  listeners.get('quillframe:popover-action')({ payload: { type: 'spreadsheet-data', calculated: [[]], cell: { row: 1, column: 2, text: '999' } } });
  const later = control.runChartOp('get_chart_data', {}, 'op-2');
  await operation;
  await later;
  assert.deepEqual(chart.document.textBoxes.map((box) => box.text), ['Source: survey']);
  assert.deepEqual(chart.document.data.series[0].values, [120, 999, 152]);
  const read = sent.find((c) => c.command === 'report_mcp_chart_data').args.chartData;
  assert.deepEqual(read.data.series[0].values, [120, 999, 152], 'a read queued after the edit sees it');
});

test('a failed operation gives its id back only while the chart is as it was', async () => {
  const chart = chartWindow();
  const control = new remote.RemoteControl(chart);
  const refused = await control.runChartOp('manage_text_boxes', { action: 'add', text: '' }, 'empty');
  assert.equal(refused.ok, false);
  assert.equal(refused.error, 'text is required to add a text box');
  const again = await control.runChartOp('manage_text_boxes', { action: 'add', text: '' }, 'empty');
  assert.notEqual(again, null, 'nothing changed: another delivery runs it again');

  const failing = chartWindow({ failAfterReplace: true });
  const failingControl = new remote.RemoteControl(failing);
  const broken = await failingControl.runChartOp('manage_text_boxes', { action: 'add', text: 'once' }, 'late-failure');
  assert.equal(broken.ok, false);
  assert.equal(await failingControl.runChartOp('manage_text_boxes', { action: 'add', text: 'once' }, 'late-failure'), null,
    'the chart already changed: a second delivery must not apply it again');
  assert.deepEqual(failing.document.textBoxes.map((box) => box.text), ['once']);
});

test('applied patches merge into the document their turn finds', async () => {
  const chart = chartWindow();
  const control = new remote.RemoteControl(chart);
  const operation = control.runChartOp('set_layout', { backgroundColor: '#123456' }, 'op');
  assert.equal(control.applyMcpPayload({ chartPatch: { texts: { title: 'Patched' } } }, 'apply-1'), true);
  assert.equal(control.applyMcpPayload({ chartPatch: { texts: { title: 'Patched' } } }, 'apply-1'), true, 'a second delivery is taken as done');
  await operation;
  await chart.change(() => {});
  assert.equal(chart.document.texts.title, 'Patched');
  assert.equal(chart.document.layout.backgroundColor, '#123456', 'the patch did not undo the operation before it');
});

// The shell keeps each apply until the page answers it, for a page loaded
// after this one is lost: every request id is answered once, in its turn,
// in the report of the chart that follows it.
test('each apply is answered in the chart report that follows it: taken, or refused with the chart kept', async () => {
  const chart = chartWindow();
  const control = new remote.RemoteControl(chart);
  const kept = chart.document;
  const taken = { ...kept, texts: { ...kept.texts, title: 'Taken' } };
  assert.equal(control.applyMcpPayload({ chartData: { hello: 'world' } }, 'refused'), false);
  assert.equal(control.applyMcpPayload({ chartData: { hello: 'world' } }, 'refused'), true, 'a second delivery is answered as handled');
  assert.equal(control.applyMcpPayload({ chartPatch: { texts: 'hello' } }, 'refused-patch'), true, 'a patch is checked in its turn');
  assert.equal(control.applyMcpPayload({ chartData: taken }, 'taken'), true);
  await chart.change(() => {});
  // Arrived together, they take one turn and one report answers them all.
  assert.deepEqual(sent.filter((c) => c.command === 'report_mcp_chart_data'), [], 'answered in the report of the change');
  assert.deepEqual(chart.replacements, [{ dirty: true, applies: { taken: ['taken'], refused: ['refused', 'refused-patch'] } }]);
  assert.equal(chart.document.texts.title, 'Taken');

  // Refusals alone are answered with the chart kept.
  sent.length = 0;
  assert.equal(control.applyMcpPayload({ chartPatch: { texts: 'hello' } }, 'refused-alone'), true);
  await chart.change(() => {});
  const refusals = sent.filter((c) => c.command === 'report_mcp_chart_data').map((c) => c.args);
  assert.deepEqual(refusals, [{ chartData: chart.document, appliesTaken: [], appliesRefused: ['refused-alone'] }]);
});

// A stream of applies never holds the window: those that arrive with no
// other change between them take one turn, merged in arrival order, and the
// chart is replaced (drawn, reported) once for them, not once per apply; a
// change queued between two applies keeps its place between them; each
// apply stays one undo step, within the history's depth.
test('applies that arrive together are merged in order and reported once, around the changes between them', async () => {
  const chart = chartWindow();
  const control = new remote.RemoteControl(chart);
  const d0 = chart.document;
  for (let i = 1; i <= 500; i++) assert.equal(control.applyMcpPayload({ chartPatch: { texts: { subtitle: `Patch ${i}` } } }, `patch-${i}`), true);
  const operation = control.runChartOp('set_layout', { backgroundColor: '#123456' }, 'op');
  assert.equal(control.applyMcpPayload({ chartPatch: { texts: { title: 'After the op' } } }, 'after'), true);
  assert.equal(control.applyMcpPayload({ chartPatch: { texts: { subtitle: 'Last' } } }, 'last'), true);
  await operation;
  await chart.change(() => {});
  const applies = chart.replacements.filter((change) => change.applies);
  assert.equal(applies.length, 2, 'one replacement before the operation, one after');
  assert.deepEqual(applies[0].applies.taken, Array.from({ length: 500 }, (_, i) => `patch-${i + 1}`));
  assert.deepEqual(applies[1].applies, { taken: ['after', 'last'], refused: [] });
  assert.deepEqual([chart.document.texts.title, chart.document.texts.subtitle, chart.document.layout.backgroundColor],
    ['After the op', 'Last', '#123456'], 'the operation between them was not undone');
  // Undo walks back one apply at a time, as far as the history's depth.
  const back = chart.history.undo(chart.document);
  assert.deepEqual([back.texts.title, back.texts.subtitle], ['After the op', 'Patch 500']);
  let steps = 1;
  for (let doc = back; doc; doc = chart.history.undo(doc)) steps++;
  assert.equal(steps, history.HISTORY_DEPTH + 1);
  assert.notDeepEqual(d0, chart.document);
  // Each id is still taken once: later deliveries are answered as handled.
  assert.equal(control.applyMcpPayload({ chartPatch: { texts: { subtitle: 'again' } } }, 'patch-1'), true);
  await chart.change(() => {});
  assert.equal(chart.document.texts.subtitle, 'Last');
});

test('an applied document is one undo step, like every other change', async () => {
  const chart = chartWindow();
  const d0 = chart.document;
  const fresh = chartWindow();
  const control = new remote.RemoteControl(chart);
  await chart.commitEdit((doc) => ({ ...doc, texts: { ...doc.texts, title: 'D1' } }));
  const d2 = { ...d0, texts: { ...d0.texts, title: 'D2' } };
  assert.equal(control.applyMcpPayload({ chartData: d2 }, 'apply-d2'), true);
  assert.equal(new remote.RemoteControl(fresh).applyMcpPayload({ chartPatch: { texts: { title: 'Applied' } } }, 'apply-fresh'), true);
  await chart.change(() => {});
  await fresh.change(() => {});
  assert.equal(chart.document.texts.title, 'D2');
  const d1 = chart.history.undo(chart.document);
  assert.equal(d1?.texts.title, 'D1', 'the first undo goes back to the user\'s edit');
  assert.deepEqual(chart.history.undo(d1), d0, 'the second to the document before it');
  assert.equal(chart.history.undo(d0), null);
  assert.equal(fresh.document.texts.title, 'Applied');
  assert.deepEqual(fresh.history.undo(fresh.document), d0, 'an apply on a fresh window can be undone');
});

test('the history of a large document stays within its byte bound, newest steps kept', () => {
  // 10,000 categories by 20 series: over a million characters of JSON, so
  // 40 whole copies would hold more than the bound.
  const doc = model.defaultChartDocument();
  doc.data.categories = Array.from({ length: 10_000 }, (_, i) => `Category ${i}`);
  doc.data.series = Array.from({ length: 20 }, (_, s) => ({ ...doc.data.series[0], name: `Series ${s}`, values: Array.from({ length: 10_000 }, (_, i) => i + s) }));
  const edited = (edit) => ({ ...doc, texts: { ...doc.texts, title: `edit ${edit}` } });
  const size = JSON.stringify(edited(10)).length;
  assert.ok(40 * size > history.HISTORY_BYTES, `the fixture is large (${size})`);
  const steps = new registry.ChartHistory();
  for (let edit = 10; edit < 50; edit++) steps.record(edited(edit));
  assert.ok(steps.storedBytes <= history.HISTORY_BYTES, `${steps.storedBytes} within ${history.HISTORY_BYTES}`);
  let current = doc;
  const titles = [];
  for (let next; (next = steps.undo(current)); current = next) {
    titles.push(next.texts.title);
    assert.ok(steps.storedBytes <= history.HISTORY_BYTES, 'undo steps and redo steps together');
  }
  assert.equal(titles.length, Math.floor(history.HISTORY_BYTES / size), 'as many steps as fit');
  assert.equal(titles[0], 'edit 49', 'the newest steps are the ones kept');
  assert.equal(titles.at(-1), `edit ${50 - titles.length}`);

  // A step larger than the whole bound is still kept: the last change can always be undone.
  const tiny = new registry.ChartHistory(history.HISTORY_DEPTH, 1000);
  tiny.record(doc);
  tiny.record(doc);
  assert.deepEqual(tiny.undo(model.defaultChartDocument()), doc);
  assert.equal(tiny.canUndo, false);
});

test('an edit made while a save is written keeps the window unsaved and open, and the next save writes it', async () => {
  const saves = [
    { name: 'Save As', command: 'save_chart_as', start: (chart) => new files.ChartFileActions(chart).save(true) },
    { name: 'save_chart from the remote control', command: 'save_chart',
      start: (chart) => new remote.RemoteControl(chart).savePng({ requestId: 'save-1', filePath: '/charts/first.png' }) },
    { name: 'the save before closing', command: 'save_chart', start: (chart) => new files.ChartFileActions(chart).saveBeforeClose() },
  ];
  for (const save of saves) {
    sent.length = 0;
    const chart = chartWindow();
    const control = new remote.RemoteControl(chart);
    // The first save waits (the dialog is open, the file is being written)
    // until the test lets it answer; later ones answer at once.
    let finish = null;
    const written = [];
    for (const command of ['save_chart_as', 'save_chart']) {
      answers[command] = ({ pngBase64, filePath }) => {
        const path = filePath ?? '/charts/first.png';
        written.push({ path, title: documentInFile(pngBase64).texts.title });
        if (command !== save.command || finish) return path;
        return new Promise((resolve) => (finish = () => resolve(path)));
      };
    }
    const saving = save.start(chart);
    while (!finish) await turn();
    const edit = await control.runChartOp('edit', { title: 'Edited meanwhile' }, `edit-${save.name}`);
    assert.equal(edit.ok, true, save.name);
    finish();
    await saving;
    const states = () => sent.filter((c) => c.command === 'patch_window_state').map((c) => c.args);
    assert.deepEqual(states().at(-1), { filePath: '/charts/first.png', isDirty: true }, `${save.name}: unsaved, with its file`);
    assert.equal(written.at(-1).title, model.defaultChartDocument().texts.title, 'the file holds the document drawn');
    assert.equal(chart.document.texts.title, 'Edited meanwhile');
    const closing = sent.find((c) => c.command === 'report_close_save_result');
    if (closing) assert.deepEqual(closing.args, { saved: false }, 'the window stays open with its edit');

    await new files.ChartFileActions(chart).save(false);
    assert.deepEqual(written.at(-1), { path: '/charts/first.png', title: 'Edited meanwhile' }, `${save.name}: the next save writes the edit`);
    assert.deepEqual(states().at(-1), { filePath: '/charts/first.png', isDirty: false });
  }
});

test('a change made before its deadline is applied and answered before a draw that would outlast it', async () => {
  // Working a new line out draws it first: here a slow draw.
  const slowSceneOf = (doc) => {
    const until = Date.now() + 80;
    while (Date.now() < until);
    return { width: 1280, height: 720, notes: [], nodes: doc.annotations.map((a) => ({ id: `annotation:${a.id}`, box: { x: 0, y: 0, w: 1, h: 1 } })) };
  };
  const title = (text) => ({ op: 'manage_text_boxes', args: { action: 'add', text } });
  const line = { op: 'manage_annotations', args: { action: 'add', kind: 'horizontalLine', value: 5 } };
  // A chart of `categories` x `series` in place of the default one (3 x 1).
  const data = (categories, series) => {
    const doc = model.defaultChartDocument();
    doc.chartType = 'waterfall';
    doc.data.categories = Array.from({ length: categories }, (_, i) => `C${i}`);
    doc.data.series = Array.from({ length: series }, (_, s) => ({ name: `S${s}`, values: doc.data.categories.map((_, i) => (i % 7) - 3 + s) }));
    return { op: 'set_chart_data', args: { chart_data: doc } };
  };
  // The default chart's three points with texts that are much larger than
  // anything it drew: a draw measures and wraps every character of them.
  const texts = (f) => {
    const doc = model.defaultChartDocument();
    f(doc);
    return { op: 'set_chart_data', args: { chart_data: doc } };
  };
  const long = (text) => `${text} `.padEnd(9_000, '.');
  const boxes = (visible) => texts((doc) => {
    doc.textBoxes = Array.from({ length: 100 }, (_, i) => ({
      id: `tb${i}`, text: long(`box ${i}`), leftXPercentage: 0.1, topYPercentage: (i % 10) / 10,
      positionRelativeTo: 'drawableChartArea', width: 160, textAlign: 'left', visible,
    }));
  });
  // [what, last draw in ms, deadline from now in ms, steps (one op, or a batch of several), work slowed,
  //  answer: 'ready' | 'not ready' | 'past deadline']
  const cases = [
    ['the last draw took longer than the time left', 30_000, 20_000, [title('Cheaper')], false, 'not ready'],
    ['the last draw took over half the time left (the next may take longer)', 12_000, 20_000, [title('Cheaper')], false, 'not ready'],
    ['the last draw fits the time left', 10, 20_000, [title('Cheaper')], false, 'ready'],
    ['a chart of 10,000 x 20 after a quick draw of the default one', 10, 40_000, [data(10_000, 20)], false, 'not ready'],
    ['a chart of twice the marks after a quick draw', 10, 20_000, [data(6, 1)], false, 'ready'],
    ['a small chart of over twice the marks after a quick draw: drawn before the answer', 10, 20_000, [data(7, 1)], false, 'ready'],
    ['a chart of over twice the marks and past a small one after a quick draw', 10, 20_000, [data(400, 1)], false, 'not ready'],
    ['a chart of twice the marks, twice the last draw\'s time scaled by that not left', 3_000, 11_000, [data(3, 2)], false, 'not ready'],
    ['a smaller chart after a slow draw that fits the time left', 3_000, 20_000, [data(2, 1)], false, 'ready'],
    ['a batch that leaves a chart of 10,000 x 20', 10, 40_000, [title('One'), data(10_000, 20)], false, 'not ready'],
    ['a chart of three points with 100 text boxes of 9,000 characters', 10, 40_000, [boxes(true)], false, 'not ready'],
    ['the same boxes hidden: nothing more to draw', 10, 40_000, [boxes(false)], false, 'ready'],
    ['a chart of three points with 150 labelled annotations', 10, 40_000, [texts((doc) => {
      doc.annotations = Array.from({ length: 150 }, (_, i) => ({ id: `a${i}`, kind: 'horizontalLine', value: i, label: long(`line ${i}`).slice(0, 400) }));
    })], false, 'not ready'],
    ['a chart of three points whose category names are 10,000 characters', 10, 40_000, [texts((doc) => {
      doc.data.categories = doc.data.categories.map((c) => c.padEnd(10_000, c));
    })], false, 'not ready'],
    ['category names a line and a half long: a few lines more', 10, 20_000, [texts((doc) => {
      doc.data.categories = doc.data.categories.map((c) => c.padEnd(120, ' x'));
    })], false, 'ready'],
    ['arrived after its deadline', 10, -1, [title('Late')], false, 'past deadline'],
    ['its own work ended after its deadline', 10, 40, [line], true, 'past deadline'],
    ['its own work left less time than keeping the change takes', 10, 130, [line], true, 'past deadline'],
    ['a batch after a draw longer than the time left', 30_000, 20_000, [title('One'), title('Two')], false, 'not ready'],
    ['a batch that arrived after its deadline', 10, -1, [title('One'), title('Two')], false, 'past deadline'],
  ];
  for (const [what, lastDrawMs, deadlineIn, steps, slowWork, answer] of cases) {
    sent.length = 0;
    const chart = chartWindow();
    chart.lastDraw = { marks: 3, ms: lastDrawMs };
    // A draw the answer must not wait for never settles here: an answer that
    // waited for it would not come before the deadline.
    if (answer !== 'ready') chart.settled = () => new Promise(() => {});
    if (slowWork) chart.sceneOf = slowSceneOf;
    const before = chart.document;
    const control = new remote.RemoteControl(chart);
    const deadline = Date.now() + deadlineIn;
    if (steps.length === 1) await control.runChartOp(steps[0].op, steps[0].args, 'request', deadline);
    else await control.runChartOps(steps, 'request', deadline);

    const [result, ...more] = results();
    assert.equal(more.length, 0, what);
    assert.ok(result, `${what}: answered`);
    if (answer === 'past deadline') {
      assert.deepEqual([result.ok, result.deadlinePassed], [false, true], what);
      assert.equal(chart.document, before, `${what}: nothing changed`);
      continue;
    }
    assert.equal(result.ok, true, what);
    assert.notEqual(chart.document, before, `${what}: applied`);
    const readies = steps.length === 1 ? [result.details.ready] : result.details.steps.map((step) => step.details.ready);
    assert.deepEqual(readies, steps.map(() => answer === 'ready'), what);
    // Posted while the draw of the change was held, never after it started;
    // the draw of a single change that is waited for is never held, so it
    // starts in the next frame.
    const order = sent.map((c) => c.command).filter((c) => c === 'report_mcp_op_result' || c.startsWith('draws'));
    if (answer === 'not ready') assert.deepEqual(order, ['draws held', 'report_mcp_op_result', 'draws released'], what);
    else if (steps.length === 1) assert.deepEqual(order, ['report_mcp_op_result'], what);
  }
});

test('an operation changes the chart only with the shell\'s leave, asked once a request before its first change', async () => {
  const add = (text) => ({ op: 'manage_text_boxes', args: { action: 'add', text } });
  const claims = () => sent.filter((c) => c.command === 'claim_mcp_op').map((c) => c.args.requestId);
  const texts = (doc) => doc.textBoxes.map((box) => box.text);
  // [what, steps (one op, or a batch), the shell's answer to the claim, with a deadline, claims asked, changed]
  const cases = [
    ['one edit, given leave', [add('One')], () => true, true, ['request'], true],
    ['a batch, given leave once for all its steps', [add('One'), add('Two')], () => true, true, ['request'], true],
    ['one edit the shell has answered as timed out', [add('One')], () => false, true, ['request'], false],
    ['a batch the shell has answered as timed out', [add('One'), add('Two')], () => false, true, ['request'], false],
    ['a claim the shell fails', [add('One')], () => { throw new Error('gone'); }, true, ['request'], false],
    ['a read, which changes nothing', [{ op: 'get_chart_state', args: {} }], () => false, true, [], false],
    ['a request without a deadline: nobody waits for it on a limit', [add('One')], () => false, false, [], true],
  ];
  for (const [what, steps, claim, withDeadline, asked, changed] of cases) {
    sent.length = 0;
    answers.claim_mcp_op = claim;
    const chart = chartWindow();
    const before = chart.document;
    const control = new remote.RemoteControl(chart);
    const deadline = withDeadline ? Date.now() + 20_000 : undefined;
    if (steps.length === 1) await control.runChartOp(steps[0].op, steps[0].args, 'request', deadline);
    else await control.runChartOps(steps, 'request', deadline);
    assert.deepEqual(claims(), asked, what);
    const [result, ...more] = results();
    assert.equal(more.length, 0, what);
    if (changed) {
      assert.equal(result.ok, true, what);
      assert.deepEqual(texts(chart.document).slice(-steps.length), steps.map((step) => step.args.text), what);
      assert.equal(chart.history.canUndo, true, `${what}: one undo step`);
    } else {
      assert.equal(chart.document, before, `${what}: nothing changed`);
      assert.equal(chart.history.canUndo, false, `${what}: no undo step`);
      if (asked.length > 0) assert.deepEqual([result.ok, result.deadlinePassed], [false, true], `${what}: answered as past its deadline`);
    }
  }
});

test('a report carries no half of a surrogate pair, even from a document that holds one', async () => {
  const chart = chartWindow();
  const control = new remote.RemoteControl(chart);
  chart.document = { ...chart.document, texts: { ...chart.document.texts, title: 'Sales \ud83d and \ude00 😀' } };
  await control.runChartOp('get_chart_data', {}, 'read-1');
  const reported = sent.filter((c) => c.command.startsWith('report_mcp_'));
  assert.ok(reported.length >= 1);
  for (const { command, args } of reported) assert.ok(JSON.stringify(args).includes('Sales \ufffd and \ufffd 😀'), `${command}: ${JSON.stringify(args).slice(0, 300)}`);
  assert.ok(reported.every(({ args }) => JSON.stringify(args).search(/\\ud[89a-f]/) === -1));
});
