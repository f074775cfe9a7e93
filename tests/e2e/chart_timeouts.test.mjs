// Edits that time out while a chart page is busy, against the real Hub and
// its page over HTTP (token and a signed-in session), with the wait for the
// page's answer shortened through the test hook. A large chart makes every
// change cost the page a long render, and forty edits sent at once queue
// behind each other: those the Hub answers as timed out must never land
// afterwards, and every one it answers as done must be in the chart. A batch
// of edits answered as timed out lands in none of its steps.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openReadyChart, skip, withHome, withHub } from './support/hub.mjs';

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
