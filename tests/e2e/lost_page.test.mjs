// A chart page whose web process dies under the Hub (the kernel's OOM killer
// takes the largest process, a web process drawing a full-size export), on
// the real Hub and its web processes. The process is killed with SIGKILL
// while it draws: what waited on it ends at once (its export fails with the
// text of a lost page, the pixels it held go to the other windows), and its
// window comes back with the chart it had, unsaved change, file and unsaved
// flag included. Nothing here is timed: the Hub's wait for a page's answer
// is shortened so that a wait that is not ended shows as its 408.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { op, openReadyChart, skip, waitFor, withHome, withHub } from './support/hub.mjs';
import { processStat, webProcesses } from './support/processes.mjs';

function residentMegabytes(pid) {
  try {
    return Number(/^VmRSS:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) / 1024;
  } catch {
    return 0;
  }
}

// What the page itself shows as its title: the file's name, after "• "
// while the chart has unsaved changes. Read through the developer route.
let reads = 0;
async function pageTitle(call, label) {
  const read = ++reads;
  const script = `window.__quillframeIpc.invoke('report_eval_result', { value: { read: ${read}, title: document.getElementById('qf-title').textContent } });`;
  const evaluated = await call('POST', '/mcp/eval', { window_label: label, script });
  assert.equal(evaluated.status, 200, evaluated.text);
  let title = null;
  await waitFor('the page to report its title', async () => {
    const result = (await call('GET', '/mcp/eval_result')).json.result;
    if (result?.read !== read) return false;
    title = result.title;
    return true;
  });
  return title;
}

// 11,585 x 11,585: just under the limit of 134,217,728 pixels, the whole budget.
const fullBudget = { dimensions: { width: 11585, height: 11585 }, scale_factor: 1 };

test('a web process killed mid-export gives its pixels back at once and its window comes back with its unsaved chart',
  { skip, timeout: 300000 }, withHome((scratch) => withHub(scratch, async (hub) => {
    const { call, home } = hub;
    const before = new Set(webProcesses(hub));
    const a = await openReadyChart(call);
    const gained = webProcesses(hub).filter((pid) => !before.has(pid));
    assert.equal(gained.length, 1, 'the window brought one web process');
    const killed = gained[0];
    const b = await openReadyChart(call);

    // A's chart has a file and an unsaved change, and bars enough that
    // drawing them at the whole budget takes seconds (images that large are
    // drawn in bands, a few hundred MB at a time, so the process is caught
    // drawing by its growth, then killed while it goes on).
    const categories = Array.from({ length: 400 }, (_, i) => `C${i}`);
    const series = [1, 2, 3, 4].map((s) => ({ name: `S${s}`, values: categories.map((_, c) => s + (c % 7)) }));
    await op(call, a, 'create', { type: 'bar', title: 'Saved', categories, series });
    const file = join(home, 'kept.png');
    const saved = await call('POST', '/mcp/save', { window_label: a, file_path: file });
    assert.equal(saved.status, 200, saved.text);
    await op(call, a, 'edit', { title: 'Changed after the save' });
    assert.equal(await pageTitle(call, a), '• kept.png');

    // A draws an export at the whole budget; B's small export waits for it.
    const idle = residentMegabytes(killed);
    const aFile = join(home, 'a-full.png');
    const aExport = call('POST', '/mcp/export_png', { window_label: a, file_path: aFile, ...fullBudget });
    await waitFor("A's web process to draw the full-size image", () => residentMegabytes(killed) > idle + 100, 120000, 50);
    const bFile = join(home, 'b-small.png');
    const bExport = call('POST', '/mcp/export_png', { window_label: b, file_path: bFile, dimensions: { width: 1280, height: 720 }, scale_factor: 1 });
    await new Promise((resolve) => setTimeout(resolve, 1000));

    const killedAt = Date.now();
    process.kill(killed, 'SIGKILL');
    const [aAnswer, bAnswer] = await Promise.all([
      aExport.then((answer) => ({ ...answer, after: Date.now() - killedAt })),
      bExport.then((answer) => ({ ...answer, after: Date.now() - killedAt })),
    ]);
    console.log(`[lost page] after the kill: A's export ${aAnswer.status} in ${aAnswer.after} ms, B's ${bAnswer.status} in ${bAnswer.after} ms`);
    assert.equal(bAnswer.status, 200, `B's export behind the killed page: ${bAnswer.status} ${bAnswer.text}`);
    assert.ok(existsSync(bFile));
    assert.deepEqual([aAnswer.status, aAnswer.text], [500, 'png export failed']);
    assert.equal(existsSync(aFile), false, 'the killed page wrote its export');

    // A comes back in a new web process with the chart as it was.
    const ready = await call('GET', `/mcp/wait_ready?window_label=${a}&timeout_ms=60000`);
    assert.equal(ready.status, 200, ready.text);
    assert.equal(processStat(killed), null);
    assert.equal(webProcesses(hub).filter((pid) => !before.has(pid)).length, 2, 'A and B have a web process each');
    const read = await op(call, a, 'get_chart_data');
    assert.equal(read.details.chart_data.texts.title, 'Changed after the save');
    assert.deepEqual(read.details.chart_data.data.categories, categories);
    assert.deepEqual(read.details.chart_data.data.series.map((one) => one.values), series.map((one) => one.values));
    assert.equal(await pageTitle(call, a), '• kept.png', 'the page knows its file and its unsaved change');
    const listed = await call('GET', '/mcp/windows');
    assert.deepEqual(listed.json.windows.filter((w) => w.kind === 'chart').map((w) => w.window_label).sort(), [a, b].sort());

    // And it draws again as before.
    const again = await call('POST', '/mcp/export_png', { window_label: a, file_path: join(home, 'a-small.png'), scale_factor: 1 });
    assert.equal(again.status, 200, again.text);
  }, { QUILLFRAME_TEST_PAGE_ANSWER_MS: '30000', QUILLFRAME_DEV_TOOLS: '1' })));

