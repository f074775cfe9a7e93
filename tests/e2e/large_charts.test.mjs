// Long series reach ready through the adapter: the official MCP SDK client
// creates charts of tens of thousands of values, each drawn by a real Hub's
// chart page and answered ready within the Hub's answer time, then closes
// them so each starts from a quiet window.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { skip } from './support/hub.mjs';
import { withHubAndClient } from './support/sdk.mjs';
import { largeValues } from '../../web/tools/large-docs.mjs';

// [type, categories, series]
const charts = [
  ['line', 10_000, 8],
  ['stackedBar', 10_000, 8],
  ['clusteredBar', 10_000, 4],
  ['stackedBar', 10_000, 20],
  ['line', 1_000, 200],
];

test('long series: each chart is created to ready without a time-out', { skip, timeout: 900000 }, () =>
  withHubAndClient('large-charts-e2e', async (client) => {
    for (const [type, n, s] of charts) {
      const what = `${type} of ${n} x ${s}`;
      const result = await client.callTool({
        name: 'create_chart',
        arguments: {
          type, title: what,
          categories: Array.from({ length: n }, (_, c) => `Day ${c + 1}`),
          series: Array.from({ length: s }, (_, k) => ({ name: `Series ${k + 1}`, values: largeValues(n, k) })),
        },
      }, undefined, { timeout: 120000 });
      const text = result.content.map((item) => item.text ?? '').join('\n');
      assert.equal(result.isError, false, `${what}: ${text}`);
      const ref = /^chart_ref: (.*)$/m.exec(text)?.[1];
      assert.ok(ref, `${what}: ${text}`);
      // A plain create answers without a ready line: the chart is ready when
      // the Hub's own readiness wait says so, within its answer time.
      const ready = await client.callTool({ name: 'wait_for_chart_ready', arguments: { chart_ref: ref, timeout_ms: 45000 } }, undefined, { timeout: 120000 });
      assert.equal(ready.isError, false, `${what}: ${ready.content[0]?.text}`);
      assert.match(ready.content[0]?.text ?? '', /^status: ready$/m, what);
      const closed = await client.callTool({ name: 'close_chart', arguments: { chart_ref: ref } }, undefined, { timeout: 120000 });
      assert.equal(closed.isError, false, `${what}: ${closed.content[0]?.text}`);
    }
  }));
