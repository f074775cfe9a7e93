// Edits that time out while a chart page is busy, against the real Hub and
// its page over HTTP (token and a signed-in session), with the wait for the
// page's answer shortened through the test hook. A large chart makes every
// change cost the page a long render, and forty edits sent at once queue
// behind each other: those the Hub answers as timed out must never land
// afterwards, and every one it answers as done must be in the chart. A batch
// of edits answered as timed out lands in none of its steps. A chart whose
// last draw took longer than an edit may wait still takes the edit that
// makes it cheaper.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openReadyChart, skip, waitFor, withHome, withHub } from './support/hub.mjs';
import { descendantsOf, processName } from './support/processes.mjs';

const pageAnswerMs = 4000;

const busyPageEnv = { QUILLFRAME_TEST_PAGE_ANSWER_MS: String(pageAnswerMs) };

// A chart whose every change takes the page a long render.
async function largeChart(call, label, values) {
  const read = await call('POST', '/mcp/op', { window_label: label, op: 'get_chart_data' });
  assert.equal(read.status, 200, read.text);
  const document = read.json.details.chart_data;
  const categories = values / 20;
  document.chartType = 'line';
  document.data.categories = Array.from({ length: categories }, (_, i) => `C${i}`);
  document.data.series = Array.from({ length: 20 }, (_, s) => ({
    name: `S${s}`,
    values: Array.from({ length: categories }, (_, i) => Math.round(((s + 1) * 100 + Math.sin(i / 7) * 50) * 100) / 100),
  }));
  // Pushed without a wait: an edit of it may take longer than the Hub now waits.
  const applied = await call('POST', '/mcp/apply', { window_label: label, chart_data: document });
  assert.equal(applied.status, 200, applied.text);
  const ready = await call('GET', `/mcp/wait_ready?window_label=${label}&timeout_ms=120000`);
  assert.equal(ready.status, 200, ready.text);
}

// The chart's text boxes once the page has worked through its queue: read
// until a read is answered in time and two reads a while apart agree.
async function settledTextBoxes(call, label) {
  let last = null;
  const deadline = Date.now() + 120000;
  while (Date.now() < deadline) {
    const read = await call('POST', '/mcp/op', { window_label: label, op: 'manage_text_boxes', args: { action: 'list' } });
    if (read.status === 200) {
      const texts = read.json.details.text_boxes.map((box) => box.text).sort();
      if (last && JSON.stringify(last) === JSON.stringify(texts)) return texts;
      last = texts;
    }
    await new Promise((resolve) => setTimeout(resolve, pageAnswerMs));
  }
  throw new Error('the page never settled');
}

test('edits answered as timed out while the page is busy are never applied afterwards', { skip, timeout: 300000 },
  withHome((scratch) => withHub(scratch, async ({ call }) => {
    const label = await openReadyChart(call);
    await largeChart(call, label, 30_000);

    // Forty single edits at once, and a batch of ten among them.
    const singles = Array.from({ length: 40 }, (_, i) => `single ${i}`);
    const batch = Array.from({ length: 10 }, (_, i) => `batched ${i}`);
    const sent = singles.map((text) => call('POST', '/mcp/op', { window_label: label, op: 'manage_text_boxes', args: { action: 'add', text } }));
    sent.splice(20, 0, call('POST', '/mcp/ops', {
      window_label: label,
      ops: batch.map((text) => ({ op: 'manage_text_boxes', args: { action: 'add', text } })),
    }));
    const answers = await Promise.all(sent);
    const batchAnswer = answers.splice(20, 1)[0];

    const applied = new Set();
    const notApplied = new Set();
    answers.forEach((answer, i) => {
      if (answer.status === 200) applied.add(singles[i]);
      else {
        assert.equal(answer.status, 408, answer.text);
        notApplied.add(singles[i]);
      }
    });
    if (batchAnswer.status === 200) {
      // The steps the page ran are answered; the rest were never run.
      batchAnswer.json.details.steps.forEach((step, i) => (step.ok ? applied : notApplied).add(batch[i]));
      for (const text of batch.slice(batchAnswer.json.details.steps.length)) notApplied.add(text);
    } else {
      assert.equal(batchAnswer.status, 408, batchAnswer.text);
      for (const text of batch) notApplied.add(text);
    }
    assert.ok([...notApplied].some((text) => text.startsWith('single')), 'some single edits timed out: the page was busy');

    const inChart = new Set(await settledTextBoxes(call, label));
    const appearedLater = [...notApplied].filter((text) => inChart.has(text));
    const lost = [...applied].filter((text) => !inChart.has(text));
    assert.deepEqual(appearedLater, [], `${notApplied.size} answered as timed out; these were applied afterwards`);
    assert.deepEqual(lost, [], 'every edit answered as done is in the chart');
  }, busyPageEnv)));

// The window's web process: the one the Hub's process tree gained when the
// window opened.
function webProcesses(hub) {
  return descendantsOf(hub.child.pid).filter((pid) => processName(pid) === 'WebKitWebProces');
}

