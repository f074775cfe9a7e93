// What one request may cost the real Hub: a batch of reads on /mcp/ops is
// refused at once, a long apply_chart_ops batch goes in requests the Hub
// takes, an export larger than 2^27 pixels is refused before anything is
// drawn and a large one gives the rasteriser's memory back, and applies to
// labels without a window keep only a bounded amount. Memory figures are
// read from /proc with generous bounds; nothing here is timed.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { baseEnvironment, binary, offlineSession, openReadyChart, skip, waitFor, withHome, withHub } from './support/hub.mjs';
import { descendantsOf, processName } from './support/processes.mjs';

function residentMegabytes(pid) {
  return Number(/^VmRSS:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) / 1024;
}

// The largest resident size among the Hub's web processes.
function webProcessMegabytes(hubPid) {
  let largest = 0;
  for (const pid of descendantsOf(hubPid)) {
    if (!processName(pid).startsWith('WebKitWebProc')) continue;
    try {
      largest = Math.max(largest, residentMegabytes(pid));
    } catch {
      // gone meanwhile
    }
  }
  return largest;
}

// A chart of about 140 KB: 16 series of 1,000 values.
async function largeChart(call, label) {
  const read = await call('POST', '/mcp/op', { window_label: label, op: 'get_chart_data' });
  assert.equal(read.status, 200, read.text);
  const document = read.json.details.chart_data;
  document.data.categories = Array.from({ length: 1000 }, (_, i) => `Category ${i}`);
  document.data.series = Array.from({ length: 16 }, (_, s) => ({
    name: `Series ${s}`,
    values: Array.from({ length: 1000 }, (_, i) => Math.round(((s + 1) * 1000 + i * 7.31) * 100) / 100),
  }));
  const set = await call('POST', '/mcp/op', { window_label: label, op: 'set_chart_data', args: { chart_data: document } });
  assert.equal(set.status, 200, set.text);
  assert.ok(JSON.stringify(document).length > 120_000);
}

test('2,000 reads in one /mcp/ops request are refused at once and the Hub keeps its memory',
  { skip, timeout: 180000 }, withHome((scratch) => withHub(scratch, async ({ call, child }) => {
    const label = await openReadyChart(call);
    await largeChart(call, label);
    const before = residentMegabytes(child.pid);
    const ops = Array.from({ length: 2000 }, () => ({ op: 'get_chart_data', args: {} }));
    const refused = await call('POST', '/mcp/ops', { window_label: label, ops });
    assert.equal(refused.status, 400, refused.text.slice(0, 300));
    assert.equal(refused.text, 'ops holds 2000 steps; one request takes at most 100 (send the rest in further requests)');
    const reads = await call('POST', '/mcp/ops', { window_label: label, ops: ops.slice(0, 100) });
    assert.equal(reads.status, 400, reads.text.slice(0, 300));
    assert.match(reads.text, /^ops\[0\]\.op 'get_chart_data' cannot be batched: .* reads go through POST \/mcp\/op, one request each$/);
    // The window still answers, and the Hub grew by nothing like a document per step.
    const read = await call('POST', '/mcp/op', { window_label: label, op: 'get_chart_state' });
    assert.equal(read.status, 200, read.text.slice(0, 300));
    const after = residentMegabytes(child.pid);
    assert.ok(after - before < 100, `the Hub grew from ${before} MB to ${after} MB`);
  }), 'quillframe-bounds-'));

