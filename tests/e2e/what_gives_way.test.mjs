// What gives way, through the official MCP SDK client, the built
// `quillframe --mcp` and a real Hub: a headcount chart (stacked columns
// under a same-axis budget line just above them, values and totals on)
// keeps every part's value and every total, clear of the line's markers;
// a reference line on the left axis of a two-axis combo keeps its level.
// Read back from get_chart_layout, check_chart and the exported SVG.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { skip } from './support/hub.mjs';
import { created, toolAnswer, uprightThenTurned, withHubAndClient } from './support/sdk.mjs';

const call = toolAnswer;

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
const PERMANENT = [120, 121, 122, 123, 124, 125, 126, 127, 128, 129, 130, 131];
const FIXED = [30, 31, 30, 29, 30, 31, 30, 29, 30, 31, 30, 30];
const CONTRACTORS = [60, 56, 52, 48, 44, 40, 36, 32, 28, 24, 20, 16];

// Whether a box and a marker's disc share more than an edge.
const overMarker = (b, p) => {
  const [cx, cy, r] = [p.x + p.w / 2, p.y + p.h / 2, p.w / 2];
  return Math.hypot(Math.max(b.x - cx, 0, cx - b.x - b.w), Math.max(b.y - cy, 0, cy - b.y - b.h)) < r - 0.6;
};

test('the headcount chart keeps every part\'s value and every total under its budget line, upright and on its side', { skip, timeout: 240000 }, () =>
  withHubAndClient('headcount-gives-way-e2e', async (client) => {
    const budget = PERMANENT.map((p, c) => p + FIXED[c] + CONTRACTORS[c] + 8);
    const chartRef = await created(client, {
      type: 'combo', title: 'Headcount held under budget as contractors were cut', categories: MONTHS,
      series: [
        { name: 'Permanent', values: PERMANENT },
        { name: 'Fixed-term', values: FIXED },
        { name: 'Contractors', values: CONTRACTORS },
        { name: 'Budget', values: budget },
      ],
      setup: { combo: { seriesTypes: [{ name: 'Budget', type: 'line' }], barLayout: 'stacked', rightAxisSeries: [] } },
      furniture: { dataLabels: true, totals: true },
    });
    await uprightThenTurned(client, chartRef, async (orientation) => {
      const layout = await call(client, 'get_chart_layout', { chart_ref: chartRef, include_segments: true, include_labels: true });
      const region = (id) => layout.regions.find((r) => r.id === id);
      const svg = await call(client, 'export_chart_svg', { chart_ref: chartRef, inline: true });
      const points = layout.regions.filter((r) => /^point:\d+:3$/.test(r.id));
      MONTHS.forEach((month, c) => {
        const values = [PERMANENT[c], FIXED[c], CONTRACTORS[c]];
        const texts = [...values.map((v, s) => [`label:${c}:${s}`, String(v)]), [`total:${c}`, String(values[0] + values[1] + values[2])]];
        for (const [id, text] of texts) {
          const label = region(id);
          assert.ok(label, `${orientation}: ${month}'s ${id} "${text}" is drawn`);
          assert.equal(label.text, text, `${orientation}: ${id}`);
          assert.ok(new RegExp(`<g id="${id}">.*?>${text}</text>`).test(svg), `${orientation}: ${id} "${text}" is in the SVG`);
          for (const p of points) assert.ok(!overMarker(label.box, p.box), `${orientation}: ${id} "${text}" stands over ${p.id}`);
        }
      });
      const report = await call(client, 'check_chart', { chart_ref: chartRef });
      const asked = (id) => /^(total:\d+|label:\d+:[012])$/.test(id);
      assert.deepEqual(report.issues.filter((i) => i.kind === 'collision' || (i.kind === 'hiddenLabel' && i.ids.some(asked))), [], `${orientation}: ${JSON.stringify(report)}`);
    });
  }));

test('a reference line on the left axis of a two-axis combo keeps its level, upright and on its side', { skip, timeout: 240000 }, () =>
  withHubAndClient('left-axis-level-e2e', async (client) => {
    const chartRef = await created(client, {
      type: 'combo', title: 'Conversion held above its floor', categories: MONTHS,
      series: [
        { name: 'Conversion', values: [0.3, 0.29, 0.31, 0.28, 0.27, 0.29, 0.28, 0.3, 0.3, 0.31, 0.29, 0.32] },
        { name: 'Visits', values: [120, 130, 140, 150, 160, 170, 150, 140, 150, 160, 170, 180] },
      ],
      setup: { combo: { seriesTypes: [{ name: 'Conversion', type: 'bar' }, { name: 'Visits', type: 'line' }], barLayout: 'stacked', rightAxisSeries: ['Visits'] } },
      furniture: { dataLabels: true },
      annotations: [{ kind: 'horizontalLine', value: 0.265, rangeAxis: 'primaryRange' }],
    });
    await uprightThenTurned(client, chartRef, async (orientation) => {
      const layout = await call(client, 'get_chart_layout', { chart_ref: chartRef, include_segments: true, include_labels: true });
      const level = layout.regions.find((r) => /^annotation:[^:]+:label$/.test(r.id));
      const report = await call(client, 'check_chart', { chart_ref: chartRef });
      assert.ok(level, `${orientation}: the level's label is drawn (${JSON.stringify(report.issues)})`);
      const svg = await call(client, 'export_chart_svg', { chart_ref: chartRef, inline: true });
      assert.ok(new RegExp(`<g id="${level.id}">.*?>${level.text}</text>`).test(svg), `${orientation}: "${level.text}" is in the SVG`);
      assert.deepEqual(report.issues.filter((i) => i.kind === 'hiddenLabel' && i.ids.includes(level.id)), [], `${orientation}: ${JSON.stringify(report)}`);
    });
  }));