// A page whose process dies each time it is loaded again (here killed once
// it has started and before its large chart is drawn, as a chart too large
// for the process would have it) is loaded a few times in a row, then no
// more: requests to its window end at once with the answers of a lost page
// instead of waiting out their limits, and the window stays with its chart.
test('a page lost each time it is loaded again is given up, and requests to its window end at once',
  { skip, timeout: 300000 }, withHome((scratch) => withHub(scratch, async (hub) => {
    const { call } = hub;
    const before = new Set(webProcesses(hub));
    const label = await openReadyChart(call);
    // 200,000 values: the page takes a while to draw them each time it boots.
    const read = await call('POST', '/mcp/op', { window_label: label, op: 'get_chart_data' });
    const document = read.json.details.chart_data;
    document.chartType = 'line';
    document.texts.title = 'Kept in the Hub';
    document.data.categories = Array.from({ length: 10_000 }, (_, i) => `C${i}`);
    document.data.series = Array.from({ length: 20 }, (_, s) => ({
      name: `S${s}`, values: Array.from({ length: 10_000 }, (_, i) => (s + 1) * 100 + (i % 50)),
    }));
    const applied = await call('POST', '/mcp/apply', { window_label: label, chart_data: document });
    assert.equal(applied.status, 200, applied.text);
    const ready = await call('GET', `/mcp/wait_ready?window_label=${label}&timeout_ms=120000`);
    assert.equal(ready.status, 200, ready.text);

    const givenUp = () => hub.output.stderr.includes(`the page of ${label} ended each time it was loaded again`);
    const killed = new Set();
    for (let loss = 0; loss < 20 && !givenUp(); loss++) {
      let current = null;
      // One that has loaded the page's code is what a chart kills (a kill
      // as a process starts is web_process_start.test.mjs's).
      await waitFor("the window's web process, or the Hub giving its page up", () => {
        current = webProcesses(hub).find((pid) => !before.has(pid) && !killed.has(pid) && residentMegabytes(pid) > 60) ?? null;
        return current !== null || givenUp();
      }, 60000, 20);
      if (current === null) break;
      killed.add(current);
      process.kill(current, 'SIGKILL');
    }
    assert.ok(givenUp(), 'the Hub never gave the page up');
    console.log(`[lost page] given up after ${killed.size} losses`);

    // Answered as a lost page's requests are, not with the 408 of a wait
    // for a page that does not come.
    const opAnswer = await call('POST', '/mcp/op', { window_label: label, op: 'get_chart_data' });
    assert.deepEqual([opAnswer.status, opAnswer.text], [500, 'chart op channel closed']);
    const exportAnswer = await call('POST', '/mcp/export_png', { window_label: label, scale_factor: 1 });
    assert.deepEqual([exportAnswer.status, exportAnswer.text], [500, 'png export failed']);
    const listed = await call('GET', '/mcp/windows');
    assert.ok(listed.json.windows.some((w) => w.window_label === label), 'the window went away');
  })));

