// Changes to one chart in Node: remote operations and data panel edits that
// arrive together take their turn in the chart's change queue, so each works
// on the document the previous one left; every change answered as done is in
// the document afterwards, one undo step each; and a failed operation's id is
// given back only while the chart is as it was.
import { test, before, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { loadPageModule } from '../../web/tools/node-module.mjs';

let remote, panel, queue, model, registry, history;
before(async () => {
  remote = await loadPageModule('web/src/host/remote_control.ts');
  panel = await loadPageModule('web/src/host/data_panel.ts');
  queue = await loadPageModule('web/src/host/change_queue.ts');
  model = await loadPageModule('web/src/chart/model/index.ts');
  registry = await loadPageModule('web/src/chart/ops/registry.ts');
  history = await loadPageModule('web/src/chart/ops/history.ts');
});

// The desktop bridge as the page sees it: commands are recorded and answered
// a turn later, as the shell answers them; events reach their listeners.
let sent;
let listeners;
beforeEach(() => {
  sent = [];
  listeners = new Map();
  globalThis.window = {
    __quillframeIpc: {
      invoke: async (command, args) => {
        sent.push({ command, args });
        await new Promise((resolve) => setImmediate(resolve));
        return null;
      },
      listen: (event, handler) => {
        listeners.set(event, handler);
        return () => listeners.delete(event);
      },
    },
  };
});

const turn = () => new Promise((resolve) => setImmediate(resolve));

// The parts of the chart window the remote control and the data panel use.
// Replacing the document takes round trips to the shell before and after,
// as the real window's does, which is where unqueued changes overlapped.
function chartWindow({ failAfterReplace = false } = {}) {
  const changes = new queue.ChangeQueue();
  const chart = {
    document: model.defaultChartDocument(),
    scene: null,
    refusal: null,
    revision: 0,
    history: new registry.ChartHistory(),
    change: (work) => changes.run(work),
    async replaceDocument(doc) {
      await turn();
      chart.document = doc;
      chart.revision++;
      await turn();
      if (failAfterReplace) throw new Error('the shell went away');
    },
    async applyEdit(next) {
      if (!next) return;
      chart.history.record(chart.document);
      await chart.replaceDocument(next);
    },
    commitEdit: (make) => chart.change(() => chart.applyEdit(make(chart.document))),
    readyToRender: async () => {},
    settled: async () => true,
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