test('apply_chart_ops sends 250 editing steps in requests of at most 100 and applies every one',
  { skip, timeout: 240000 }, withHome((scratch) => withHub(scratch, async ({ call, home }) => {
    const label = await openReadyChart(call);
    const env = baseEnvironment(home, { ...offlineSession, QUILLFRAME_MCP_NO_AUTOLAUNCH: '1', QUILLFRAME_MCP_DEBUG: '1' });
    const transport = new StdioClientTransport({ command: binary, args: ['--mcp'], env, stderr: 'pipe' });
    let log = '';
    transport.stderr.on('data', (chunk) => { log += chunk; });
    const client = new Client({ name: 'bounds-e2e', version: '1.0.0' });
    await client.connect(transport);
    try {
      const ops = Array.from({ length: 250 }, (_, i) => ({ tool: 'edit_chart', args: { title: `Title ${i}` } }));
      const result = await client.callTool({ name: 'apply_chart_ops', arguments: { chart_ref: label, ops } }, undefined, { timeout: 200000 });
      const text = result.content[0].text;
      assert.equal(result.isError, false, text.slice(0, 2000));
      const lines = text.split('\n');
      assert.equal(lines[0], `chart_ref: ${label}`);
      assert.equal(lines[1], 'steps: 250/250 applied');
      for (let i = 0; i < 250; i++) assert.match(lines[2 + i], new RegExp(`^  ${i}:edit_chart: applied( \\[render pending\\])?$`));
      assert.equal(lines[252], 'note: not saved to disk (use save_chart to persist)');
      await waitFor('the adapter to log its requests', () => (log.match(/POST \/mcp\/ops /g) ?? []).length >= 3);
      assert.equal((log.match(/POST \/mcp\/ops /g) ?? []).length, 3, log);
      const data = await call('POST', '/mcp/op', { window_label: label, op: 'get_chart_data' });
      assert.equal(data.json.details.chart_data.texts.title, 'Title 249');
    } finally {
      await client.close();
    }
  }), 'quillframe-bounds-'));

test('an export above 2^27 pixels is refused before drawing, and a large one leaves the web process near idle',
  { skip, timeout: 240000 }, withHome((scratch) => withHub(scratch, async ({ call, child, home }) => {
    const label = await openReadyChart(call);
    const canvas = (await call('POST', '/mcp/op', { window_label: label, op: 'get_chart_data' })).json.details.chart_data.canvas;
    const limit = 'is more than the limit of 134217728 pixels';
    for (const [body, text] of [
      [{ scale_factor: 16 }, `png export too large: ${canvas.width * 16} x ${canvas.height * 16} pixels (scale 16 of a ${canvas.width} x ${canvas.height} canvas) ${limit}`],
      [{ dimensions: { width: 10000, height: 10000 }, scale_factor: 2 }, `png export too large: 20000 x 20000 pixels (scale 2 of a 10000 x 10000 canvas) ${limit}`],
      [{ scale_factor: 4294967295 }, null],
    ]) {
      const refused = await call('POST', '/mcp/export_png', { window_label: label, file_path: join(home, 'never.png'), ...body });
      assert.equal(refused.status, 400, refused.text);
      if (text) assert.equal(refused.text, text);
      else assert.match(refused.text, new RegExp(`^png export too large: .* ${limit}$`));
    }

    // Idle: the page has drawn its chart and made one small export.
    const small = await call('POST', '/mcp/export_png', { window_label: label, file_path: join(home, 'small.png'), scale_factor: 1 });
    assert.equal(small.status, 200, small.text);
    const idle = webProcessMegabytes(child.pid);
    assert.ok(idle > 0, 'a web process is running');
    // 64 megapixels: half the limit.
    const large = await call('POST', '/mcp/export_png', {
      window_label: label, file_path: join(home, 'large.png'), dimensions: { width: 4000, height: 4000 }, scale_factor: 2,
    });
    assert.equal(large.status, 200, large.text);
    assert.equal(large.json.width * large.json.height, 64_000_000);
    // The rasteriser's worker is gone with its memory; the page's own copies
    // go at its next collection, which a later export brings on.
    let settled = 0;
    await waitFor('the web process to come back near idle', async () => {
      settled = webProcessMegabytes(child.pid);
      if (settled < idle + 250) return true;
      await call('POST', '/mcp/export_png', { window_label: label, file_path: join(home, 'small.png'), scale_factor: 1 });
      return false;
    }, 60000, 1000);
    assert.ok(settled < idle + 250, `idle ${idle} MB, after the large export ${settled} MB`);
  }), 'quillframe-bounds-'));

