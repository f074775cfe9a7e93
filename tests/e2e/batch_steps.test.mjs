// A batch of fifty reference lines on the largest chart the limits accept
// (a stacked bar of 10,000 x 20), through a real Hub and its chart page: the
// page's web process peaks within 400 MB of where it stood, every line is in
// the chart, and Undo from the menu (the test hook) takes the lines back
// one at a time and then reaches the step made before the batch.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { loadEngine } from '../../web/tools/node-engine.mjs';
import { largeDocument } from '../../web/tools/large-docs.mjs';
import { openReadyChart, skip, startSignedInHub, waitFor, withHome } from './support/hub.mjs';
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

// The page's memory before the batch and its peak while it ran, in MB.
let memory = null;

test('fifty lines in one batch on 10,000 x 20 are all in the chart, one undo step each, and keep the earlier undo step', { skip, timeout: 900000 },
  withHome(async (scratch) => {
    const hub = await startSignedInHub(scratch);
    try {
      const { call } = hub;
      const label = await openReadyChart(call);
      const engine = await loadEngine();
      const applied = await call('POST', '/mcp/apply', { window_label: label, chart_data: largeDocument(engine, 'stackedBar', 10_000, 20) });
      assert.equal(applied.status, 200, applied.text);
      const ready = () => call('GET', `/mcp/wait_ready?window_label=${label}&timeout_ms=120000`);
      assert.equal((await ready()).status, 200);
      const chart = async () => (await call('GET', `/mcp/get?window_label=${encodeURIComponent(label)}`)).json?.chart_data;

      // The step before the batch, and one line alone.
      const titled = await call('POST', '/mcp/op', { window_label: label, op: 'edit', args: { title: 'Before the batch' } });
      assert.equal(titled.status, 200, titled.text);
      const line = (value) => ({ op: 'manage_annotations', args: { action: 'add', kind: 'horizontalLine', value } });
      let started = performance.now();
      const one = await call('POST', '/mcp/ops', { window_label: label, ops: [line(5)] });
      const oneMs = performance.now() - started;
      assert.equal(one.status, 200, one.text);
      assert.equal((await ready()).status, 200);

      const pids = webProcesses(hub);
      assert.ok(pids.length > 0, 'a web process is running');
      const before = Math.max(...pids.map((pid) => statusField(pid, 'VmRSS')));
      resetPeaks(pids);
      started = performance.now();
      const fifty = await call('POST', '/mcp/ops', { window_label: label, ops: Array.from({ length: 50 }, (_, i) => line(10 + i)) });
      const fiftyMs = performance.now() - started;
      assert.equal(fifty.status, 200, fifty.text);
      assert.deepEqual(fifty.json.details.steps.map((step) => step.ok), Array(50).fill(true));
      assert.equal((await ready()).status, 200);
      const peak = Math.max(...pids.map((pid) => statusField(pid, 'VmHWM')));
      console.log(`fifty lines: the page at ${before.toFixed(0)} MB before, peak ${peak.toFixed(0)} MB; one line ${oneMs.toFixed(0)} ms, fifty ${fiftyMs.toFixed(0)} ms (${(fiftyMs / oneMs).toFixed(2)}x)`);
      memory = { before, peak };
      assert.equal((await chart()).annotations.length, 51);

      // Undo from the menu: each takes one line back, then the title.
      for (let lines = 50; lines >= 0; lines--) {
        hub.child.kill('SIGURG');
        await waitFor(`undo to leave ${lines} lines`, async () => (await chart())?.annotations.length === lines, 60000, 100);
      }
      assert.equal((await chart()).texts.title, 'Before the batch');
      hub.child.kill('SIGURG');
      await waitFor('undo to reach the step before the batch', async () => (await chart())?.texts.title !== 'Before the batch', 60000, 100);
      assert.equal((await chart()).annotations.length, 0);
    } catch (error) {
      error.message += `\nHub stderr:\n${hub.output.stderr.slice(-4000)}`;
      throw error;
    } finally {
      await hub.stop();
    }
  }, 'quillframe-batch-'));

test('the page\'s memory peaks within 400 MB of where it stood during the batch of fifty lines', { skip }, () => {
  assert.ok(memory, 'the batch ran');
  assert.ok(memory.peak - memory.before < 400, `the page peaked at ${memory.peak.toFixed(0)} MB from ${memory.before.toFixed(0)} MB`);
});
