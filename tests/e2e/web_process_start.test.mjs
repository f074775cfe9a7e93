// A web process that dies while it starts (before it has told WebKit who it
// is) or while its page loads, on the real Hub: killed a few milliseconds to
// a second after it appears, for a new window and for the reload of a lost
// page, while two other windows hold unsaved changes. The Hub goes on, the
// other windows keep their charts, and the window whose process died gets
// its page back with its chart.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { op, openReadyChart, skip, waitFor, withHome, withHub } from './support/hub.mjs';
import { processStat, webProcesses } from './support/processes.mjs';

// A web process's name is set once its process image is WebKit's, which is
// where its start-up begins.
const hubAlive = (hub) => hub.child.exitCode === null && hub.child.signalCode === null;
// A request the Hub dropped as it ended: what matters is how it ended,
// which node learns a moment after the connection's end.
async function answerOrEnd(hub, request) {
  return request.catch(() => waitFor('the Hub to end', () => !hubAlive(hub), 10000).then(() => null, () => null));
}

const hubEnd = (hub) => `the Hub ended (code ${hub.child.exitCode}, signal ${hub.child.signalCode}): `
  + hub.output.stderr.trim().split('\n').slice(-3).join(' | ');

// Waits for a web process not in `known` to appear and kills it `delayMs`
// after it is first seen; answers its pid.
async function killNewWebProcess(hub, known, delayMs) {
  const pid = await waitFor('a new web process', () => {
    if (!hubAlive(hub)) throw new Error(hubEnd(hub));
    return webProcesses(hub).find((one) => !known.has(one)) ?? null;
  }, 60000, 1);
  known.add(pid);
  await new Promise((resolve) => setTimeout(resolve, delayMs));
  try {
    process.kill(pid, 'SIGKILL');
  } catch {
    // It cannot have ended by itself; an error here is the test's to see.
    throw new Error(`the web process ${pid} was gone before it was killed`);
  }
  return pid;
}

// Two windows with unsaved edits, as a user would have them when a third
// window's page dies.
async function twoEditedWindows(call) {
  const windows = [];
  for (const title of ['Unsaved A', 'Unsaved B']) {
    const label = await openReadyChart(call);
    await op(call, label, 'create', { type: 'bar', title, categories: ['x', 'y'], series: [{ name: 'S', values: [1, 2] }] });
    windows.push({ label, title });
  }
  return windows;
}

async function assertKept(call, windows, extraLabel, what) {
  const seen = [];
  for (const { label, title } of windows) {
    const read = await op(call, label, 'get_chart_data');
    assert.equal(read.details.chart_data.texts.title, title, `${label} kept its chart`);
    const state = await call('GET', `/mcp/get?window_label=${label}`);
    assert.equal(state.json?.status, 'unsaved', `${label}: ${state.text}`);
    seen.push(`${label} "${read.details.chart_data.texts.title}" ${state.json.status}`);
  }
  const listed = await call('GET', '/mcp/windows');
  assert.equal(listed.status, 200, listed.text);
  const charts = listed.json.windows.filter((w) => w.kind === 'chart').map((w) => w.window_label).sort();
  assert.deepEqual(charts, [...windows.map((w) => w.label), extraLabel].sort());
  console.log(`[start loss] ${what}: the Hub lives; chart windows ${charts.join(', ')}; ${seen.join('; ')}`);
}

// The Hub runs with its own pauses before a lost page's reload (1 s, 2 s).
for (const delayMs of [5, 100, 1000]) {
  test(`a new window's web process killed ${delayMs} ms after it appears leaves the Hub and every chart`,
    { skip, timeout: 180000 }, withHome((scratch) => withHub(scratch, async (hub) => {
      const { call } = hub;
      const edited = await twoEditedWindows(call);
      const known = new Set(webProcesses(hub));

      const created = await call('POST', '/mcp/create_async', {});
      assert.equal(created.status, 200, created.text);
      const label = created.json.window_label;
      const killed = await killNewWebProcess(hub, known, delayMs);
      // A page that got ready before its kill is ready until the Hub hears
      // of the loss: the wait below must not pass on that.
      await waitFor('the Hub to hear of the lost page', () => {
        if (!hubAlive(hub)) throw new Error(hubEnd(hub));
        return hub.output.stderr.includes(`the page process of ${label} crashed or was killed`);
      });

      const ready = await answerOrEnd(hub, call('GET', `/mcp/wait_ready?window_label=${label}&timeout_ms=90000`));
      assert.ok(hubAlive(hub), hubEnd(hub));
      assert.ok(ready, 'the wait for the window got no answer');
      assert.equal(ready.status, 200, ready.text);
      assert.equal(processStat(killed), null);
      await assertKept(call, edited, label, `a new window's process killed ${delayMs} ms in`);
      // The new window works: it takes a chart and gives it back.
      await op(call, label, 'create', { type: 'line', title: 'After the loss', categories: ['a', 'b'], series: [{ name: 'S', values: [3, 4] }] });
      assert.equal((await op(call, label, 'get_chart_data')).details.chart_data.texts.title, 'After the loss');
    })));
}

test("a lost page's reload whose web process is killed 0.5 s after it appears leaves the Hub and every chart",
  { skip, timeout: 180000 }, withHome((scratch) => withHub(scratch, async (hub) => {
    const { call } = hub;
    const edited = await twoEditedWindows(call);
    const known = new Set(webProcesses(hub));
    const label = await openReadyChart(call);
    await op(call, label, 'create', { type: 'pie', title: 'Reloaded', categories: ['p', 'q'], series: [{ name: 'S', values: [5, 6] }] });
    const first = webProcesses(hub).find((pid) => !known.has(pid));
    assert.ok(first, "the third window's web process");
    known.add(first);

    // Lost once it is ready (as a crash while it draws), then its reload's
    // process is killed as that loads.
    process.kill(first, 'SIGKILL');
    await killNewWebProcess(hub, known, 500);
    // Both losses heard before the wait, as above.
    await waitFor("the Hub to hear of the reload's loss", () => {
      if (!hubAlive(hub)) throw new Error(hubEnd(hub));
      return hub.output.stderr.split(`the page process of ${label} crashed or was killed`).length > 2;
    });

    const ready = await answerOrEnd(hub, call('GET', `/mcp/wait_ready?window_label=${label}&timeout_ms=90000`));
    assert.ok(hubAlive(hub), hubEnd(hub));
    assert.ok(ready, 'the wait for the window got no answer');
    assert.equal(ready.status, 200, ready.text);
    await assertKept(call, edited, label, "a reload's process killed 0.5 s in");
    assert.equal((await op(call, label, 'get_chart_data')).details.chart_data.texts.title, 'Reloaded');
  })));
