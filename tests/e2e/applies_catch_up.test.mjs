// A page that falls behind a stream of patches catches up in one turn, on
// the real Hub and its web processes: the applies held for it, and those
// that come meanwhile, reach it together, are merged in order and drawn
// once, so the window answers its next operation soon after the stream ends
// with the last patch in its chart, whether the page was held (its web
// process stopped for a while) or is slow to draw (a chart of 200,000
// values). The deadlines are the bounds the window must meet; the figures
// printed are for the reader.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { op, openReadyChart, skip, waitFor, withHome, withHub } from './support/hub.mjs';
import { webProcesses } from './support/processes.mjs';
import { largeValues } from '../../web/tools/large-docs.mjs';

const appliedText = '{"applied":true,"ok":true,"status":"unsaved"}';

// A chart window and its web process.
async function chartWindow(hub) {
  const known = new Set(webProcesses(hub));
  const label = await openReadyChart(hub.call);
  const pid = await waitFor("the window's web process", () => webProcesses(hub).find((one) => !known.has(one)) ?? null);
  return { label, pid };
}

// Subtitle patches sent one after another for `ms`, each answered applied;
// `during(elapsed)` is told how far the stream is before each. Answers the
// number sent.
async function streamPatches(call, label, ms, during = () => {}) {
  const started = Date.now();
  let sent = 0;
  while (Date.now() - started < ms && sent < 20000) {
    during(Date.now() - started);
    sent += 1;
    const answer = await call('POST', '/mcp/apply', { window_label: label, chart_patch: { texts: { subtitle: `Patch ${sent}` } } });
    assert.equal(answer.text, appliedText);
  }
  return sent;
}

// The window's chart as its next operation reads it, answered within
// `deadlineMs`: an operation refused because the page was not ready in time
// is asked again while the deadline lasts; none answered by then fails.
async function chartReadWithin(call, label, deadlineMs) {
  const deadline = Date.now() + deadlineMs;
  const tries = [];
  for (;;) {
    const left = deadline - Date.now();
    assert.ok(left > 0, `no operation answered within ${deadlineMs} ms: ${tries.join(', ') || 'none answered'}`);
    let timer;
    const expired = new Promise((resolve) => { timer = setTimeout(() => resolve(null), left); });
    const read = await Promise.race([call('POST', '/mcp/op', { window_label: label, op: 'get_chart_data' }), expired]);
    clearTimeout(timer);
    if (!read) continue;
    if (read.status === 200) return { chart: read.json.details.chart_data, tries };
    assert.equal(read.status, 408, read.text);
    tries.push(read.text);
  }
}

test('a page held 3 s during 10 s of patches answers the next operation within 10 s, with the last patch',
  { skip, timeout: 300000 }, withHome((scratch) => withHub(scratch, async (hub) => {
    const { call } = hub;
    const { label, pid } = await chartWindow(hub);
    let held = 'running';
    let sent = 0;
    try {
      sent = await streamPatches(call, label, 10000, (elapsed) => {
        if (held === 'running' && elapsed >= 3000) {
          process.kill(pid, 'SIGSTOP');
          held = 'stopped';
        } else if (held === 'stopped' && elapsed >= 6000) {
          process.kill(pid, 'SIGCONT');
          held = 'let go';
        }
      });
    } finally {
      if (held === 'stopped') process.kill(pid, 'SIGCONT');
    }
    assert.equal(held, 'let go', 'the page was held and let go during the stream');
    const asked = Date.now();
    const { chart, tries } = await chartReadWithin(call, label, 10000);
    console.log(`[catch up] ${sent} patches, the page held from +3 s to +6 s: the next operation answered in ${Date.now() - asked} ms`
      + ` after ${tries.length} refusals`);
    assert.equal(chart.texts.subtitle, `Patch ${sent}`);
  }), 'quillframe-catch-up-'));

test('a line chart of 10,000 x 20 values sent 10 s of patches answers the next operation within 30 s, with the last patch',
  { skip, timeout: 600000 }, withHome((scratch) => withHub(scratch, async (hub) => {
    const { call } = hub;
    const { label } = await chartWindow(hub);
    await op(call, label, 'create', {
      type: 'line', title: 'Line, 10,000 x 20',
      categories: Array.from({ length: 10_000 }, (_, c) => `Day ${c + 1}`),
      series: Array.from({ length: 20 }, (_, s) => ({ name: `Series ${s + 1}`, values: largeValues(10_000, s) })),
    });
    const ready = await call('GET', `/mcp/wait_ready?window_label=${label}&timeout_ms=120000`);
    assert.equal(ready.status, 200, ready.text);
    const sent = await streamPatches(call, label, 10000);
    const asked = Date.now();
    const { chart, tries } = await chartReadWithin(call, label, 30000);
    console.log(`[catch up] ${sent} patches to a line chart of 10,000 x 20: the next operation answered in ${Date.now() - asked} ms`
      + ` after ${tries.length} refusals`);
    assert.equal(chart.texts.subtitle, `Patch ${sent}`);
    assert.equal(chart.data.series.length, 20);
  }), 'quillframe-catch-up-'));
