// Reference lines and stretched axes through the official MCP SDK client,
// the built `quillframe --mcp` and a real Hub: a right axis stretched to a
// left axis pinned far below zero draws a bounded number of labels, two
// hundred reference lines over 10,000 bars are drawn and labelled where
// they find room, a reference line over the default dark bars is cased so
// it stays visible, and the average line over ranked horizontal bars
// carries its label. Each is read back from the chart the Hub drew.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { skip } from './support/hub.mjs';
import { created, field, toolAnswer, withHubAndClient } from './support/sdk.mjs';

const call = toolAnswer;

const svgOf = (client, chartRef) => call(client, 'export_chart_svg', { chart_ref: chartRef, inline: true });
const count = (svg, prefix) => svg.split(`id="${prefix}`).length - 1;
const lineOf = (svg, id, kind = 'line') => new RegExp(`<${kind} id="${id}"[^>]*stroke="(#[0-9A-F]{6})"[^>]*stroke-width="([\\d.]+)"`).exec(svg);
const labelsOf = async (client, chartRef) => (await call(client, 'get_chart_layout', { chart_ref: chartRef, include_labels: true })).regions;

test('a right axis stretched to a left axis pinned far below zero draws a bounded number of labels', { skip, timeout: 240000 }, () =>
  withHubAndClient('stretched-axis-e2e', async (client) => {
    const chartRef = await created(client, {
      type: 'combo', title: 'Revenue and margin',
      categories: ['2021', '2022', '2023', '2024'],
      series: [{ name: 'Revenue', values: [10, 20, 30, 40] }, { name: 'Margin', values: [5, 8, 12, 20] }],
      setup: { combo: { seriesTypes: [{ name: 'Margin', type: 'line' }], rightAxisSeries: ['Margin'] } },
    });
    for (const [min, max] of [[-1e6, 1], [-1e7, 1000]]) {
      await call(client, 'configure_axes', { chart_ref: chartRef, target: 'primaryRange', min, max });
      assert.match(await call(client, 'wait_for_chart_ready', { chart_ref: chartRef, timeout_ms: 60000 }), /^status: ready$/m);
      const svg = await svgOf(client, chartRef);
      const right = count(svg, 'axis:secondaryRange:label:');
      assert.ok(right >= 2 && right <= 50, `left axis ${min} to ${max}: ${right} right-axis labels`);
      const lowest = `>−${(-min).toLocaleString('en-US')}<`;
      assert.ok(svg.includes(lowest), `left axis ${min} to ${max}: the left axis reaches its minimum`);
    }
  }));

// An acceptance Hub, so that the page says where each label looked.
test('two hundred reference lines over 10,000 bars are drawn, their labels where they find room', { skip, timeout: 240000 }, () =>
  withHubAndClient('reference-lines-e2e', async (client, hub) => {
    const n = 10_000;
    const made = await call(client, 'create_chart', {
      type: 'clusteredBar', title: 'Daily orders',
      categories: Array.from({ length: n }, (_, c) => `Day ${c + 1}`),
      series: [{ name: 'Orders', values: Array.from({ length: n }, (_, c) => Math.round(60 + 40 * Math.sin(c * 0.37))) }],
    });
    const chartRef = field(made, 'chart_ref');
    assert.match(await call(client, 'wait_for_chart_ready', { chart_ref: chartRef, timeout_ms: 60000 }), /^status: ready$/m);
    // The lines are set with the document in one draw: added one call at a
    // time, each would redraw the 10,000 bars.
    const { chart_data: doc } = await call(client, 'get_chart_data', { chart_ref: chartRef });
    doc.annotations = Array.from({ length: 200 }, (_, k) => ({ id: `r${k}`, kind: 'horizontalLine', value: 20 + k / 2 }));
    assert.match(await call(client, 'set_chart_data', { chart_ref: chartRef, chart_data: doc }), /^ready: true$/m);
    const { annotations } = (await call(client, 'get_chart_data', { chart_ref: chartRef })).chart_data;
    assert.equal(annotations.length, 200);
    const regions = await labelsOf(client, chartRef);
    const lines = regions.filter((r) => r.role === 'annotation' && /^annotation:[^:]+$/.test(r.id));
    const labels = regions.filter((r) => r.role === 'annotationLabel');
    assert.equal(lines.length, 200, 'every line drawn');
    assert.ok(labels.length >= 5 && labels.length < 200, `${labels.length} labels, half a unit apart`);
    // A label that found no room looked at a few places along its line,
    // not at two in each of the 9,999 gaps between the bars.
    const explain = async (args) => {
      const answer = await hub.call('POST', '/mcp/op', { window_label: field(made, 'window_label'), op: 'explain_label_placement', args });
      assert.equal(answer.status, 200, answer.text);
      return answer.json.details;
    };
    let hidden = 0;
    for (let k = 0; k < 200; k += 20) {
      const { placed, generated } = await explain({ label_id: `annotation:r${k}:label` });
      if (placed) continue;
      hidden++;
      assert.ok(generated <= 40, `annotation:r${k}:label looked at ${generated} places`);
    }
    assert.ok(hidden, 'some labels find no room');
  }, { QUILLFRAME_ENV: 'acceptance' }));

