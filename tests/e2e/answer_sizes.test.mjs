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

// A tool's answer that may not be given in full, and says so; an error here
// fails the test with the tool's words.
async function tool(client, name, args) {
  const result = await client.callTool({ name, arguments: args }, undefined, { timeout: 240000 });
  return { text: result.content.map((item) => item.text ?? '').join('\n'), failed: result.isError === true, result };
}

test('edits whose echo of the chart is megabytes are answered as applied, and are applied once', { skip, timeout: 900000 }, () =>
  withHubAndClient('edit-echoes-e2e', async (client) => {
    // 100 text boxes of 9,000 characters: every update echoes them all.
    // Shown: a chart of three points whose text is a hundred times what it
    // drew before is answered before its draw, never timed out and applied.
    const boxes = await created(client, { type: 'clusteredBar', title: 'Boxes', categories: ['A', 'B'], series: [{ name: 'S', values: [1, 2] }] });
    const long = (text) => `${text} `.padEnd(9_000, '.');
    const withBoxes = JSON.parse((await call(client, 'get_chart_data', { chart_ref: boxes })).text).chart_data;
    withBoxes.textBoxes = Array.from({ length: 100 }, (_, i) => ({
      id: `tb${i}`, text: long(`box ${i}`), leftXPercentage: 0.1, topYPercentage: (i % 10) / 10, positionRelativeTo: 'drawableChartArea',
      width: 160, backgroundColor: '#E8E8E8', textAlign: 'left', visible: true,
    }));
    const set = await tool(client, 'set_chart_data', { chart_ref: boxes, chart_data: withBoxes });
    assert.equal(set.failed, false, set.text.slice(0, 2000));
    assert.match(set.text, /^ready: false/m, 'answered before its draw');
    const drawn = await call(client, 'wait_for_chart_ready', { chart_ref: boxes, timeout_ms: 45000 });
    assert.match(drawn.text, /^status: ready$/m);
    // Drawn in full boxes of lines cut to their width.
    const shown = JSON.parse((await call(client, 'get_chart_layout', { chart_ref: boxes })).text).regions.filter((r) => r.role === 'textBox');
    assert.equal(shown.length, 100);
    for (const region of shown) assert.equal(region.text.split('\n').length, 40, region.id);
    const updated = await tool(client, 'apply_chart_ops', {
      chart_ref: boxes, ops: Array.from({ length: 40 }, (_, i) => ({ tool: 'manage_text_boxes', args: { action: 'update', id: `tb${i}`, text: long(`updated ${i}`) } })),
    });
    assert.equal(updated.failed, false, updated.text.slice(0, 2000));
    assert.match(updated.text, /^steps: 40\/40 applied$/m);
    const data = JSON.parse((await call(client, 'get_chart_data', { chart_ref: boxes })).text).chart_data;
    assert.deepEqual(data.textBoxes.map((box) => box.text), Array.from({ length: 100 }, (_, i) => long(i < 40 ? `updated ${i}` : `box ${i}`)));
    await call(client, 'close_chart', { chart_ref: boxes });

    // 199 annotations anchored on names JSON escapes six bytes a character:
    // every line of the echo repeats them.
    const lines = await created(client, { type: 'clusteredBar', title: 'Lines', categories: ['A', 'B', 'C'], series: [{ name: 'S', values: [1, 2, 3] }] });
    const doc = JSON.parse((await call(client, 'get_chart_data', { chart_ref: lines })).text).chart_data;
    doc.data.categories = ['\u0001'.repeat(10_000), '\u0002'.repeat(10_000), 'C'];
    doc.data.series[0].name = '\u0003'.repeat(10_000);
    doc.annotations = Array.from({ length: 199 }, (_, i) => ({ id: `a${i}`, kind: 'horizontalLine', value: i, startCategory: 0, endCategory: 1, seriesIndex: 0 }));
    const setLines = await tool(client, 'set_chart_data', { chart_ref: lines, chart_data: doc });
    assert.equal(setLines.failed, false, setLines.text.slice(0, 2000));
    const add = await tool(client, 'manage_annotations', { chart_ref: lines, action: 'add', kind: 'horizontalLine', value: 500, id: 'added' });
    assert.equal(add.failed, false, add.text.slice(0, 2000));
    assert.match(add.text, /^status: applied$/m);
    assert.match(add.text, /^id: added$/m);
    assert.match(add.text, /"annotationsLeftOut":\d+/, 'the echo says what it left out');
    const remove = await tool(client, 'manage_annotations', { chart_ref: lines, action: 'remove', id: 'a3' });
    assert.equal(remove.failed, false, remove.text.slice(0, 2000));
    assert.match(remove.text, /^removed_id: a3$/m);
    const ids = JSON.parse((await call(client, 'get_chart_data', { chart_ref: lines })).text).chart_data.annotations.map((a) => a.id);
    assert.equal(ids.length, 199);
    assert.deepEqual(ids.filter((id) => id === 'added' || id === 'a3'), ['added']);
    assert.deepEqual(await client.ping(), {}, 'the connection is open');
  }));

test('set_chart_data refuses an object that is no chart, naming what is missing, and the chart is unchanged', { skip, timeout: 300000 }, () =>
  withHubAndClient('no-chart-e2e', async (client) => {
    const ref = await created(client, { type: 'line', title: 'Kept', categories: ['A', 'B'], series: [{ name: 'S', values: [1, 2] }] });
    const chart = async () => JSON.parse((await call(client, 'get_chart_data', { chart_ref: ref })).text).chart_data;
    const before = await chart();
    assert.equal(before.texts.title, 'Kept');
    for (const chart_data of [{ hello: 'world' }, {}, { xAxis: { type: 'category' }, series: [{ type: 'bar', data: [1, 2] }] }]) {
      const refused = await tool(client, 'set_chart_data', { chart_ref: ref, chart_data });
      assert.equal(refused.failed, true, refused.text);
      assert.match(refused.text, /chartType is missing/, refused.text);
      assert.match(refused.text, /data is missing/, refused.text);
      assert.deepEqual(await chart(), before, JSON.stringify(chart_data));
    }
  }));