// A request of several operations whose change something above it made the
// document's own (here a whole document applied) before its page answered,
// and whose page is then lost, is answered as done for the steps the page
// ran, in the answer's own shape, with their details lost with the page:
// never as a failure, which would have its caller apply them twice. The
// page makes a request's steps on its document in turn and reports the
// result once, with the number of steps it holds; it is stopped for good
// (a script that never returns) as soon as it has reported them, before it
// answers.
test('a batch kept by a document applied above it and lost with its page is answered done for the steps it ran',
  { skip, timeout: 120000 }, withHome((scratch) => withHub(scratch, async (hub) => {
    const { call } = hub;
    const before = new Set(webProcesses(hub));
    const label = await openReadyChart(call);
    const [killed] = webProcesses(hub).filter((pid) => !before.has(pid));
    assert.ok(killed, "the window's web process");
    await op(call, label, 'edit', { title: 'Batch' });

    // Every change the page makes writes its title; the first one from here
    // on stops the page once the change has been reported.
    const armed = ++reads;
    const script = "new MutationObserver(() => { for (;;) {} }).observe(document.getElementById('qf-title'), "
      + "{ childList: true, characterData: true, subtree: true }); "
      + `window.__quillframeIpc.invoke('report_eval_result', { value: { read: ${armed} } });`;
    const evaluated = await call('POST', '/mcp/eval', { window_label: label, script });
    assert.equal(evaluated.status, 200, evaluated.text);
    await waitFor('the page to be armed', async () => (await call('GET', '/mcp/eval_result')).json.result?.read === armed);

    const texts = (chart) => (chart?.textBoxes ?? []).map((box) => box.text);
    const batch = call('POST', '/mcp/ops', { window_label: label, ops: [
      { op: 'manage_text_boxes', args: { action: 'add', text: 'first' } },
      { op: 'manage_text_boxes', args: { action: 'add', text: 'second' } },
    ] });
    let held = null;
    await waitFor('the first change to reach the Hub', async () => {
      held = (await call('GET', `/mcp/get?window_label=${label}`)).json.chart_data;
      return texts(held).length > 0;
    });
    assert.deepEqual(texts(held), ['first', 'second']);
    const applied = await call('POST', '/mcp/apply', { window_label: label, chart_data: held });
    assert.equal(applied.status, 200, applied.text);
    process.kill(killed, 'SIGKILL');

    const answer = await batch;
    assert.equal(answer.status, 200, answer.text);
    assert.equal(answer.json.ok, true, answer.text);
    assert.deepEqual(answer.json.details, { steps: [{ ok: true, error: null, details: null }, { ok: true, error: null, details: null }] });

    // The page comes back with the steps it ran, once each.
    const ready = await call('GET', `/mcp/wait_ready?window_label=${label}&timeout_ms=60000`);
    assert.equal(ready.status, 200, ready.text);
    const read = await op(call, label, 'get_chart_data');
    assert.deepEqual(texts(read.details.chart_data), ['first', 'second']);
    assert.equal(read.details.chart_data.texts.title, 'Batch');
  }, { QUILLFRAME_TEST_PAGE_ANSWER_MS: '30000', QUILLFRAME_DEV_TOOLS: '1' })));

// Stops the page for good (a script that never returns) at the first change
// it makes from here on, once that change has been reported: every change
// writes the window's title.
async function stopAtNextChange(call, label) {
  const armed = ++reads;
  const script = "new MutationObserver(() => { for (;;) {} }).observe(document.getElementById('qf-title'), "
    + "{ childList: true, characterData: true, subtree: true }); "
    + `window.__quillframeIpc.invoke('report_eval_result', { value: { read: ${armed} } });`;
  const evaluated = await call('POST', '/mcp/eval', { window_label: label, script });
  assert.equal(evaluated.status, 200, evaluated.text);
  await waitFor('the page to be armed', async () => (await call('GET', '/mcp/eval_result')).json.result?.read === armed);
}

const hubTitle = async (call, label) => (await call('GET', `/mcp/get?window_label=${label}`)).json?.chart_data?.texts?.title;

