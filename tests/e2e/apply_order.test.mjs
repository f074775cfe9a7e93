// Applies answered `applied: true` to chart windows whose pages are slow to
// take them, and applies mixed with operations, on the real Hub and its web
// processes: an apply is kept until its page takes it, however long the page
// takes to come up, and a window's applies and operations take effect in the
// order the Hub received them. A page is held by stopping its web process
// (SIGSTOP) and let go after the requests are in; nothing here is timed, and
// the figures printed are for the reader.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { op, openReadyChart, readJson, skip, waitFor, withHome, withHub } from './support/hub.mjs';
import { webProcesses } from './support/processes.mjs';

const appliedText = '{"applied":true,"ok":true,"status":"unsaved"}';
const pause = (milliseconds) => new Promise((resolve) => setTimeout(resolve, milliseconds));

// How many requests wait for the window's page to be ready, as the Hub's
// window record (the test hooks') counts them.
const waitingRequests = (hub, label) => readJson(join(hub.home, '.quillframe', 'test-windows.json'))
  ?.windows?.find((window) => window.label === label)?.waitingRequests ?? 0;

const chartOf = async (call, label) => (await op(call, label, 'get_chart_data')).details.chart_data;
const hubCopy = async (call, label) => (await call('GET', `/mcp/get?window_label=${label}`)).json.chart_data;

async function apply(call, label, body) {
  const answer = await call('POST', '/mcp/apply', { window_label: label, ...body });
  assert.equal(answer.text, appliedText);
}

async function waitReady(call, label) {
  const ready = await call('GET', `/mcp/wait_ready?window_label=${label}&timeout_ms=120000`);
  assert.equal(ready.status, 200, `${label}: ${ready.text}`);
}

// A ready chart window with a small bar chart, and its web process.
async function chartWindow(hub) {
  const known = new Set(webProcesses(hub));
  const label = await openReadyChart(hub.call);
  const pid = await waitFor("the window's web process", () => webProcesses(hub).find((one) => !known.has(one)) ?? null);
  await op(hub.call, label, 'create', { type: 'bar', title: 'Before', categories: ['a', 'b', 'c'], series: [{ name: 'S', values: [1, 2, 3] }] });
  return { label, pid };
}

const documentOf = (base, title, values) => ({
  ...structuredClone(base),
  texts: { ...base.texts, title },
  data: { categories: ['p', 'q'], series: [{ name: title, values }] },
});

// A window opened with create_async {} whose new page is held for 10 s
// (longer than any page takes to load, and than the page's own script would
// try) is sent a patch at once: it is answered applied, the window is not
// ready meanwhile, and once the page runs the patch is in its chart.
test('a patch sent to a new window whose page is stopped 10 s is shown once the page runs',
  { skip, timeout: 180000 }, withHome((scratch) => withHub(scratch, async (hub) => {
    const { call } = hub;
    const known = new Set(webProcesses(hub));
    const created = await call('POST', '/mcp/create_async', {});
    assert.equal(created.status, 200, created.text);
    const label = created.json.window_label;
    const pid = await waitFor("the new window's web process", () => webProcesses(hub).find((one) => !known.has(one)) ?? null, 60000, 1);
    process.kill(pid, 'SIGSTOP');
    let copyWhileStopped;
    try {
      await apply(call, label, { chart_patch: { texts: { title: 'Patched while stopped' } } });
      const early = await call('GET', `/mcp/wait_ready?window_label=${label}&timeout_ms=1000`);
      assert.equal(early.status, 408, 'ready while the page that has not taken the patch is stopped');
      // The page is held, not waited for: its hold is what this test is about.
      await pause(10000);
      // Asked while the page still holds the patch, the Hub's copy is never
      // the chart before it: it waits for the page, or says it is not ready.
      copyWhileStopped = call('GET', `/mcp/get?window_label=${label}`);
    } finally {
      process.kill(pid, 'SIGCONT');
    }
    const copied = await copyWhileStopped;
    if (copied.status === 200) assert.equal(copied.json.chart_data.texts?.title, 'Patched while stopped');
    else assert.equal(copied.status, 408, copied.text);
    await waitReady(call, label);
    const chart = await chartOf(call, label);
    console.log(`[apply order] a patch to a page stopped 10 s: title "${chart.texts?.title}"`);
    assert.equal(chart.texts.title, 'Patched while stopped');
    assert.equal((await hubCopy(call, label)).texts.title, 'Patched while stopped');
  })));

