// A stack's total on its own side of a line, through the official MCP SDK
// client, the built `quillframe --mcp` and a real Hub: costs stacked under
// a revenue line just above them ("37.3" of costs under revenue of 40.2 in
// January). Every total stands below the revenue line (turned, left of
// it), none on it, and check_chart reports no figure past a line and no
// total left out. Read back from get_chart_layout and check_chart.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { skip } from './support/hub.mjs';
import { created, toolAnswer, uprightThenTurned, withHubAndClient } from './support/sdk.mjs';

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
const COGS = [22.1, 22.6, 23, 23.5, 24, 24.2, 24.8, 25, 25.3, 25.9, 26.2, 26.8];
const OPEX = [15.2, 15.5, 15.1, 15.9, 16.2, 16.5, 16.1, 16.9, 17.2, 17.0, 17.8, 18.1];
const REVENUE = [40.2, 41.0, 42.5, 44.1, 45.0, 47.2, 46.3, 48.8, 50.1, 51.2, 52.0, 54.3];

test('costs stacked under a revenue line just above them keep every total below the line, upright and on its side', { skip, timeout: 240000 }, () =>
  withHubAndClient('totals-beside-lines-e2e', async (client) => {
    const chartRef = await created(client, {
      type: 'combo', title: 'Revenue stays just ahead of costs', categories: MONTHS,
      series: [{ name: 'Cost of sales', values: COGS }, { name: 'Operating costs', values: OPEX }, { name: 'Revenue', values: REVENUE }],
      setup: { combo: { seriesTypes: [{ name: 'Revenue', type: 'line' }], barLayout: 'stacked', rightAxisSeries: [] } },
      furniture: { dataLabels: true, totals: true },
    });
    await uprightThenTurned(client, chartRef, async (orientation) => {
      const layout = await toolAnswer(client, 'get_chart_layout', { chart_ref: chartRef, include_segments: true, include_labels: true });
      const region = (id) => layout.regions.find((r) => r.id === id);
      const horizontal = orientation !== 'vertical';
      MONTHS.forEach((month, c) => {
        const total = region(`total:${c}`);
        const text = (Math.round((COGS[c] + OPEX[c]) * 10) / 10).toFixed(1);
        assert.ok(total, `${orientation}: ${month}'s total is drawn`);
        assert.equal(total.text, text, `${orientation}: ${month}`);
        const point = region(`point:${c}:2`).box;
        // Below the revenue marker upright (larger y), left of it turned.
        if (horizontal) assert.ok(total.box.x + total.box.w <= point.x, `${orientation}: ${month}'s total "${text}" ends at ${total.box.x + total.box.w}, past the revenue marker at ${point.x}`);
        else assert.ok(total.box.y >= point.y + point.h, `${orientation}: ${month}'s total "${text}" starts at ${total.box.y}, above the revenue marker's bottom at ${point.y + point.h}`);
      });
      const report = await toolAnswer(client, 'check_chart', { chart_ref: chartRef });
      assert.deepEqual(report.issues.filter((i) => i.kind === 'pastLine' || (i.kind === 'hiddenLabel' && i.ids.some((id) => id.startsWith('total:')))), [], `${orientation}: ${JSON.stringify(report.issues)}`);
    });
  }));

// Headcount in three parts under a budget line a few heads above every
// stack: where the gap under the line is too small for November's "180",
// it stands inside its short top part, over the part's own value, rather
// than beside its stack level with December's end, where it read as
// December's.
const PERMANENT = [120, 121, 122, 123, 124, 125, 126, 127, 128, 129, 130, 131];
const FIXED = [30, 31, 30, 29, 30, 31, 30, 29, 30, 31, 30, 30];
const CONTRACTORS = [60, 56, 52, 48, 44, 40, 36, 32, 28, 24, 20, 16];

test('headcount under a budget line keeps every total over its own stack, below the line, and every part its value', { skip, timeout: 240000 }, () =>
  withHubAndClient('headcount-totals-e2e', async (client) => {
    const budget = PERMANENT.map((p, c) => p + FIXED[c] + CONTRACTORS[c] + 8);
    const chartRef = await created(client, {
      type: 'combo', title: 'Headcount stays under budget', categories: MONTHS,
      series: [{ name: 'Permanent', values: PERMANENT }, { name: 'Fixed term', values: FIXED }, { name: 'Contractors', values: CONTRACTORS }, { name: 'Budget', values: budget }],
      setup: { combo: { seriesTypes: [{ name: 'Budget', type: 'line' }], barLayout: 'stacked', rightAxisSeries: [] } },
      furniture: { dataLabels: true, totals: true },
    });
    const layout = await toolAnswer(client, 'get_chart_layout', { chart_ref: chartRef, include_segments: true, include_labels: true });
    const region = (id) => layout.regions.find((r) => r.id === id);
    MONTHS.forEach((month, c) => {
      const total = region(`total:${c}`);
      assert.ok(total, `${month}'s total is drawn`);
      assert.equal(total.text, String(PERMANENT[c] + FIXED[c] + CONTRACTORS[c]), month);
      const point = region(`point:${c}:3`).box;
      assert.ok(total.box.y >= point.y + point.h, `${month}'s total "${total.text}" starts at ${total.box.y}, above the budget marker's bottom at ${point.y + point.h}`);
      // Over its own stack, or past the last one where no neighbour stands.
      const parts = [0, 1, 2].map((s) => region(`seg:${c}:${s}`).box);
      const centre = total.box.x + total.box.w / 2;
      if (c < MONTHS.length - 1) assert.ok(centre > parts[0].x && centre < parts[0].x + parts[0].w, `${month}'s total "${total.text}" ${JSON.stringify(total.box)} stands off its stack ${JSON.stringify(parts[0])}`);
      for (let s = 0; s < 3; s++) assert.ok(region(`label:${c}:${s}`), `${month}: part ${s}'s value is drawn`);
    });
    const report = await toolAnswer(client, 'check_chart', { chart_ref: chartRef });
    assert.deepEqual(report.issues.filter((i) => ['pastLine', 'hiddenLabel', 'collision'].includes(i.kind)), [], JSON.stringify(report.issues));
  }));
