// A CAGR bracket through the official MCP SDK client, the built
// `quillframe --mcp` and a real Hub: over stacks with no series named it
// prints the totals' growth, and named, that series' own; the figure is
// read back from the chart the Hub drew.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { skip } from './support/hub.mjs';
import { toolAnswer, withHubAndClient } from './support/sdk.mjs';

const call = toolAnswer;

const field = (text, key) => text.split('\n').find((line) => line.startsWith(`${key}: `))?.slice(key.length + 2);

// ARR by segment: the totals run 31.7 to 43.7 over five quarters, 6.6 % a
// quarter; the bottom series 18.2 to 27.4, 8.5 % a quarter.
const arr = {
  type: 'stackedBar',
  title: 'ARR grew 6.6% a quarter',
  categories: ['Q1 24', 'Q2 24', 'Q3 24', 'Q4 24', 'Q1 25', 'Q2 25'],
  series: [
    { name: 'Enterprise', values: [18.2, 19.6, 21.1, 22.9, 25.0, 27.4] },
    { name: 'Mid-market', values: [9.1, 9.8, 10.4, 11.0, 11.9, 12.3] },
    { name: 'SMB', values: [4.4, 4.3, 4.2, 4.1, 4.0, 4.0] },
  ],
  annotations: [{ kind: 'cagr', startCategory: 'Q1 24', endCategory: 'Q2 25' }],
};

test('a CAGR bracket over stacks prints the totals\' growth, and a named series\' own', { skip, timeout: 240000 }, () =>
  withHubAndClient('annotation-figures-e2e', async (client) => {
    const created = await call(client, 'create_chart', arr);
    const chartRef = field(created, 'chart_ref');
    assert.ok(chartRef, created);
    assert.match(await call(client, 'wait_for_chart_ready', { chart_ref: chartRef, timeout_ms: 45000 }), /^status: ready$/m);
    const drawn = async () => {
      const layout = await call(client, 'get_chart_layout', { chart_ref: chartRef, include_labels: true });
      return layout.regions.find((r) => r.id === 'annotation:a1:label')?.text;
    };
    const expected = (from, to) => `${(((to / from) ** (1 / 5) - 1) * 100).toFixed(1)}%`;
    assert.equal(await drawn(), `CAGR +${expected(31.7, 43.7)}`);
    assert.equal(expected(31.7, 43.7), '6.6%');
    // No series is written into the bracket: it keeps measuring the totals.
    const { chart_data: doc } = await call(client, 'get_chart_data', { chart_ref: chartRef });
    assert.deepEqual(doc.annotations, [{ id: 'a1', kind: 'cagr', startCategory: 0, endCategory: 5 }]);

    await call(client, 'manage_annotations', { chart_ref: chartRef, action: 'update', id: 'a1', seriesName: 'Enterprise' });
    assert.equal(await drawn(), `Enterprise CAGR +${expected(18.2, 27.4)}`);
    assert.equal(expected(18.2, 27.4), '8.5%');
    const report = await call(client, 'check_chart', { chart_ref: chartRef });
    assert.deepEqual(report.issues.filter((i) => i.ids.some((id) => id.startsWith('annotation:'))), [], JSON.stringify(report));
  }));

// The figure a difference prints, worked out here from the values: a share
// of where it starts; across a change of sign the change itself; of shares
// in points.
const percent = (x, decimals) => `${x < 0 ? '−' : '+'}${Math.abs(x * 100).toFixed(decimals)}%`;
const points = (x) => `${x < 0 ? '−' : '+'}${Math.abs(x * 100).toFixed(1)} pp`;
const sum = (values) => values.reduce((t, v) => t + v, 0);