// Ten windows opened at once with create_async {}, each sent its own
// document as soon as it exists, as a dashboard does: every window shows its
// document once it is ready, round after round.
test('ten windows opened at once and each sent its document all show it',
  { skip, timeout: 600000 }, withHome((scratch) => withHub(scratch, async (hub) => {
    const { call } = hub;
    const base = await chartOf(call, await openReadyChart(call));
    const lost = [];
    for (let round = 0; round < 3; round += 1) {
      const labels = await Promise.all(Array.from({ length: 10 }, async () => {
        const created = await call('POST', '/mcp/create_async', {});
        assert.equal(created.status, 200, created.text);
        return created.json.window_label;
      }));
      const title = (index) => `Round ${round} window ${index}`;
      await Promise.all(labels.map((label, index) => apply(call, label, { chart_data: documentOf(base, title(index), [index, round]) })));
      for (const [index, label] of labels.entries()) {
        await waitReady(call, label);
        const [shown, copy] = [await chartOf(call, label), await hubCopy(call, label)];
        if (shown.texts?.title !== title(index) || copy.texts?.title !== title(index)) {
          lost.push(`${label}: shows "${shown.texts?.title}", GET /mcp/get "${copy.texts?.title}"`);
        }
      }
      for (const label of labels) {
        const closed = await call('POST', '/mcp/close', { window_label: label });
        assert.equal(closed.status, 200, closed.text);
      }
    }
    console.log(`[apply order] 3 rounds of 10 windows: ${lost.length} did not show their document`);
    assert.deepEqual(lost, []);
  })));

// On a running page held while the requests come in: a document, an edit
// the Hub counts as waiting for the page, then a second document, ends as
// the second document (the edit came before it); a document, an edit of the
// subtitle, then a patch of the subtitle, ends with the patch's subtitle.
test('applies and an operation to a running page take effect in the order the Hub received them',
  { skip, timeout: 240000 }, withHome((scratch) => withHub(scratch, async (hub) => {
    const { call } = hub;
    const { label, pid } = await chartWindow(hub);
    const base = await chartOf(call, label);
    const cases = [
      {
        name: 'document, edit, document',
        first: { chart_data: documentOf(base, 'Doc-first', [1, 2]) },
        edit: { title: 'Edit-title' },
        last: { chart_data: documentOf(base, 'Doc-last', [9, 8]) },
        expect: (chart) => {
          assert.equal(chart.texts.title, 'Doc-last');
          assert.deepEqual(chart.data.series.map((series) => series.values), [[9, 8]]);
        },
      },
      {
        name: 'document, edit, patch',
        first: { chart_data: documentOf(base, 'Doc-patched', [3, 4]) },
        edit: { subtitle: 'Edit-subtitle' },
        last: { chart_patch: { texts: { subtitle: 'Patch-subtitle' } } },
        expect: (chart) => {
          assert.equal(chart.texts.title, 'Doc-patched');
          assert.equal(chart.texts.subtitle, 'Patch-subtitle');
        },
      },
    ];
    for (const c of cases) {
      process.kill(pid, 'SIGSTOP');
      let edit;
      try {
        await apply(call, label, c.first);
        edit = call('POST', '/mcp/op', { window_label: label, op: 'edit', args: c.edit });
        await waitFor('the edit among the requests waiting for the page', () => waitingRequests(hub, label) >= 1, 60000);
        await apply(call, label, c.last);
      } finally {
        process.kill(pid, 'SIGCONT');
      }
      const edited = await edit;
      assert.equal(edited.status, 200, edited.text);
      await waitReady(call, label);
      const chart = await chartOf(call, label);
      console.log(`[apply order] ${c.name}: title "${chart.texts.title}", subtitle "${chart.texts.subtitle ?? ''}"`);
      c.expect(chart);
      c.expect(await hubCopy(call, label));
    }
  })));
