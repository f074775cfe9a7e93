// Applies and operations sent to a chart window while its page's web process
// is lost and loaded again, and applies sent by clients that half-close, on
// the real Hub and its web processes. The reload is held by stopping the
// page's new web process as soon as it appears (SIGSTOP), and let go after
// the requests are in. Nothing here is timed: the figures printed are for the
// reader.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { halfClosedRequest, op, openReadyChart, readJson, skip, waitFor, withHome, withHub } from './support/hub.mjs';
import { webProcesses } from './support/processes.mjs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const appliedText = '{"applied":true,"ok":true,"status":"unsaved"}';

// How many requests wait for the window's page to be ready, as the Hub's
// window record (the test hooks') counts them.
const waitingRequests = (hub, label) => readJson(join(hub.home, '.quillframe', 'test-windows.json'))
  ?.windows?.find((window) => window.label === label)?.waitingRequests ?? 0;

const chartOf = async (call, label) => (await op(call, label, 'get_chart_data')).details.chart_data;
const hubCopy = async (call, label) => (await call('GET', `/mcp/get?window_label=${label}`)).json.chart_data;

// What the chart is made of, without what differs between two windows.
const essence = (chart) => ({ chartType: chart.chartType, texts: chart.texts, data: chart.data });

// Kills the window's web process `pid` and holds the one the Hub loads
// instead, stopped as soon as it appears. Returns that process, to be let go.
async function loseAndHoldReload(hub, label, pid) {
  const known = new Set(webProcesses(hub));
  const lossText = `the page process of ${label} crashed or was killed`;
  const losses = () => hub.output.stderr.split(lossText).length - 1;
  const before = losses();
  process.kill(pid, 'SIGKILL');
  await waitFor('the Hub to hear of the lost page', () => losses() > before);
  const reloaded = await waitFor("the reload's web process", () => webProcesses(hub).find((one) => !known.has(one)) ?? null, 60000, 1);
  process.kill(reloaded, 'SIGSTOP');
  return reloaded;
}

// A chart window with a small bar chart, and its web process.
async function chartWindow(hub) {
  const known = new Set(webProcesses(hub));
  const label = await openReadyChart(hub.call);
  const [pid] = webProcesses(hub).filter((one) => !known.has(one));
  assert.ok(pid, "the window's web process");
  await op(hub.call, label, 'create', { type: 'bar', title: 'Before', categories: ['a', 'b', 'c'], series: [{ name: 'S', values: [1, 2, 3] }] });
  return { label, pid };
}

// A valid document, then applies that a page refuses (malformed documents)
// or takes (patches), sent while the lost page's reload is held: every one
// is answered applied, and the chart afterwards is what a live page makes of
// the same sequence, title, subtitle and data.
for (const count of [16, 40]) {
  test(`a valid document then ${count} applies sent during a reload end as they end on a live page`,
    { skip, timeout: 240000 }, withHome((scratch) => withHub(scratch, async (hub) => {
      const { call } = hub;
      const { label: lost, pid } = await chartWindow(hub);
      const { label: live } = await chartWindow(hub);

      const document = await chartOf(call, lost);
      document.texts.title = 'Kept';
      document.data.categories = ['x', 'y', 'z', 'w'];
      document.data.series = [{ name: 'Kept', values: [4, 3, 2, 1] }];
      const sequence = [{ chart_data: document }];
      for (let i = 1; i <= count; i += 1) {
        sequence.push(i % 2 ? { chart_data: { chartType: 'line', data: null } } : { chart_patch: { texts: { subtitle: `Patch ${i}` } } });
      }

      const reloaded = await loseAndHoldReload(hub, lost, pid);
      for (const body of sequence) {
        const answer = await call('POST', '/mcp/apply', { window_label: lost, ...body });
        assert.equal(answer.text, appliedText);
      }
      process.kill(reloaded, 'SIGCONT');
      for (const body of sequence) {
        const answer = await call('POST', '/mcp/apply', { window_label: live, ...body });
        assert.equal(answer.text, appliedText);
      }

      for (const label of [lost, live]) {
        const ready = await call('GET', `/mcp/wait_ready?window_label=${label}&timeout_ms=90000`);
        assert.equal(ready.status, 200, ready.text);
      }
      const [afterLoss, onLivePage] = [await chartOf(call, lost), await chartOf(call, live)];
      console.log(`[apply turns] ${count} applies after a document during a reload: title "${afterLoss.texts.title}", `
        + `subtitle "${afterLoss.texts.subtitle}"; on a live page "${onLivePage.texts.title}", "${onLivePage.texts.subtitle}"`);
      assert.deepEqual(essence(afterLoss), essence(onLivePage));
      assert.equal(afterLoss.texts.title, 'Kept');
      assert.equal(afterLoss.texts.subtitle, `Patch ${count}`);
      assert.deepEqual(essence(await hubCopy(call, lost)), essence(afterLoss), "the Hub's copy is the page's chart");
    })));
}

