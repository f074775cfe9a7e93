// Every answer fits the client that reads it: through the official MCP SDK
// client (which drops the connection at a message past 10 MiB), the read
// reports of the largest charts come within 1 MiB, their lists cut and
// counted; a document at the limits comes whole; and texts shortened for a
// report keep whole characters, so the Hub reads them at once.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { skip } from './support/hub.mjs';
import { withHubAndClient } from './support/sdk.mjs';
import { largeValues } from '../../web/tools/large-docs.mjs';

const LIMIT = 1_048_576;

async function call(client, name, args) {
  const result = await client.callTool({ name, arguments: args }, undefined, { timeout: 240000 });
  const text = result.content.map((item) => item.text ?? '').join('\n');
  assert.equal(result.isError, false, `${name}: ${text.slice(0, 2000)}`);
  return { text, result };
}

// The answer's line as the adapter wrote it, near enough: the result in its
// JSON-RPC envelope.
const lineBytes = (result) => Buffer.byteLength(JSON.stringify({ id: 99, jsonrpc: '2.0', result })) + 1;

async function created(client, args) {
  const { text } = await call(client, 'create_chart', args);
  const ref = /^chart_ref: (.*)$/m.exec(text)?.[1];
  assert.ok(ref, text);
  const ready = await call(client, 'wait_for_chart_ready', { chart_ref: ref, timeout_ms: 45000 });
  assert.match(ready.text, /^status: ready$/m);
  return ref;
}

const series = (n, s) => Array.from({ length: s }, (_, k) => ({ name: `Series ${k + 1}`, values: largeValues(n, k) }));
const days = (n) => Array.from({ length: n }, (_, c) => `Day ${c + 1}`);

test('the largest charts read through the official client within 1 MiB, and the connection stays open', { skip, timeout: 1800000 }, () =>
  withHubAndClient('answer-sizes-e2e', async (client) => {
    // 100,000 bars with their labels: lists cut to fit, and counted.
    const bars = await created(client, { type: 'clusteredBar', title: '10,000 x 10', categories: days(10_000), series: series(10_000, 10) });
    const layout = await call(client, 'get_chart_layout', { chart_ref: bars, include_segments: true, include_labels: true });
    assert.ok(lineBytes(layout.result) <= LIMIT, `get_chart_layout: ${lineBytes(layout.result)} bytes`);
    const report = JSON.parse(layout.text);
    assert.ok(report.regionsLeftOut > 0, 'the regions are cut and counted');
    assert.ok(report.regions.length + report.regionsLeftOut >= 100_000);
    const labels = await call(client, 'check_chart', { chart_ref: bars });
    assert.ok(lineBytes(labels.result) <= LIMIT);
    assert.deepEqual(await client.ping(), {}, 'the connection is open');
    await call(client, 'close_chart', { chart_ref: bars });

    // A document at the limits: 200,000 values, never cut.
    const full = await created(client, { type: 'stackedBar', title: '10,000 x 20', categories: days(10_000), series: series(10_000, 20) });
    const data = JSON.parse((await call(client, 'get_chart_data', { chart_ref: full })).text);
    assert.equal(data.chart_data.data.series.length, 20);
    data.chart_data.data.series.forEach((s, k) => assert.deepEqual(s.values, largeValues(10_000, k), `series ${k + 1} whole`));
    assert.equal(data.chart_data.data.categories.length, 10_000);
    await call(client, 'close_chart', { chart_ref: full });

    // A pie of 1,000 slices: its slices do not overlap one another.
    const pie = await created(client, {
      type: 'pie', title: '1,000 slices', categories: days(1_000), series: [{ name: 'Share', values: Array.from({ length: 1_000 }, (_, c) => 1 + (c % 7)) }],
    });
    const pieLayout = JSON.parse((await call(client, 'get_chart_layout', { chart_ref: pie, include_segments: true })).text);
    assert.equal(pieLayout.regions.filter((r) => r.role === 'slice').length, 1_000);
    assert.deepEqual(pieLayout.overlaps.filter((o) => o.a.startsWith('seg:') && o.b.startsWith('seg:')), []);
    await call(client, 'close_chart', { chart_ref: pie });
  }));

test('check_chart answers at once however emoji fall at its cuts', { skip, timeout: 600000 }, () =>
  withHubAndClient('emoji-cuts-e2e', async (client) => {
    for (const letters of ['', 'a', 'ab', 'abc']) {
      const ref = await created(client, {
        type: 'pie', title: `Emoji after ${letters.length} letters`,
        categories: Array.from({ length: 6 }, (_, c) => `${letters}${c}${'😀'.repeat(130)}`),
        series: [{ name: 'Share', values: [5, 4, 3, 2, 1, 1] }],
        text_boxes: [{ text: `${letters}${'😀'.repeat(150)}`, leftXPercentage: 0.9, topYPercentage: 0.5 }],
      });
      // Well within the Hub's 45 s: a report it could not read would wait them out.
      const { text } = await call(client, 'check_chart', { chart_ref: ref });
      const report = JSON.parse(text);
      assert.equal(report.ok, false, text);
      assert.ok(text.includes('😀') && text.isWellFormed(), text);
      await call(client, 'close_chart', { chart_ref: ref });
    }
  }));