// A chart whose last draw took `stoppedMs` and more: its web process is
// stopped mid-draw and let go after. The page reports a new document as it
// takes it in, and its draw settles a long draw and frames later: the stop
// falls between the two.
async function chartWithASlowLastDraw(hub, stoppedMs) {
  const { call } = hub;
  const before = new Set(webProcesses(hub));
  const label = await openReadyChart(call);
  const gained = webProcesses(hub).filter((pid) => !before.has(pid));
  assert.equal(gained.length, 1, 'the window brought one web process');
  await largeChart(call, label, 100_000);
  const read = await call('POST', '/mcp/op', { window_label: label, op: 'get_chart_data' });
  assert.equal(read.status, 200, read.text);
  const document = read.json.details.chart_data;
  // Stacked bars of 100,000 values take seconds to draw: the stop falls
  // within the draw.
  document.chartType = 'stackedBar';
  document.data.categories = document.data.categories.map((name) => `${name}'`);
  const applied = await call('POST', '/mcp/apply', { window_label: label, chart_data: document });
  assert.equal(applied.status, 200, applied.text);
  await waitFor('the page to take the document in', async () => {
    const now = await call('GET', `/mcp/get?window_label=${label}`);
    return now.json?.chart_data?.data?.categories?.[0]?.endsWith("'");
  }, 60000, 5);
  process.kill(gained[0], 'SIGSTOP');
  await new Promise((resolve) => setTimeout(resolve, stoppedMs));
  process.kill(gained[0], 'SIGCONT');
  const ready = await call('GET', `/mcp/wait_ready?window_label=${label}&timeout_ms=120000`);
  assert.equal(ready.status, 200, ready.text);
  return { label, document };
}

// [what, the Hub's wait for a page's answer (none: the real 45 s), how long the last draw took at least]
const slowDrawCases = [
  ['a last draw longer than the whole wait for the answer', 8000, 10_000],
  ['a last draw of over 25 s and the real wait', null, 26_000],
];

for (const [what, pageAnswer, stoppedMs] of slowDrawCases) {
  test(`a chart stays changeable after ${what}: a smaller chart is applied and answered in time`, { skip, timeout: 300000 },
    withHome((scratch) => withHub(scratch, async (hub) => {
      const { call } = hub;
      const { label, document } = await chartWithASlowLastDraw(hub, stoppedMs);
      document.data.categories = ['a', 'b', 'c'];
      document.data.series = [{ name: 'Cheaper', values: [1, 2, 3] }];
      const set = await call('POST', '/mcp/op', { window_label: label, op: 'set_chart_data', args: { chart_data: document } });
      assert.equal(set.status, 200, set.text);
      assert.equal(set.json.ok, true, set.text);
      assert.equal(typeof set.json.details.ready, 'boolean', set.text);
      const now = await call('GET', `/mcp/get?window_label=${label}`);
      assert.deepEqual(now.json.chart_data.data.series.map((s) => s.values), [[1, 2, 3]]);
      // Drawn afterwards, when it was answered before its draw.
      const ready = await call('GET', `/mcp/wait_ready?window_label=${label}&timeout_ms=120000`);
      assert.equal(ready.status, 200, ready.text);
    }, pageAnswer ? { QUILLFRAME_TEST_PAGE_ANSWER_MS: String(pageAnswer) } : {})));
}

// The first change that makes a chart far larger (the largest waterfall the
// limits take, on a fresh window) draws for far longer than the last draw
// did: it is answered before that draw starts. Here the page is stopped
// mid-draw for longer than the Hub waits, as a loaded machine holds it: an
// answer that waited for the draw would come after the Hub had answered its
// caller "timed out", with the change made.
// Long enough that the quick draw of the window's first chart fits it twice
// over, however loaded the machine.
const largeChartAnswerMs = 30000;

test('a chart far larger than the one last drawn is answered before its draw, never timed out once made', { skip, timeout: 600000 },
  withHome((scratch) => withHub(scratch, async (hub) => {
    const { call } = hub;
    const before = new Set(webProcesses(hub));
    const label = await openReadyChart(call);
    const gained = webProcesses(hub).filter((pid) => !before.has(pid));
    assert.equal(gained.length, 1, 'the window brought one web process');
    const read = await call('POST', '/mcp/op', { window_label: label, op: 'get_chart_data' });
    assert.equal(read.status, 200, read.text);
    const document = read.json.details.chart_data;
    document.chartType = 'waterfall';
    document.data.categories = Array.from({ length: 10_000 }, (_, i) => `Day ${i + 1}`);
    document.data.series = Array.from({ length: 20 }, (_, s) => ({
      name: `S${s + 1}`, values: document.data.categories.map((_, i) => Math.round(Math.sin(i / 9 + s) * 1000) / 10),
    }));
    let answer = null;
    const setting = call('POST', '/mcp/op', { window_label: label, op: 'set_chart_data', args: { chart_data: document } }).then((a) => (answer = a));
    await waitFor('the page to take the chart in', async () =>
      answer !== null || (await call('GET', `/mcp/get?window_label=${label}`)).json?.chart_data?.data?.categories?.length === 10_000, 60000, 5);
    // An answer posted before the draw has reached the Hub well within a
    // second; one that waits for the draw has not.
    const taken = Date.now();
    await waitFor('the answer, or a second', async () => answer !== null || Date.now() - taken > 1000, 5000, 5);
    process.kill(gained[0], 'SIGSTOP');
    await new Promise((resolve) => setTimeout(resolve, largeChartAnswerMs + 2000));
    process.kill(gained[0], 'SIGCONT');
    const set = await setting;
    assert.equal(set.status, 200, set.text);
    assert.equal(set.json.details.ready, false, set.text);
    const now = await call('GET', `/mcp/get?window_label=${label}`);
    assert.equal(now.json.chart_data.chartType, 'waterfall');
    assert.equal(now.json.chart_data.data.series.length, 20);
    const ready = await call('GET', `/mcp/wait_ready?window_label=${label}&timeout_ms=400000`);
    assert.equal(ready.status, 200, ready.text);
  }, { QUILLFRAME_TEST_PAGE_ANSWER_MS: String(largeChartAnswerMs) })));
