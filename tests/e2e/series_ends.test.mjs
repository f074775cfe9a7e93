// A series' start and end read off its first and last values, through the
// official MCP SDK client, the built `quillframe --mcp` and a real Hub: a
// 100 % stacked area of 24 months with data labels on labels each layer's
// first and last months with their shares (largest-remainder rounded, as
// a 100 % chart's labels add up), no other label of the layer stands
// nearer the plot's ends, and check_chart reports neither end hidden.
// Upright and turned, read back from get_chart_layout and check_chart.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { skip } from './support/hub.mjs';
import { created, toolAnswer, uprightThenTurned, withHubAndClient } from './support/sdk.mjs';

const MONTHS = Array.from({ length: 24 }, (_, i) => `${['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'][i % 12]} ${23 + Math.floor(i / 12)}`);
const STORES = MONTHS.map((_, i) => Math.round(670 - i * 9.5 + (i % 3) * 4));
const ONLINE = MONTHS.map((_, i) => Math.round(230 + i * 8 + (i % 2) * 5));
const WHOLESALE = MONTHS.map((_, i) => 1000 - STORES[i] - ONLINE[i]);
const LAYERS = [STORES, ONLINE, WHOLESALE];

// Whole percentages of a month that add up to 100: the floors, then a point
// each to the largest remainders.
function shares(c) {
  const total = LAYERS.reduce((a, l) => a + l[c], 0);
  const exact = LAYERS.map((l) => (l[c] / total) * 100);
  const out = exact.map(Math.floor);
  const order = exact.map((x, s) => [x - Math.floor(x), s]).sort((a, b) => b[0] - a[0]);
  for (let k = 0; k < 100 - out.reduce((a, b) => a + b, 0); k++) out[order[k][1]]++;
  return out;
}

test('a 100% area of 24 months labels each layer at its first and last months, upright and on its side', { skip, timeout: 240000 }, () =>
  withHubAndClient('series-ends-e2e', async (client) => {
    const chartRef = await created(client, {
      type: 'stackedArea100', title: 'Online takes share from the stores', categories: MONTHS,
      series: [{ name: 'Stores', values: STORES }, { name: 'Online', values: ONLINE }, { name: 'Wholesale', values: WHOLESALE }],
      furniture: { dataLabels: true },
    });
    await uprightThenTurned(client, chartRef, async (orientation) => {
      const layout = await toolAnswer(client, 'get_chart_layout', { chart_ref: chartRef, include_labels: true });
      const along = (r) => (orientation === 'vertical' ? r.box.x + r.box.w / 2 : r.box.y + r.box.h / 2);
      const [first, last] = [shares(0), shares(23)];
      LAYERS.forEach((_, s) => {
        const start = layout.regions.find((r) => r.id === `label:0:${s}`);
        const end = layout.regions.find((r) => r.id === `label:23:${s}`);
        assert.equal(start?.text, `${first[s]}%`, `${orientation}: layer ${s} starts at ${first[s]}%`);
        assert.equal(end?.text, `${last[s]}%`, `${orientation}: layer ${s} ends at ${last[s]}%`);
        for (const r of layout.regions.filter((x) => new RegExp(`^label:\\d+:${s}$`).test(x.id) && x !== start && x !== end)) {
          assert.ok(along(r) > along(start) && along(r) < along(end), `${orientation}: ${r.id} "${r.text}" stands nearer an end than layer ${s}'s own end values`);
        }
      });
      const report = await toolAnswer(client, 'check_chart', { chart_ref: chartRef });
      const ends = (id) => /^label:(0|23):\d$/.test(id);
      assert.deepEqual(report.issues.filter((i) => i.kind === 'hiddenLabel' && i.ids.some(ends)), [], `${orientation}: ${JSON.stringify(report.issues)}`);
    });
  }));