test('a reference line over the default dark bars keeps its colour on a casing that stands out from them', { skip, timeout: 240000 }, () =>
  withHubAndClient('reference-casing-e2e', async (client) => {
    const chartRef = await created(client, {
      type: 'clusteredBar', title: 'Sales per store',
      categories: ['North', 'South', 'East', 'West'],
      series: [{ name: 'Sales', values: [120, 98, 134, 151] }],
    });
    // Added in the default colour, then given the caller's own.
    const steps = [[{ action: 'add', kind: 'horizontalLine', value: 110 }, '#404040'], [{ action: 'update', id: 'a1', color: '#1B3A5C', width: 2, dashStyle: 'dotted' }, '#1B3A5C']];
    for (const [args, colour] of steps) {
      await call(client, 'manage_annotations', { chart_ref: chartRef, ...args });
      const svg = await svgOf(client, chartRef);
      const drawn = lineOf(svg, 'annotation:a1');
      const casing = lineOf(svg, 'annotation:a1:casing', 'path');
      assert.ok(drawn && casing, `${colour}: the line and its casing`);
      assert.equal(drawn[1], colour);
      assert.equal(casing[1], '#FFFFFF');
      assert.ok(Number(casing[2]) >= Number(drawn[2]) + 2, `${colour}: the casing shows either side of the line`);
      assert.ok(svg.indexOf(casing[0]) < svg.indexOf(drawn[0]), `${colour}: the casing lies under the line`);
    }
  }));

const STATES = ['California', 'Texas', 'Florida', 'New York', 'Pennsylvania', 'Illinois', 'Ohio', 'Georgia', 'North Carolina', 'Michigan', 'New Jersey', 'Virginia',
  'Washington', 'Arizona', 'Massachusetts', 'Tennessee', 'Indiana', 'Maryland', 'Missouri', 'Wisconsin', 'Colorado', 'Minnesota', 'South Carolina', 'Alabama',
  'Louisiana', 'Kentucky', 'Oregon', 'Oklahoma', 'Connecticut', 'Utah', 'Iowa', 'Nevada', 'Arkansas', 'Mississippi', 'Kansas', 'New Mexico', 'Nebraska', 'Idaho',
  'West Virginia', 'Hawaii', 'New Hampshire', 'Maine', 'Rhode Island', 'Montana', 'Delaware', 'South Dakota', 'North Dakota', 'Alaska', 'Vermont', 'Wyoming'];

test('the average line over 50 ranked horizontal bars carries its label', { skip, timeout: 240000 }, () =>
  withHubAndClient('average-line-e2e', async (client) => {
    const values = STATES.map((_, i) => 420 - i * 7);
    const average = Math.round(values.reduce((a, b) => a + b) / values.length);
    const chartRef = await created(client, {
      type: 'clusteredBar', title: 'California leads on sales per store',
      categories: STATES, series: [{ name: 'Sales per store', values }],
      layout: { orientation: 'horizontal', canvas: { width: 1080, height: 1920 } },
      annotations: [{ kind: 'horizontalLine', value: average }],
    });
    const regions = await labelsOf(client, chartRef);
    const label = regions.find((r) => r.role === 'annotationLabel');
    assert.equal(label?.text, String(average), JSON.stringify(regions.filter((r) => r.role.startsWith('annotation'))));
    const line = regions.find((r) => r.role === 'annotation' && /^annotation:[^:]+$/.test(r.id));
    // Beside the upright line, or above the plot at its top end.
    const clear = label.box.x >= line.box.x || label.box.x + label.box.w <= line.box.x || label.box.y + label.box.h <= line.box.y;
    assert.ok(clear, `the label stands clear of its line: ${JSON.stringify({ label: label.box, line: line.box })}`);
    const report = await call(client, 'check_chart', { chart_ref: chartRef });
    assert.deepEqual(report.issues.filter((i) => i.ids.some((id) => id.startsWith('annotation:'))), [], JSON.stringify(report));
  }));
