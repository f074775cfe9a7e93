// What the caller names is drawn, or refused with a reason, end to end: the
// official MCP SDK client drives the built `quillframe --mcp` against a real
// Hub. Gridlines asked for beside data labels, a text box's newlines, a date
// format in spreadsheet spelling, and values no axis can hold, each read
// back from the chart's state and its SVG.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { skip } from './support/hub.mjs';
import { withHubAndClient } from './support/sdk.mjs';

const durationLine = /\nduration_ms: \d+$/;

async function call(client, name, args) {
  const result = await client.callTool({ name, arguments: args }, undefined, { timeout: 120000 });
  const text = result.content[0].text;
  if (result.isError) return { error: text.replace(durationLine, '') };
  return text.startsWith('{') ? JSON.parse(text) : text.replace(durationLine, '');
}

async function svgOf(client, chartRef) {
  const answer = await call(client, 'export_chart_svg', { chart_ref: chartRef, inline: true });
  assert.equal(typeof answer, 'string', JSON.stringify(answer));
  return answer.slice(answer.indexOf('\n---\n') + 5);
}

test('gridlines asked for beside labels, text-box lines and spreadsheet date formats are drawn; values no axis can hold are refused', { skip, timeout: 240000 }, () =>
  withHubAndClient('explicit-settings-e2e', async (client) => {
    const created = await call(client, 'create_chart', {
      type: 'clusteredBar',
      title: 'Orders by month',
      categories: ['2024-09-30', '2024-10-31', '2024-11-30'],
      series: [{ name: 'Orders', values: [12, 15, 14] }],
      axes: [{ target: 'domain', dateFormat: 'mmm-yy' }],
      text_boxes: [{ text: 'Peak in October\nSource: ledger', leftXPercentage: 0.05, topYPercentage: 0.05 }],
    });
    assert.equal(typeof created, 'string', JSON.stringify(created));
    assert.match(created, /\n {2}axes: applied/, created);
    assert.match(created, /\n {2}text_boxes\[0\]: applied/, created);
    const chartRef = /^chart_ref: (\S+)/.exec(created)[1];

    // Labels on every bar replace the value axis: no gridlines, and none reported.
    let svg = await svgOf(client, chartRef);
    assert.ok(!svg.includes('id="grid:'), 'no gridlines by default');
    let state = await call(client, 'get_chart_state', { chart_ref: chartRef });
    assert.equal(state.axes.primaryRange.gridlines, false, JSON.stringify(state.axes.primaryRange));
    assert.equal(state.axes.primaryRange.dataDomain.drawn, false);

    // The spreadsheet format reads as the month and year; the box's two lines are two text elements.
    for (const name of ['Sep-24', 'Oct-24', 'Nov-24']) assert.ok(svg.includes(`>${name}</text>`), name);
    assert.ok(svg.includes('>Peak in October</text>') && svg.includes('>Source: ledger</text>'), 'one element per line');

    // Asked for by name, the gridlines and their axis are drawn beside the labels.
    const asked = await call(client, 'configure_axes', { chart_ref: chartRef, axes: [{ target: 'primaryRange', gridlines: true }] });
    assert.equal(typeof asked, 'string', JSON.stringify(asked));
    assert.match(asked, /\nstatus: applied\n/);
    state = await call(client, 'get_chart_state', { chart_ref: chartRef });
    assert.equal(state.axes.primaryRange.gridlines, true);
    assert.equal(state.axes.primaryRange.dataDomain.drawn, true);
    assert.equal(state.dataLabels.replaceValueAxis, false);
    svg = await svgOf(client, chartRef);
    assert.ok(svg.includes('id="grid:'), 'gridlines drawn');
    assert.ok(svg.includes('id="axis:primaryRange:label:'), 'the value axis drawn');
    assert.ok(svg.includes('>15</text>'), 'the labels stay');

    // A value beside its opposite leaves no finite axis: refused by name, the chart unchanged.
    const refused = await call(client, 'edit_chart', { chart_ref: chartRef, series: [{ name: 'Orders', values: [1e308, -1e308, 5] }] });
    assert.match(refused.error ?? '', /series "Orders", category "2024-09-30", value 1e\+308: the value axis would have no finite bounds or ticks/, JSON.stringify(refused));
    const data = await call(client, 'get_chart_data', { chart_ref: chartRef });
    assert.deepEqual(data.chart_data.data.series[0].values, [12, 15, 14]);
  }));

test('a waterfall whose first series is hidden reports the colours its bars wear as increase and decrease', { skip, timeout: 180000 }, () =>
  withHubAndClient('waterfall-state-e2e', async (client) => {
    const created = await call(client, 'create_chart', {
      type: 'waterfall',
      title: 'EBIT bridge by division',
      categories: ['EBIT 2023', 'Price', 'Volume'],
      series: [{ name: 'Asia', values: [30, 4, -2] }, { name: 'Europe', values: [80, 12, -6] }, { name: 'Americas', values: [40, -5, 9] }],
    });
    assert.equal(typeof created, 'string', JSON.stringify(created));
    const chartRef = /^chart_ref: (\S+)/.exec(created)[1];
    const hidden = await call(client, 'style_series', { chart_ref: chartRef, series: [{ index: 0, visible: false }] });
    assert.equal(typeof hidden, 'string', JSON.stringify(hidden));

    const state = await call(client, 'get_chart_state', { chart_ref: chartRef });
    const { increase, decrease } = state.structure.waterfall.colors;
    assert.deepEqual([increase, decrease], [state.series[1].color, state.series[2].color], JSON.stringify(state.structure.waterfall));
    const svg = await svgOf(client, chartRef);
    const fillOf = (id) => new RegExp(`id="${id}"[^>]*fill="([^"]+)"|fill="([^"]+)"[^>]*id="${id}"`).exec(svg)?.slice(1).find(Boolean)?.toUpperCase();
    assert.equal(fillOf('seg:1:1'), increase.toUpperCase(), 'the first series drawn wears increase');
    assert.equal(fillOf('seg:1:2'), decrease.toUpperCase(), 'the second wears decrease');
    assert.equal(fillOf('seg:1:0'), undefined, 'the hidden series draws nothing');
  }));
