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
