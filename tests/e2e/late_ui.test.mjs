// Requests whose work on the Hub's UI thread starts or ends past their
// route's limit, on the real Hub: the test hooks' `test-ui` FIFO holds the UI
// thread until released, or makes each route's limit pass once its job has
// started, the job going on past it. Whatever the answer, the chart read
// back afterwards agrees with it: a job started is waited for and answered
// with what it did, one not reached is withdrawn and changes nothing.
// Nothing here races a time: a job's limit passes after it started, however
// late the UI thread reached it, and a job is kept from starting by the held
// thread.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { openReadyChart, readJson, skip, waitFor, withHome, withHub } from './support/hub.mjs';

// The limit for a route's job on the UI thread while the thread is held
// (a job reached in time has it too), and how long past its limit a job
// whose limit the hooks pass goes on.
const uiCallMs = 5000;
const lateJobMs = 500;
const env = { QUILLFRAME_TEST_UI_CALL_MS: String(uiCallMs), QUILLFRAME_TEST_PAGE_ANSWER_MS: '8000' };
// The product's limit where the hooks pass it.
const lateJobEnv = { QUILLFRAME_TEST_PAGE_ANSWER_MS: '8000' };
const appliedText = '{"applied":true,"ok":true,"status":"unsaved"}';
const timedOutText = 'timed out waiting for the desktop event loop';

const record = (hub) => readJson(join(hub.home, '.quillframe', 'test-windows.json')) ?? {};

// Sends one command to the FIFO and waits until the Hub's record says it is
// in effect.
async function uiCommand(hub, line, inEffect) {
  writeFileSync(join(hub.home, '.quillframe', 'test-ui'), `${line}\n`);
  await waitFor(`the Hub to take "${line}"`, () => inEffect(record(hub)), 60000);
}
const holdUi = (hub) => uiCommand(hub, 'hold', (now) => now.uiHeld === true);
const releaseUi = (hub) => uiCommand(hub, 'release', (now) => now.uiHeld === false);
const slowJobs = (hub, ms) => uiCommand(hub, `slow-jobs ${ms}`, (now) => now.uiJobDelayMs === ms);

async function chartOf(call, label) {
  const ready = await call('GET', `/mcp/wait_ready?window_label=${label}&timeout_ms=30000`);
  assert.equal(ready.status, 200, ready.text);
  const read = await call('POST', '/mcp/op', { window_label: label, op: 'get_chart_data' });
  assert.equal(read.status, 200, read.text);
  return read.json.details.chart_data;
}
const hubTitle = async (call, label) => (await call('GET', `/mcp/get?window_label=${label}`)).json.chart_data?.texts?.title;

async function titledChart(call, title) {
  const label = await openReadyChart(call);
  const made = await call('POST', '/mcp/op', { window_label: label, op: 'create',
    args: { type: 'bar', title, categories: ['a', 'b'], series: [{ name: 'S', values: [1, 2] }] } });
  assert.equal(made.status, 200, made.text);
  return { label, document: await chartOf(call, label) };
}

test('an apply, a resizing edit and a close whose UI jobs end past the limit are answered with what they did',
  { skip, timeout: 240000 }, withHome((scratch) => withHub(scratch, async (hub) => {
    const { call } = hub;
    const { label, document } = await titledChart(call, 'Before');
    await slowJobs(hub, lateJobMs);

    document.texts.title = 'Applied late';
    const applied = await call('POST', '/mcp/apply', { window_label: label, chart_data: document });
    assert.equal(applied.text, appliedText);
    assert.equal(await hubTitle(call, label), 'Applied late');
    assert.equal((await chartOf(call, label)).texts.title, 'Applied late');

    // The window follows the new canvas in a job of its own.
    const edited = await call('POST', '/mcp/op', { window_label: label, op: 'set_layout', args: { canvas: { width: 1000, height: 600 } } });
    assert.equal(edited.status, 200, edited.text);
    assert.ok(edited.json.resized, `the window followed the canvas, and the answer says so: ${edited.text}`);
    const resized = await chartOf(call, label);
    assert.deepEqual([resized.canvas.width, resized.canvas.height], [1000, 600]);
    assert.equal(edited.json.resized.window_width > 1000 && edited.json.resized.window_height > 600, true, edited.text);

    const closed = await call('POST', '/mcp/close', { window_label: label });
    assert.equal(closed.status, 200, closed.text);
    const windows = await call('GET', '/mcp/windows');
    assert.ok(!windows.json.windows.some((window) => window.window_label === label), windows.text);
    console.log(`[late ui] jobs held ${lateJobMs} ms past their limit: apply ${applied.status}, edit ${edited.status} resized ${JSON.stringify(edited.json.resized)}, close ${closed.status}`);
  }, lateJobEnv)));

test('an apply, an edit and a save the UI thread does not reach in time change nothing and say so',
  { skip, timeout: 240000 }, withHome((scratch) => withHub(scratch, async (hub) => {
    const { call } = hub;
    const { label, document } = await titledChart(call, 'Kept');
    const savePath = join(scratch, 'late-save.png');

    await holdUi(hub);
    document.texts.title = 'Withdrawn';
    let applied;
    let edited;
    let saved;
    try {
      // Each is answered while the UI thread is still held.
      applied = await call('POST', '/mcp/apply', { window_label: label, chart_data: document });
      edited = await call('POST', '/mcp/op', { window_label: label, op: 'edit', args: { title: 'Edited late' } });
      saved = await call('POST', '/mcp/save', { window_label: label, file_path: savePath });
    } finally {
      await releaseUi(hub);
    }
    assert.equal(applied.status, 500, applied.text);
    assert.equal(applied.text, timedOutText);
    assert.equal(edited.status, 408, edited.text);
    assert.equal(edited.text, 'chart op timed out');
    assert.equal(saved.status, 408, saved.text);
    assert.equal(saved.text, 'png save timed out');

    const chart = await chartOf(call, label);
    assert.equal(chart.texts.title, 'Kept');
    assert.equal(await hubTitle(call, label), 'Kept');
    assert.equal(existsSync(savePath), false, 'a save answered 408 wrote its file');
    console.log(`[late ui] UI thread held: apply ${applied.status}, edit ${edited.status}, save ${saved.status}; chart "${chart.texts.title}"`);
  }, env)));