// The resident memory of the Hub and every process it started, together.
function hubTreeMegabytes(hubPid) {
  let total = 0;
  for (const pid of [hubPid, ...descendantsOf(hubPid)]) {
    try {
      total += residentMegabytes(pid);
    } catch {
      // gone meanwhile
    }
  }
  return total;
}

test('four exports at the pixel limit in four windows take their turns within the memory of one',
  { skip, timeout: 300000 }, withHome((scratch) => withHub(scratch, async ({ call, child, home }) => {
    const labels = [];
    for (let n = 0; n < 4; n++) labels.push(await openReadyChart(call));
    const idle = hubTreeMegabytes(child.pid);
    let peak = idle;
    const sampler = setInterval(() => { peak = Math.max(peak, hubTreeMegabytes(child.pid)); }, 100);
    let answers;
    try {
      // 11,585 x 11,585: just under the limit of 134,217,728 pixels.
      const started = Date.now();
      answers = await Promise.all(labels.map(async (label, n) => {
        const answer = await call('POST', '/mcp/export_png', {
          window_label: label, file_path: join(home, `limit-${n}.png`), dimensions: { width: 11585, height: 11585 }, scale_factor: 1,
        });
        return { ...answer, seconds: (Date.now() - started) / 1000 };
      }));
    } finally {
      clearInterval(sampler);
    }
    console.log(`[bounds] four exports at the limit: idle ${Math.round(idle)} MB, peak ${Math.round(peak)} MB; answers ${
      answers.map((answer) => `${answer.status} at ${answer.seconds.toFixed(1)} s`).join(', ')}`);
    // Each export draws alone. How many finish inside their 45 s depends on
    // how fast this machine draws one (a few seconds when idle); one that
    // waited past its limit says so, and none fails in the rasteriser.
    assert.ok(answers.some((answer) => answer.status === 200), 'the first in line always runs');
    for (const answer of answers) {
      if (answer.status === 408) {
        assert.equal(answer.text, 'png export timed out');
        continue;
      }
      assert.equal(answer.status, 200, answer.text);
      assert.equal(answer.json.ok, true);
      assert.equal(answer.json.width * answer.json.height, 11585 * 11585);
    }
    assert.ok(peak < 3072, `the Hub's processes went from ${Math.round(idle)} MB to ${Math.round(peak)} MB`);
  }), 'quillframe-bounds-'));

test('1,000 applies to labels without a window leave the Hub near its memory',
  { skip, timeout: 240000 }, withHome((scratch) => withHub(scratch, async ({ call, child }) => {
    // About 150 KB of JSON that the Hub holds as 20,000 separate values.
    const values = Array.from({ length: 20000 }, (_, i) => i + 0.5);
    const document = { chartType: 'bar', data: { categories: ['a'], series: [{ name: 's', values }] } };
    // Warm up the allocator with the same traffic the figure is taken after.
    for (let i = 0; i < 20; i++) {
      const warm = await call('POST', '/mcp/apply', { window_label: `warm-${i}`, chart_data: document });
      assert.equal(warm.status, 200, warm.text);
    }
    const before = residentMegabytes(child.pid);
    for (let i = 0; i < 1000; i++) {
      const applied = await call('POST', '/mcp/apply', { window_label: `absent-${i}`, chart_data: document });
      assert.equal(applied.text, '{"applied":false,"ok":true,"status":"unsaved"}');
    }
    const after = residentMegabytes(child.pid);
    // Kept as they were, 1,000 of them would hold several hundred megabytes.
    assert.ok(after - before < 120, `the Hub grew from ${before} MB to ${after} MB`);
  }), 'quillframe-bounds-'));
