// A batch of fifty labelled reference lines on the largest chart the limits
// accept (a plain stacked bar of 10,000 x 20), through a real Hub and its
// chart page: every line is in the chart, and Undo from the menu (the test
// hook) takes the lines back one at a time and then reaches the step made
// before the batch. The page's web process, its resident memory read every
// 200 ms from the moment the chart is drawn and ready until the batch is
// drawn, peaks within 400 MB of where it stood then. That is where a client
// stands before its edits: read between the edits instead, the memory a
// first edit leaves unreturned (and the peak the batch adds to it) would
// count as the page's own, and a page holding two charts at once would pass.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { loadEngine } from '../../web/tools/node-engine.mjs';
import { skip, startSignedInHub, waitFor, withHome } from './support/hub.mjs';
import { webProcesses } from './support/processes.mjs';

function statusField(pid, field) {
  try {
    return Number(new RegExp(`^${field}:\\s+(\\d+) kB`, 'm').exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) / 1024;
  } catch {
    return 0;
  }
}

// Resets each web process's high-water mark of resident memory.
function resetPeaks(pids) {
  for (const pid of pids) {
    try {
      writeFileSync(`/proc/${pid}/clear_refs`, '5');
    } catch {
      // gone meanwhile
    }
  }
}

// Reads the web processes' resident memory every 200 ms until stopped: the
// highest read, in MB.
function sampleResident(pids) {
  let peak = 0;
  const read = () => { peak = Math.max(peak, ...pids.map((pid) => statusField(pid, 'VmRSS'))); };
  read();
  const timer = setInterval(read, 200);
  return () => {
    clearInterval(timer);
    read();
    return peak;
  };
}

// A plain stack of 10,000 categories x 20 series whose values are whole
// numbers from 1 to 97.
function stackedChart(engine) {
  const doc = engine.defaultChartDocument();
  doc.chartType = 'stackedBar';
  doc.texts.title = 'stackedBar, 10,000 x 20';
  doc.data.categories = Array.from({ length: 10_000 }, (_, i) => `Day ${i + 1}`);
  doc.data.series = Array.from({ length: 20 }, (_, s) => ({
    name: `Series ${s + 1}`, values: Array.from({ length: 10_000 }, (_, i) => ((i * 31 + s * 17) % 97) + 1),
  }));
  return doc;
}

// The page's memory before the batch and its peak while it ran, in MB.
let memory = null;

test('fifty lines in one batch on 10,000 x 20 are all in the chart, one undo step each, and keep the earlier undo step', { skip, timeout: 900000 },
  withHome(async (scratch) => {
    const hub = await startSignedInHub(scratch);
    try {
      const { call } = hub;
      // The window opens with the chart, as a client's first request makes it.
      const engine = await loadEngine();
      const created = await call('POST', '/mcp/create_async', { chart_data: stackedChart(engine) });
      assert.equal(created.status, 200, created.text);
      const label = created.json.window_label;
      const ready = () => call('GET', `/mcp/wait_ready?window_label=${label}&timeout_ms=120000`);
      assert.equal((await ready()).status, 200);
      const chart = async () => (await call('GET', `/mcp/get?window_label=${encodeURIComponent(label)}`)).json?.chart_data;
      assert.equal((await chart()).data.series.length, 20);

      const pids = webProcesses(hub);
      assert.ok(pids.length > 0, 'a web process is running');
      const before = Math.max(...pids.map((pid) => statusField(pid, 'VmRSS')));
      resetPeaks(pids);
      const sampled = sampleResident(pids);

      // The step before the batch, and one line alone.
      const titled = await call('POST', '/mcp/op', { window_label: label, op: 'edit', args: { title: 'Before the batch' } });
      assert.equal(titled.status, 200, titled.text);
      const line = (value, text) => ({ op: 'manage_annotations', args: { action: 'add', kind: 'horizontalLine', value, label: text } });
      let started = performance.now();
      const one = await call('POST', '/mcp/ops', { window_label: label, ops: [line(5, 'L0')] });
      const oneMs = performance.now() - started;
      assert.equal(one.status, 200, one.text);
      assert.equal((await ready()).status, 200);

      const beforeBatch = Math.max(...pids.map((pid) => statusField(pid, 'VmRSS')));
      started = performance.now();
      const fifty = await call('POST', '/mcp/ops', { window_label: label, ops: Array.from({ length: 50 }, (_, i) => line(10 + i, `L${i + 1}`)) });
      const fiftyMs = performance.now() - started;
      assert.equal(fifty.status, 200, fifty.text);
      assert.deepEqual(fifty.json.details.steps.map((step) => step.ok), Array(50).fill(true));
      assert.equal((await ready()).status, 200);
      const peak = sampled();
      const highWater = Math.max(...pids.map((pid) => statusField(pid, 'VmHWM')));
      console.log(`fifty lines: the page at ${before.toFixed(0)} MB once the chart was ready (${beforeBatch.toFixed(0)} MB right before the batch), peak ${peak.toFixed(0)} MB read every 200 ms (high-water mark ${highWater.toFixed(0)} MB); one line ${oneMs.toFixed(0)} ms, fifty ${fiftyMs.toFixed(0)} ms (${(fiftyMs / oneMs).toFixed(2)}x)`);
      memory = { before, peak };
      assert.deepEqual((await chart()).annotations.map((one) => one.label), ['L0', ...Array.from({ length: 50 }, (_, i) => `L${i + 1}`)]);

      // Undo from the menu: each takes one line back, then the title.
      for (let lines = 50; lines >= 0; lines--) {
        hub.child.kill('SIGURG');
        await waitFor(`undo to leave ${lines} lines`, async () => (await chart())?.annotations.length === lines, 60000, 100);
      }
      assert.equal((await chart()).texts.title, 'Before the batch');
      hub.child.kill('SIGURG');
      await waitFor('undo to reach the step before the batch', async () => (await chart())?.texts.title !== 'Before the batch', 60000, 100);
      const first = await chart();
      assert.equal(first.texts.title, 'stackedBar, 10,000 x 20');
      assert.equal(first.annotations.length, 0);
    } catch (error) {
      error.message += `\nHub stderr:\n${hub.output.stderr.slice(-4000)}`;
      throw error;
    } finally {
      await hub.stop();
    }
  }, 'quillframe-batch-'));

test('the page\'s memory peaks within 400 MB of where it stood once its chart was ready, through the edits and the batch of fifty lines', { skip }, () => {
  assert.ok(memory, 'the batch ran');
  assert.ok(memory.peak - memory.before < 400, `the page peaked at ${memory.peak.toFixed(0)} MB from ${memory.before.toFixed(0)} MB`);
});