// A document the page refuses, applied while the page is stopped in the
// middle of an operation and then lost with it, is the Hub's copy as sent
// (as the route has it) but never the chart: the page comes back with the
// chart as it was before the operation it had not answered, is offered the
// document and refuses it, and the operation is answered as failed, which
// is true. A whole document the page takes is this file's batch test above.
for (const sent of [{ hello: 'world' }, { chartType: 'line', data: null }]) {
  test(`a document the page refuses (${JSON.stringify(sent)}), applied to a stopped page that is then lost, leaves the chart as it was`,
    { skip, timeout: 180000 }, withHome((scratch) => withHub(scratch, async (hub) => {
      const { call } = hub;
      const before = new Set(webProcesses(hub));
      const label = await openReadyChart(call);
      const [killed] = webProcesses(hub).filter((pid) => !before.has(pid));
      assert.ok(killed, "the window's web process");
      const categories = ['North', 'South', 'East'];
      await op(call, label, 'create', { type: 'bar', title: 'Before', categories, series: [{ name: 'S', values: [1, 2, 3] }] });

      await stopAtNextChange(call, label);
      const edit = call('POST', '/mcp/op', { window_label: label, op: 'edit', args: { title: 'Edited' } });
      await waitFor("the edit's change to reach the Hub", async () => (await hubTitle(call, label)) === 'Edited');
      const applied = await call('POST', '/mcp/apply', { window_label: label, chart_data: sent });
      assert.equal(applied.text, '{"applied":true,"ok":true,"status":"unsaved"}');
      assert.deepEqual((await call('GET', `/mcp/get?window_label=${label}`)).json.chart_data, sent);
      process.kill(killed, 'SIGKILL');

      const answer = await edit;
      const ready = await call('GET', `/mcp/wait_ready?window_label=${label}&timeout_ms=90000`);
      assert.equal(ready.status, 200, ready.text);
      const read = await op(call, label, 'get_chart_data');
      assert.equal(read.details.chart_data.texts.title, 'Before');
      assert.deepEqual(read.details.chart_data.data.categories, categories);
      await waitFor("the Hub's copy to be the page's chart", async () => (await hubTitle(call, label)) === 'Before', 30000);
      assert.equal(await pageTitle(call, label), '• Untitled', 'the chart is still unsaved');
      // Its change went with the page, and the document above it was refused.
      assert.deepEqual([answer.status, answer.text], [500, 'chart op channel closed']);
    }, { QUILLFRAME_TEST_PAGE_ANSWER_MS: '60000', QUILLFRAME_DEV_TOOLS: '1' })));
}

// A document applied while a lost page waits for its reload reaches the
// page loaded again however long that page takes to come back: here its web
// process is stopped as soon as it appears and held past the 8 s in which
// the apply's own delivery tries, then let go. The route answers at once
// and shows the document; the chart is that document once the page is back.
test('a document applied during the pause before a lost page is loaded again is in the chart once a slow page is back',
  { skip, timeout: 180000 }, withHome((scratch) => withHub(scratch, async (hub) => {
    const { call } = hub;
    const known = new Set(webProcesses(hub));
    const label = await openReadyChart(call);
    const [first] = webProcesses(hub).filter((pid) => !known.has(pid));
    assert.ok(first, "the window's web process");
    known.add(first);
    await op(call, label, 'create', { type: 'bar', title: 'Before', categories: ['a', 'b'], series: [{ name: 'S', values: [1, 2] }] });
    const document = (await op(call, label, 'get_chart_data')).details.chart_data;
    document.texts.title = 'Applied during the pause';

    process.kill(first, 'SIGKILL');
    await waitFor('the Hub to hear of the lost page', () => hub.output.stderr.includes(`the page process of ${label} crashed or was killed`));
    const applied = await call('POST', '/mcp/apply', { window_label: label, chart_data: document });
    assert.equal(applied.text, '{"applied":true,"ok":true,"status":"unsaved"}');
    const appliedAt = Date.now();
    assert.equal(await hubTitle(call, label), 'Applied during the pause');

    const reloaded = await waitFor("the reload's web process", () => webProcesses(hub).find((pid) => !known.has(pid)) ?? null, 60000, 1);
    process.kill(reloaded, 'SIGSTOP');
    // The fault this shows is one of time: an apply's delivery stops trying
    // 8 s after the apply, so the page is held until those 8 s are over.
    await waitFor("the apply's 8 s of delivery to pass", () => Date.now() - appliedAt > 9000, 20000, 100);
    process.kill(reloaded, 'SIGCONT');

    const ready = await call('GET', `/mcp/wait_ready?window_label=${label}&timeout_ms=90000`);
    assert.equal(ready.status, 200, ready.text);
    const read = await op(call, label, 'get_chart_data');
    assert.equal(read.details.chart_data.texts.title, 'Applied during the pause');
    assert.equal(await hubTitle(call, label), 'Applied during the pause');
  })));
