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

// Ten years of monthly revenue for two units, the first month at one of
// the value axis's ticks: the line's first marker stands at the plot's
// start beside "EUR 1,200 m", its line swinging through every place beside
// it. On a line chart and on a combo with the line over bars, each line
// draws its first and last values (or neither), never among the axis's
// numbers, and check_chart reports neither end hidden.
const DECADE = Array.from({ length: 120 }, (_, i) => `${2015 + Math.floor(i / 12)}-${String((i % 12) + 1).padStart(2, '0')}-01`);
const swing = (level, size, phase) => DECADE.map((_, i) => Math.round(10 * (level + i * 0.5 + size * Math.sin(i * 2.1 + phase) + (size / 2) * Math.sin(i * 0.37 + phase))) / 10);
const INDUSTRIAL = swing(1200, 40, 0);
const CONSUMER = swing(900, 30, 1);
const eur = (v) => `EUR ${Math.round(v).toLocaleString('en-US')} m`;

test('a monthly line starting at a tick of its axis draws its first and last values, on a line chart and over bars, upright and on its side', { skip, timeout: 240000 }, () =>
  withHubAndClient('line-ends-e2e', async (client) => {
    for (const [type, setup] of [['line', undefined], ['combo', { combo: { seriesTypes: [{ name: 'Industrial', type: 'line' }, { name: 'Consumer', type: 'bar' }] } }]]) {
      const chartRef = await created(client, {
        type, title: 'Both units ended the decade at a high', categories: DECADE,
        series: [{ name: 'Industrial', values: INDUSTRIAL }, { name: 'Consumer', values: CONSUMER }],
        furniture: { dataLabels: true },
        axes: [{ target: 'domain', dateFormat: 'MMM YY' }],
        number_formats: [{ target: 'all', prefix: 'EUR ', postfix: ' m', decimals: 0 }],
        ...(setup ? { setup } : {}),
      });
      await uprightThenTurned(client, chartRef, async (orientation) => {
        const where = `${type}, ${orientation}`;
        const layout = await toolAnswer(client, 'get_chart_layout', { chart_ref: chartRef, include_labels: true });
        // The layout reports each axis's texts as one region (its column of
        // numbers, its row of names).
        const axes = layout.regions.filter((r) => r.role === 'axis');
        assert.ok(axes.length >= 2, `${where}: ${JSON.stringify(axes)}`);
        const lines = type === 'line' ? [INDUSTRIAL, CONSUMER] : [INDUSTRIAL];
        lines.forEach((values, s) => {
          const start = layout.regions.find((r) => r.id === `label:0:${s}`);
          const end = layout.regions.find((r) => r.id === `label:119:${s}`);
          assert.equal(start?.text, eur(values[0]), `${where}: series ${s} shows its first value`);
          assert.equal(end?.text, eur(values[119]), `${where}: series ${s} shows its last value`);
          for (const r of [start, end]) {
            const among = axes.find((a) => a.box.x < r.box.x + r.box.w && r.box.x < a.box.x + a.box.w && a.box.y < r.box.y + r.box.h && r.box.y < a.box.y + a.box.h);
            assert.equal(among, undefined, `${where}: "${r.text}" stands among the texts of ${among?.id}`);
          }
        });
        const report = await toolAnswer(client, 'check_chart', { chart_ref: chartRef });
        const ends = (id) => new RegExp(`^label:(0|119):[0-${lines.length - 1}]$`).test(id);
        assert.deepEqual(report.issues.filter((i) => i.ids.some(ends)), [], `${where}: ${JSON.stringify(report.issues)}`);
      });
    }
  }));
