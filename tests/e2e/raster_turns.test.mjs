// The pixels the chart windows draw at once, against the real Hub and its
// web processes: a turn is held for as long as the page draws, and a page
// stops drawing for a request that has ended; an export whose caller has its
// answer, or has gone, is never drawn and writes no file; the pixels counted are those of
// the image the page draws, a canvas changed just before included; and a
// window closed while it waits gives up its place at once. Memory is read
// from /proc with generous bounds: the Hub's processes stay under 3 GB, and
// one image at the limit, drawn in bands, adds well under 1 GB to them (drawn
// whole it added 1.6 GB); nothing here is timed.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { openReadyChart, readJson, skip, waitFor, withHome, withHub } from './support/hub.mjs';
import { descendantsOf, webProcesses } from './support/processes.mjs';

// The resident memory of the Hub and every process it started, together.
function hubTreeMegabytes(hubPid) {
  let total = 0;
  for (const pid of [hubPid, ...descendantsOf(hubPid)]) {
    try {
      total += Number(/^VmRSS:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) / 1024;
    } catch {
      // gone meanwhile
    }
  }
  return total;
}

// Drawn one at a time and in bands, images at the limit add at most this to
// the Hub's processes: a few hundred MB is usual, and an image drawn whole
// (or two drawn at once) adds 1.6 GB or more.
const IMAGE_GROWTH_MB = 1024;

function assertMemory(idle, peak) {
  assert.ok(peak < 3072, `the Hub's processes went from ${Math.round(idle)} MB to ${Math.round(peak)} MB`);
  assert.ok(peak - idle < IMAGE_GROWTH_MB, `drawing grew the Hub's processes by ${Math.round(peak - idle)} MB, from ${Math.round(idle)} MB`);
}

// Runs `work` while sampling the Hub's memory; answers its result and the peak.
async function withPeak(hubPid, work) {
  const idle = hubTreeMegabytes(hubPid);
  let peak = idle;
  const sampler = setInterval(() => { peak = Math.max(peak, hubTreeMegabytes(hubPid)); }, 100);
  try {
    return { result: await work(), idle, peak };
  } finally {
    clearInterval(sampler);
  }
}

// Every turn taken before now has ended once a small export in `label` is
// drawn: turns go in order of arrival. Tried again while the limit is too
// short for the wait.
async function drawingEnded(call, label, file) {
  await waitFor('the pages to end their drawing', async () => {
    const small = await call('POST', '/mcp/export_png', { window_label: label, file_path: file, scale_factor: 1 });
    return small.status === 200;
  }, 240000, 500);
}

// 11,585 x 11,585: just under the limit of 134,217,728 pixels.
const fullBudget = { dimensions: { width: 11585, height: 11585 }, scale_factor: 1 };

test('exports answered 408, or whose client hung up, give their turn back and write no file',
  { skip, timeout: 420000 }, withHome((scratch) => withHub(scratch, async ({ call, child, home }) => {
    const labels = [];
    for (let n = 0; n < 4; n++) labels.push(await openReadyChart(call));
    const files = [...labels.map((_, n) => join(home, `export-${n}.png`)), join(home, 'small.png')];
    const { result: answers, idle, peak } = await withPeak(child.pid, async () => {
      // Three at the limit, then one whose client hangs up while it waits.
      const sent = labels.slice(0, 3).map((label, n) => call('POST', '/mcp/export_png', { window_label: label, file_path: files[n], ...fullBudget }));
      const client = new AbortController();
      const gone = fetchAborted(call, { window_label: labels[3], file_path: files[3], ...fullBudget }, client.signal);
      await new Promise((resolve) => setTimeout(resolve, 1000));
      client.abort();
      const answered = await Promise.all(sent);
      await gone;
      await drawingEnded(call, labels[3], files[4]);
      return answered;
    });
    console.log(`[turns] three exports at the limit with a 4 s limit: idle ${Math.round(idle)} MB, peak ${Math.round(peak)} MB; answers ${answers.map((answer) => answer.status).join(', ')}`);
    answers.forEach((answer, n) => {
      if (answer.status === 200) {
        assert.equal(answer.json.width * answer.json.height, 11585 * 11585);
        assert.ok(existsSync(files[n]), `export ${n} answered 200 without its file`);
      } else {
        assert.equal(answer.status, 408, answer.text);
        assert.equal(answer.text, 'png export timed out');
        assert.equal(existsSync(files[n]), false, `export ${n} answered 408 and wrote its file`);
      }
    });
    assert.equal(existsSync(files[3]), false, 'an export whose client had gone wrote its file');
    assertMemory(idle, peak);
  }, { QUILLFRAME_TEST_PAGE_ANSWER_MS: '4000' }), 'quillframe-turns-'));