// Sales by channel: Online's share and the market's total both grew.
const channels = [
  { name: 'Stores', values: [31.2, 32.0, 30.5, 28.9, 27.0, 25.3] },
  { name: 'Online', values: [9.8, 11.0, 12.9, 14.6, 16.8, 18.9] },
  { name: 'Partners', values: [3.1, 3.5, 4.2, 4.8, 5.6, 6.4] },
];
const columnTotal = (c) => sum(channels.map((s) => s.values[c]));
const onlineShare = (c) => channels[1].values[c] / columnTotal(c);
// [chart, its one-call create, the figure each bracket label prints, worked out from the values]
const charts = [
  ['a 100 % stack', {
    type: 'stackedBar100', title: 'Online won 15 points of share', categories: ['2019', '2020', '2021', '2022', '2023', '2024'], series: channels,
    furniture: { totals: true },
    annotations: [
      { kind: 'differenceArrow', seriesName: 'Online', startCategory: '2019', endCategory: '2024' },
      { kind: 'differenceArrow', startCategory: '2019', endCategory: '2024' },
      { kind: 'cagr', seriesName: 'Online', startCategory: '2019', endCategory: '2024' },
    ],
  }, {
    a1: `Online ${points(onlineShare(5) - onlineShare(0))}`,
    a2: `Total ${percent(columnTotal(5) / columnTotal(0) - 1, 1)}`,
    a3: `Online CAGR ${percent((18.9 / 9.8) ** (1 / 5) - 1, 1)}`,
  }],
  ['a bridge from net cash to net debt', {
    type: 'waterfall', title: 'Net cash turned into net debt', categories: ['Net cash 2023', 'Free cash flow', 'Capex', 'Acquisition', 'Net debt 2024'],
    series: [{ name: 'Net cash', values: [45.0, 22.4, -60.0, -95.0, 0] }],
    setup: { waterfall: { totals: [{ columnIndex: 4, isTotal: true }] } },
    annotations: [{ kind: 'differenceArrow', startCategory: 0, endCategory: 4 }],
  }, { a1: `−${(45.0 - (45.0 + 22.4 - 60.0 - 95.0)).toFixed(1)}` }],
  ['a two-axis combo with a target on the right axis', {
    type: 'combo', title: 'Actual 5% under budget', categories: ['2021', '2022', '2023', '2024'],
    series: [{ name: 'Budget', values: [96, 104, 112, 120] }, { name: 'Actual', values: [92, 101, 110, 114] }, { name: 'Margin', values: [17.5, 18.2, 19.1, 19.6] }],
    setup: { combo: { seriesTypes: [{ name: 'Budget', type: 'bar' }, { name: 'Actual', type: 'bar' }, { name: 'Margin', type: 'line' }], barLayout: 'clustered', rightAxisSeries: ['Margin'] } },
    annotations: [
      { kind: 'horizontalLine', value: 20, rangeAxis: 'secondaryRange' },
      { kind: 'differenceArrow', startSeriesName: 'Budget', endSeriesName: 'Actual', startCategory: '2024', endCategory: '2024' },
    ],
  }, { a1: '20', a2: percent(114 / 120 - 1, 0) }],
  ['clustered bars beside a neighbour coloured orange', {
    type: 'clusteredBar', title: 'Hardware slipped while software grew', categories: ['2021', '2022', '2023', '2024'],
    series: [{ name: 'Hardware', values: [360, 352, 349, 345] }, { name: 'Software', values: [260, 281, 305, 334] }, { name: 'Services', values: [150, 162, 171, 180] }],
    style_series: [{ name: 'Software', color: '#F46A25' }],
    annotations: [{ kind: 'differenceArrow', seriesName: 'Hardware', startCategory: '2021', endCategory: '2024' }],
  }, { a1: `Hardware ${percent(345 / 360 - 1, 0)}` }],
];

const gap = (a, b) => Math.hypot(Math.max(0, b.x - (a.x + a.w), a.x - (b.x + b.w)), Math.max(0, b.y - (a.y + a.h), a.y - (b.y + b.h)));

test('every bracket prints what its ends measure and finds a place, through the real Hub', { skip, timeout: 240000 }, () =>
  withHubAndClient('annotation-places-e2e', async (client) => {
    for (const [name, args, figures] of charts) {
      const chartRef = field(await call(client, 'create_chart', args), 'chart_ref');
      assert.match(await call(client, 'wait_for_chart_ready', { chart_ref: chartRef, timeout_ms: 45000 }), /^status: ready$/m, name);
      const layout = await call(client, 'get_chart_layout', { chart_ref: chartRef, include_labels: true, include_segments: true });
      const region = (id) => layout.regions.find((r) => r.id === id);
      for (const [id, figure] of Object.entries(figures)) assert.equal(region(`annotation:${id}:label`)?.text, figure, `${name}: ${id}`);
      // No bracket label hidden or overlapping.
      const report = await call(client, 'check_chart', { chart_ref: chartRef });
      assert.deepEqual(report.issues.filter((i) => i.ids.some((id) => id.startsWith('annotation:'))), [], `${name}: ${JSON.stringify(report.issues)}`);
      if (args.style_series) {
        // The Hardware figure stands nearer Hardware's bars than Software's,
        // and Software's 334 stays above its bar.
        const label = region('annotation:a1:label').box;
        const bars = (s) => layout.regions.filter((r) => new RegExp(`^seg:\\d+:${s}$`).test(r.id)).map((r) => gap(label, r.box));
        assert.ok(Math.min(...bars(0)) < Math.min(...bars(1)), `${name}: nearer its own bars`);
        assert.ok(region('label:3:1').box.y + region('label:3:1').box.h <= region('seg:3:1').box.y, `${name}: Software's value above its bar`);
      }
    }
  }));
