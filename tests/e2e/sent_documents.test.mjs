// Whole documents sent to a real Hub's chart, end to end: the official MCP
// SDK client drives `quillframe --mcp`, and POST /mcp/apply is called beside
// it. A member of the wrong type is refused by name and the chart is kept,
// however it arrives; and the documents the Hub hands out carry only the
// fields the last release knew, unless the chart departs from their default.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { skip, waitFor } from './support/hub.mjs';
import { withHubAndClient } from './support/sdk.mjs';
import { fieldPaths, lastReleaseDefaultChart } from '../web/last_release_fields.mjs';

const durationLine = /\nduration_ms: \d+$/;

async function call(client, name, args) {
  const result = await client.callTool({ name, arguments: args }, undefined, { timeout: 120000 });
  const text = result.content[0].text.replace(durationLine, '');
  return { error: result.isError === true, text };
}

async function chartData(client, chartRef) {
  const read = await call(client, 'get_chart_data', { chart_ref: chartRef });
  assert.equal(read.error, false, read.text);
  return JSON.parse(read.text).chart_data;
}

const data = { categories: ['North', 'South'], series: [{ name: 'Sales', values: [3, 5] }] };

// [document sent, the line its refusal must hold]
const wronglyTyped = [
  [{ chartType: 'line', data: null }, '- data must be an object'],
  [{ chartType: 'line', data: [] }, '- data must be an object'],
  [{ chartType: 'line', data: 'x' }, '- data must be an object'],
  [{ chartType: 'line', data, texts: 'hello' }, '- texts must be an object'],
  [{ chartType: 'line', data, legend: null }, '- legend must be an object'],
];

test('a wrongly typed member is refused by set_chart_data and by an apply, and the chart is kept', { skip, timeout: 240000 }, () =>
  withHubAndClient('sent-documents-e2e', async (client, hub) => {
    const created = await call(client, 'create_chart', { type: 'clusteredBar', title: 'Kept', categories: ['A', 'B'], series: [{ name: 'S', values: [1, 2] }] });
    assert.equal(created.error, false, created.text);
    const chartRef = /^chart_ref: (\S+)/m.exec(created.text)[1];
    const before = await chartData(client, chartRef);
    assert.equal(before.texts.title, 'Kept');

    for (const [sent, line] of wronglyTyped) {
      const name = JSON.stringify(sent);
      const refused = await call(client, 'set_chart_data', { chart_ref: chartRef, chart_data: sent });
      assert.equal(refused.error, true, `${name}: ${refused.text}`);
      assert.ok(refused.text.includes('chart_data was refused; the chart is unchanged'), `${name}: ${refused.text}`);
      assert.ok(refused.text.split('\n').includes(line), `${name}: ${refused.text}`);
      assert.deepEqual(await chartData(client, chartRef), before, `${name}: the chart is unchanged`);
    }

    // The page refuses what is pushed to it too, with the same checks; the
    // route answers as it always has, and the Hub hears the chart it kept.
    for (const sent of [{ hello: 'world' }, { chartType: 'line', data: null }, { chartType: 'line', data, texts: 'hello' }]) {
      const name = JSON.stringify(sent);
      const applied = await hub.call('POST', '/mcp/apply', { window_label: chartRef, chart_data: sent });
      assert.equal(applied.status, 200, applied.text);
      assert.equal(applied.text, '{"applied":true,"ok":true,"status":"unsaved"}');
      await waitFor(`${name}: the Hub to hear the chart kept`, async () => {
        const got = await hub.call('GET', `/mcp/get?window_label=${chartRef}`);
        return got.json?.chart_data?.texts?.title === 'Kept';
      }, 30000);
      const ready = await hub.call('GET', `/mcp/wait_ready?window_label=${chartRef}&timeout_ms=30000`);
      assert.equal(ready.status, 200, `${name}: ${ready.text}`);
      assert.deepEqual(await chartData(client, chartRef), before, `${name}: the chart is unchanged`);
    }
    // A valid apply still replaces the chart.
    const valid = await hub.call('POST', '/mcp/apply', { window_label: chartRef, chart_data: { chartType: 'line', data, texts: { title: 'Applied' } } });
    assert.equal(valid.status, 200, valid.text);
    await waitFor('the valid apply to be drawn', async () => (await chartData(client, chartRef)).texts.title === 'Applied', 30000);
  }));

test('a chart at its defaults is handed out with the fields the last release knew; one that departs carries its field', { skip, timeout: 240000 }, () =>
  withHubAndClient('last-release-fields-e2e', async (client, hub) => {
    const opened = await hub.call('POST', '/mcp/create_async', {});
    assert.equal(opened.status, 200, opened.text);
    const label = opened.json.window_label;
    const ready = await call(client, 'wait_for_chart_ready', { chart_ref: label, timeout_ms: 30000 });
    assert.equal(ready.error, false, ready.text);
    const known = fieldPaths(lastReleaseDefaultChart);
    assert.deepEqual(fieldPaths(await chartData(client, label)), known, 'get_chart_data');
    const stored = await hub.call('GET', `/mcp/get?window_label=${label}`);
    assert.deepEqual(fieldPaths(stored.json.chart_data), known, 'GET /mcp/get');

    // The value axis asked for beside the labels: the field is written, and
    // the chart keeps it through a set of the document it was read as.
    const asked = await call(client, 'configure_axes', { chart_ref: label, axes: [{ target: 'primaryRange', gridlines: true }] });
    assert.equal(asked.error, false, asked.text);
    const departed = await chartData(client, label);
    assert.equal(departed.dataLabels.replaceValueAxis, false);
    const reset = await call(client, 'set_chart_data', { chart_ref: label, chart_data: { ...departed, texts: { ...departed.texts, title: 'Again' } } });
    assert.equal(reset.error, false, reset.text);
    const again = await chartData(client, label);
    assert.equal(again.texts.title, 'Again');
    assert.equal(again.dataLabels.replaceValueAxis, false);
  }));