// Sends an export and gives up on it when `signal` aborts.
async function fetchAborted(call, body, signal) {
  try {
    await call('POST', '/mcp/export_png', body, signal);
  } catch (error) {
    assert.equal(error.name, 'AbortError');
  }
}

// The Hub's test record: the pixels its pages draw at once and the rasters
// waiting for their turn, as of the last turn asked or ended.
const rasterTurns = (home) => readJson(join(home, '.quillframe', 'test-windows.json'));

test('an export counts the canvas it draws, and a window closed while it waits gives up its place',
  { skip, timeout: 420000 }, withHome((scratch) => withHub(scratch, async (hub) => {
    const { call, child, home } = hub;
    const labels = [];
    const pages = [];
    for (let n = 0; n < 5; n++) {
      const before = new Set(webProcesses(hub));
      labels.push(await openReadyChart(call));
      pages.push(webProcesses(hub).find((pid) => !before.has(pid)));
    }
    // Each of three windows is resized to 5,792 x 5,792 and, before the page
    // has reported it, exported at the default scale: 11,584 x 11,584.
    const { result: answers, idle, peak } = await withPeak(child.pid, async () => Promise.all(labels.slice(0, 3).map(async (label, n) => {
      const resized = call('POST', '/mcp/op', { window_label: label, op: 'set_layout', args: { canvas: { width: 5792, height: 5792 } } });
      await new Promise((resolve) => setTimeout(resolve, 30));
      const exported = await call('POST', '/mcp/export_png', { window_label: label, file_path: join(home, `resized-${n}.png`) });
      assert.equal((await resized).status, 200);
      return exported;
    })));
    console.log(`[turns] three resized exports: idle ${Math.round(idle)} MB, peak ${Math.round(peak)} MB; answers ${answers.map((answer) => answer.status).join(', ')}`);
    for (const answer of answers) {
      // Drawn one at a time: none fails in the rasteriser; a slow machine
      // may take past the limit for the last in line.
      if (answer.status === 408) continue;
      assert.equal(answer.status, 200, answer.text);
      assert.equal(answer.json.width * answer.json.height, 11584 * 11584);
    }
    assertMemory(idle, peak);

    // One window draws at the limit, a second waits behind it and is closed;
    // a small export asked after that is drawn once the first is done. The
    // first window's page is held once it has its turn, so that the second
    // is sure to wait behind it, until the small export has been asked.
    await drawingEnded(call, labels[4], join(home, 'before.png'));
    const drawing = call('POST', '/mcp/export_png', { window_label: labels[0], file_path: join(home, 'drawing.png'), ...fullBudget });
    await waitFor('the first export to take its turn', () => rasterTurns(home)?.rasterPixelsInUse >= 11585 * 11585, 120000);
    process.kill(pages[0], 'SIGSTOP');
    let small;
    let closedWhileWaiting;
    try {
      closedWhileWaiting = call('POST', '/mcp/export_png', { window_label: labels[3], file_path: join(home, 'closed.png'), ...fullBudget });
      await waitFor('the second export to wait for its turn', () => rasterTurns(home)?.rasterTurnsWaiting === 1, 120000);
      const closed = await call('POST', '/mcp/close', { window_label: labels[3] });
      assert.equal(closed.status, 200, closed.text);
      small = call('POST', '/mcp/export_png', { window_label: labels[4], file_path: join(home, 'small.png'), dimensions: { width: 1280, height: 720 }, scale_factor: 1 });
      await waitFor('the small export to reach its page', () => rasterTurns(home)?.windows.find((window) => window.label === labels[4])?.sentRequests === 1, 120000);
    } finally {
      process.kill(pages[0], 'SIGCONT');
    }
    small = await small;
    assert.equal(small.status, 200, `the small export behind a closed window: ${small.status} ${small.text}`);
    assert.equal((await drawing).status, 200);
    assert.equal((await closedWhileWaiting).status, 500);
    assert.equal(existsSync(join(home, 'closed.png')), false);
  }), 'quillframe-turns-'));