// An operation received before a document, both while the reload is held,
// reaches the page loaded again before it: the document, applied last, is
// the chart, title included.
test('an operation then a document sent during a reload are applied in that order',
  { skip, timeout: 180000 }, withHome((scratch) => withHub(scratch, async (hub) => {
    const { call } = hub;
    const { label, pid } = await chartWindow(hub);
    const document = await chartOf(call, label);
    document.texts.title = 'Document';
    document.data.categories = ['p', 'q'];
    document.data.series = [{ name: 'Later', values: [7, 8] }];

    const reloaded = await loseAndHoldReload(hub, label, pid);
    const edit = call('POST', '/mcp/op', { window_label: label, op: 'edit', args: { title: 'I-edit' } });
    // The operation has its place in the window's order before the document
    // is sent: the Hub counts it among the requests waiting for the page.
    await waitFor("the operation's place among the requests waiting for the page",
      () => waitingRequests(hub, label) >= 1, 60000);
    const applied = await call('POST', '/mcp/apply', { window_label: label, chart_data: document });
    assert.equal(applied.text, appliedText);
    process.kill(reloaded, 'SIGCONT');

    const edited = await edit;
    assert.equal(edited.status, 200, edited.text);
    const ready = await call('GET', `/mcp/wait_ready?window_label=${label}&timeout_ms=90000`);
    assert.equal(ready.status, 200, ready.text);
    const chart = await chartOf(call, label);
    console.log(`[apply turns] an operation then a document during a reload: title "${chart.texts.title}" on ${JSON.stringify(chart.data.categories)}`);
    assert.equal(chart.texts.title, 'Document');
    assert.deepEqual(chart.data.categories, ['p', 'q']);
  })));

// GET /mcp/get polled from the moment a document is applied during a held
// reload until the page loaded again is ready and answers a read: it never
// shows the chart from before the document, not even while the page boots
// and reports the chart it was loaded with.
test('GET /mcp/get polled through a reload never goes back past an apply not yet answered',
  { skip, timeout: 180000 }, withHome((scratch) => withHub(scratch, async (hub) => {
    const { call } = hub;
    const { label, pid } = await chartWindow(hub);
    const document = await chartOf(call, label);
    document.texts.title = 'Applied';

    const reloaded = await loseAndHoldReload(hub, label, pid);
    const applied = await call('POST', '/mcp/apply', { window_label: label, chart_data: document });
    assert.equal(applied.text, appliedText);
    const seen = new Map();
    let polling = true;
    const poll = (async () => {
      while (polling) {
        const title = (await hubCopy(call, label))?.texts?.title;
        seen.set(title, (seen.get(title) ?? 0) + 1);
        await sleep(10);
      }
    })();
    process.kill(reloaded, 'SIGCONT');
    const ready = await call('GET', `/mcp/wait_ready?window_label=${label}&timeout_ms=90000`);
    assert.equal(ready.status, 200, ready.text);
    const chart = await chartOf(call, label);
    polling = false;
    await poll;
    console.log(`[apply turns] GET /mcp/get through a reload: ${JSON.stringify(Object.fromEntries(seen))}`);
    assert.equal(chart.texts.title, 'Applied');
    assert.deepEqual([...seen.keys()], ['Applied']);
  })));

// Ten applies, each sent by a client that half-closes its connection after
// its request (`nc -N`): each is answered and applied whole, the Hub's copy
// and the page agree, and the window is ready for the next operation.
test('applies sent by clients that half-close are answered and applied whole',
  { skip, timeout: 180000 }, withHome((scratch) => withHub(scratch, async (hub) => {
    const { call } = hub;
    const label = await openReadyChart(call);
    const base = await chartOf(call, label);
    const halfClosed = (body) => halfClosedRequest(hub, 'POST', '/mcp/apply', body);
    const answers = [];
    for (let i = 0; i < 10; i += 1) {
      const document = structuredClone(base);
      document.texts.title = `Half-closed ${i}`;
      answers.push(await halfClosed({ window_label: label, chart_data: document }));
    }
    const bodies = answers.map((answer) => answer.slice(answer.indexOf('\r\n\r\n') + 4));
    assert.deepEqual(bodies, Array(10).fill(appliedText));

    const ready = await call('GET', `/mcp/wait_ready?window_label=${label}&timeout_ms=30000`);
    assert.equal(ready.status, 200, ready.text);
    const started = Date.now();
    const chart = await chartOf(call, label);
    console.log(`[apply turns] 10 half-closed applies: ${bodies.filter((body) => body === appliedText).length} answered; `
      + `the next operation answered in ${Date.now() - started} ms`);
    assert.equal(chart.texts.title, 'Half-closed 9');
    assert.equal((await hubCopy(call, label)).texts.title, 'Half-closed 9');
  })));
