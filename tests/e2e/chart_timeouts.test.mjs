// Edits that time out while a chart page is busy, against the real Hub and
// its page over HTTP (token and a signed-in session), with the wait for the
// page's answer shortened through the test hook. A large chart makes every
// change cost the page a long render, forty edits queue behind each other,
// and the page is held past the Hub's wait while half of them are sent:
// those the Hub answers as timed out must never land afterwards, and every one it answers as done must be in the chart. A batch
// of edits answered as timed out lands in none of its steps. A chart whose
// last draw took longer than an edit may wait still takes the edit that
// makes it cheaper.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openReadyChart, skip, waitFor, withHome, withHub } from './support/hub.mjs';
import { webProcesses } from './support/processes.mjs';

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
  withHome((scratch) => withHub(scratch, async (hub) => {
    const { call } = hub;
    const before = new Set(webProcesses(hub));
    const label = await openReadyChart(call);
    const gained = webProcesses(hub).filter((pid) => !before.has(pid));
    assert.equal(gained.length, 1, 'the window brought one web process');
    await largeChart(call, label, 30_000);

    // Forty single edits, and a batch of ten sent after the first twenty.
    const singles = Array.from({ length: 40 }, (_, i) => `single ${i}`);
    const batch = Array.from({ length: 10 }, (_, i) => `batched ${i}`);
    const add = (text) => call('POST', '/mcp/op', { window_label: label, op: 'manage_text_boxes', args: { action: 'add', text } });
    const first = singles.slice(0, 20).map(add);
    // Once the page has answered one of the first twenty, it is held past
    // the Hub's wait for its answers: the edits sent meanwhile time out
    // however fast the page draws, and those it had queued wait with it.
    await Promise.race(first);
    process.kill(gained[0], 'SIGSTOP');
    let rest;
    try {
      rest = [
        call('POST', '/mcp/ops', { window_label: label, ops: batch.map((text) => ({ op: 'manage_text_boxes', args: { action: 'add', text } })) }),
        ...singles.slice(20).map(add),
      ];
      await new Promise((resolve) => setTimeout(resolve, pageAnswerMs + 2000));
    } finally {
      process.kill(gained[0], 'SIGCONT');
    }
    const [batchAnswer, ...later] = await Promise.all(rest);
    const answers = [...(await Promise.all(first)), ...later];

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
// did: it is answered before that draw starts, as not drawn yet. Here the
// page is stopped once it has taken the chart in, for longer than the Hub
// waits, as a loaded machine holds it: whether the stop falls mid-draw or
// before the answer is posted, the answer is the same, done and not drawn,
// never timed out. The page's own deadline is set far off, so that an
// answer that waited for the draw would say the chart is drawn.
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
    // A hold of the page, not a race with its answer.
    process.kill(gained[0], 'SIGSTOP');
    try {
      await new Promise((resolve) => setTimeout(resolve, largeChartAnswerMs + 2000));
    } finally {
      process.kill(gained[0], 'SIGCONT');
    }
    const set = await setting;
    assert.equal(set.status, 200, set.text);
    assert.equal(set.json.details.ready, false, set.text);
    const now = await call('GET', `/mcp/get?window_label=${label}`);
    assert.equal(now.json.chart_data.chartType, 'waterfall');
    assert.equal(now.json.chart_data.data.series.length, 20);
    const ready = await call('GET', `/mcp/wait_ready?window_label=${label}&timeout_ms=400000`);
    assert.equal(ready.status, 200, ready.text);
  }, { QUILLFRAME_TEST_PAGE_ANSWER_MS: String(largeChartAnswerMs), QUILLFRAME_TEST_PAGE_DEADLINE_MS: '600000' })));

// An edit the page is late with, one way or the other, against the real
// Hub: either it is answered as timed out and is not in the chart, or it is
// answered done and is, never a mix, however the page's own clock and the
// Hub's disagree. The page's deadline is set far past the Hub's wait for its
// answer, so that only the Hub decides. Two ways to be late:
// - held after it has made its change: the page is kept busy from the moment
//   the change shows in its title until well past the Hub's wait (the edit
//   was taken in time and must be answered done, however late);
// - taken after the Hub's wait has ended: the window's web process is
//   stopped before the edit is sent and let go once the Hub has answered
//   (the change must never be made).
const lateEditAnswerMs = 8000;
const lateEditEnv = {
  QUILLFRAME_TEST_PAGE_ANSWER_MS: String(lateEditAnswerMs),
  QUILLFRAME_TEST_PAGE_DEADLINE_MS: '600000',
  QUILLFRAME_DEV_TOOLS: '1',
};

// Keeps the page of `label` busy for `holdMs` from the first change of its
// title (every change the page makes writes it).
let arming = 0;
async function holdPageAfterItsNextChange(call, label, holdMs) {
  const armed = ++arming;
  const script = "const observer = new MutationObserver(() => { observer.disconnect(); "
    + `const end = Date.now() + ${holdMs}; while (Date.now() < end) {} }); `
    + "observer.observe(document.getElementById('qf-title'), { childList: true, characterData: true, subtree: true }); "
    + `window.__quillframeIpc.invoke('report_eval_result', { value: { armed: ${armed} } });`;
  const evaluated = await call('POST', '/mcp/eval', { window_label: label, script });
  assert.equal(evaluated.status, 200, evaluated.text);
  await waitFor('the page to be armed', async () => (await call('GET', '/mcp/eval_result')).json.result?.armed === armed);
}

// [what, the edit's texts (two: a batch), how the page is late, the answer it must get]
const lateEditCases = [
  ['an edit held after its change', ['held single'], 'held after its change', 200],
  ['a batch held after its first change', ['held batch 1', 'held batch 2'], 'held after its change', 200],
  ['an edit taken after the Hub answered', ['late single'], 'taken after the answer', 408],
  ['a batch taken after the Hub answered', ['late batch 1', 'late batch 2'], 'taken after the answer', 408],
];

test('an edit its page is late with is either timed out and not in the chart, or done and in it', { skip, timeout: 300000 },
  withHome((scratch) => withHub(scratch, async (hub) => {
    const { call } = hub;
    const outcomes = [];
    for (const [what, texts, late] of lateEditCases) {
      const before = new Set(webProcesses(hub));
      const label = await openReadyChart(call);
      const [pageProcess] = webProcesses(hub).filter((pid) => !before.has(pid));
      assert.ok(pageProcess, `${what}: the window's web process`);
      const adds = texts.map((text) => ({ op: 'manage_text_boxes', args: { action: 'add', text } }));
      const send = () => (adds.length === 1
        ? call('POST', '/mcp/op', { window_label: label, ...adds[0] })
        : call('POST', '/mcp/ops', { window_label: label, ops: adds }));
      let answer;
      if (late === 'held after its change') {
        await holdPageAfterItsNextChange(call, label, lateEditAnswerMs + 4000);
        answer = await send();
      } else {
        process.kill(pageProcess, 'SIGSTOP');
        try {
          answer = await send();
        } finally {
          process.kill(pageProcess, 'SIGCONT');
        }
      }
      // Read after the edit, in the page's queue of changes behind it.
      const read = await call('POST', '/mcp/op', { window_label: label, op: 'manage_text_boxes', args: { action: 'list' } });
      assert.equal(read.status, 200, `${what}: ${read.text}`);
      const inChart = read.json.details.text_boxes.map((box) => box.text).filter((text) => texts.includes(text));
      outcomes.push([what, answer.status, inChart]);
    }
    assert.deepEqual(outcomes, lateEditCases.map(([what, texts, , want]) => [what, want, want === 200 ? texts : []]));
  }, lateEditEnv)));
