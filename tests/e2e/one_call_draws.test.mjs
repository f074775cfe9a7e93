// One call with many annotations is laid out a fixed few times, not once per
// annotation: the official MCP SDK client creates a chart of 10,000 bars with
// fifty reference lines through the built `quillframe --mcp` and a real Hub,
// then adds fifty more with apply_chart_ops, and the chart page's own tally
// of the scenes it built (read through the developer route) is compared
// with the same create without them. Every line is answered in its own
// report line and read back from the chart. The time each call took is
// printed, not asserted.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { skip, waitFor } from './support/hub.mjs';
import { toolAnswer, withHubAndClient } from './support/sdk.mjs';
import { largeValues } from '../../web/tools/large-docs.mjs';

const BARS = 10_000;
const LINES = 50;

const categories = Array.from({ length: BARS }, (_, c) => `Day ${c + 1}`);
const chart = (title) => ({ type: 'clusteredBar', title, categories, series: [{ name: 'Sales', values: largeValues(BARS, 0) }] });
const lines = (from) => Array.from({ length: LINES }, (_, i) => ({ kind: 'horizontalLine', value: from + i, label: `Line ${from + i}` }));

function field(text, key) {
  return text.split('\n').find((line) => line.startsWith(`${key}: `))?.slice(key.length + 2);
}

// What the page of `label` has laid out and drawn so far ({ scenes, draws }).
async function drawWork(hub, label) {
  const marker = `work-${Math.random().toString(16).slice(2)}`;
  const script = `window.__quillframeIpc.invoke('report_eval_result', { value: { marker: '${marker}', work: window.__quillframeDrawWork ?? null } });`;
  const evaluated = await hub.call('POST', '/mcp/eval', { window_label: label, script });
  assert.equal(evaluated.status, 200, evaluated.text);
  return waitFor('the page to say what it has laid out', async () => {
    const read = await hub.call('GET', '/mcp/eval_result');
    return read.json?.result?.marker === marker ? read.json.result.work : null;
  }, 60000, 50);
}

// Calls `tool`, waits for the chart to settle and answers the call's text,
// its time and the page's tally afterwards.
async function measured(client, hub, tool, args, label = null) {
  const started = performance.now();
  const text = await toolAnswer(client, tool, args);
  const ms = performance.now() - started;
  const ref = label ?? field(text, 'chart_ref');
  assert.ok(ref, text);
  const ready = await hub.call('GET', `/mcp/wait_ready?window_label=${encodeURIComponent(ref)}&timeout_ms=60000`);
  assert.equal(ready.status, 200, ready.text);
  return { text, ms, ref, work: await drawWork(hub, ref) };
}

test('one create with fifty reference lines on 10,000 bars lays the chart out as often as a create without them, and a batch of fifty more adds a fixed few',
  { skip, timeout: 600000 }, () => withHubAndClient('one-call-draws-e2e', async (client, hub) => {
    const plain = await measured(client, hub, 'create_chart', chart('Without lines'));
    const lined = await measured(client, hub, 'create_chart', { ...chart('With lines'), annotations: lines(100) });
    assert.notEqual(lined.ref, plain.ref, 'each create has a window of its own');
    console.log(`[one-call-draws] create of ${BARS} bars: ${Math.round(plain.ms)} ms, ${plain.work.scenes} scenes, ${plain.work.draws} draws; `
      + `with ${LINES} lines: ${Math.round(lined.ms)} ms, ${lined.work.scenes} scenes, ${lined.work.draws} draws`);
    assert.ok(lined.work.scenes <= 2 * plain.work.scenes, `${lined.work.scenes} scenes with the lines, ${plain.work.scenes} without`);

    // Each line has its own report line, with its id, in order.
    const reported = lined.text.split('\n').filter((line) => line.startsWith('  annotations['));
    assert.deepEqual(reported.map((line) => /^ {2}annotations\[(\d+)\]: applied \(id: (\S+)\)/.exec(line)?.[1]),
      Array.from({ length: LINES }, (_, i) => String(i)), lined.text);

    // A batch of fifty more on the same chart: a fixed few more scenes.
    const batch = await measured(client, hub, 'apply_chart_ops', {
      chart_ref: lined.ref,
      ops: lines(200).map((args) => ({ tool: 'manage_annotations', args: { action: 'add', ...args } })),
    }, lined.ref);
    console.log(`[one-call-draws] apply_chart_ops of ${LINES} lines: ${Math.round(batch.ms)} ms, `
      + `${batch.work.scenes - lined.work.scenes} scenes, ${batch.work.draws - lined.work.draws} draws`);
    assert.match(batch.text, new RegExp(`^steps: ${LINES}/${LINES} applied$`, 'm'), batch.text);
    assert.ok(batch.work.scenes - lined.work.scenes <= 2, `${batch.work.scenes - lined.work.scenes} scenes for the batch`);

    // Every line is in the chart, with its value and label, in order.
    const read = await hub.call('GET', `/mcp/get?window_label=${encodeURIComponent(lined.ref)}`);
    assert.equal(read.status, 200, read.text);
    const kept = read.json.chart_data.annotations.map((a) => [a.kind, a.value, a.label]);
    assert.deepEqual(kept, [...lines(100), ...lines(200)].map((a) => [a.kind, a.value, a.label]));
  }, { QUILLFRAME_DEV_TOOLS: '1' }));
