// What style_series answers applied is drawn, through the official MCP SDK
// client, the built `quillframe --mcp` and a real Hub: a point size named on
// a scatter's x row (by name or index) or on its y row is drawn on every
// point; a line block sent for bars is kept in the chart, and the answer
// names it as not drawn beside the applied status. Read back from
// export_chart_svg, get_chart_layout and get_chart_data.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { skip } from './support/hub.mjs';
import { created, ready, toolAnswer as call, withHubAndClient } from './support/sdk.mjs';

const NAMES = ['Ann', 'Bo', 'Cy', 'Di', 'Ed', 'Flo'];
const scatter = {
  type: 'scatter', title: 'Salary rises with tenure', categories: NAMES,
  series: [{ name: 'Tenure', values: [1, 4, 7, 9, 12, 15] }, { name: 'Salary', values: [40, 55, 61, 80, 84, 97] }],
};

// The answer's lines that say what was applied and what was not drawn.
const statusLines = (answer) => answer.split('\n').filter((line) => /^(status|not_drawn): /.test(line));

test('a point size named on a scatter\'s x row or its y row is drawn on every point, answered applied with nothing left undrawn', { skip, timeout: 300000 }, () =>
  withHubAndClient('scatter-size-drawn-e2e', async (client) => {
    for (const target of [{ name: 'Tenure' }, { index: 0 }, { name: 'Salary' }]) {
      const what = JSON.stringify(target);
      const chartRef = await created(client, scatter);
      const answer = await call(client, 'style_series', { chart_ref: chartRef, series: [{ ...target, scatter: { diameter: 3 } }] });
      assert.deepEqual(statusLines(answer), ['status: applied'], `${what}: ${answer}`);
      await ready(client, chartRef);

      const svg = await call(client, 'export_chart_svg', { chart_ref: chartRef, inline: true });
      const radii = [...svg.matchAll(/<circle id="point:[^"]*"[^>]* r="([\d.]+)"/g)].map((m) => Number(m[1]));
      assert.equal(radii.length, NAMES.length, `${what}: ${radii.length} points drawn`);
      assert.deepEqual(radii, NAMES.map(() => 1.5), `${what}: point radii in the SVG`);

      const layout = await call(client, 'get_chart_layout', { chart_ref: chartRef, include_segments: true });
      const points = layout.regions.filter((r) => r.role === 'point');
      assert.equal(points.length, NAMES.length, what);
      for (const p of points) assert.ok(Math.abs(p.box.w - 3) <= 0.01 && Math.abs(p.box.h - 3) <= 0.01, `${what}: ${p.id} is ${p.box.w} x ${p.box.h}`);
    }
  }));

test('a line block sent for bars is kept and answered as not drawn beside the applied status', { skip, timeout: 300000 }, () =>
  withHubAndClient('block-not-drawn-e2e', async (client) => {
    const chartRef = await created(client, {
      type: 'clusteredBar', title: 'Revenue grew', categories: ['2022', '2023', '2024'],
      series: [{ name: 'Revenue', values: [10, 14, 18] }, { name: 'Margin', values: [4, 5, 7] }],
    });
    // The picture, without the answer's lines (the export's own path).
    const picture = async () => { const text = await call(client, 'export_chart_svg', { chart_ref: chartRef, inline: true }); return text.slice(text.indexOf('<svg')); };
    const before = await picture();
    const answer = await call(client, 'style_series', { chart_ref: chartRef, series: [{ name: 'Revenue', line: { width: 6, dashStyle: 'dashed' } }] });
    assert.deepEqual(statusLines(answer), [
      'status: applied',
      'not_drawn: series[0].line: series "Revenue" is drawn as bars on this clusteredBar chart, not as a line; kept, not drawn',
    ], answer);
    await ready(client, chartRef);
    const { chart_data: doc } = await call(client, 'get_chart_data', { chart_ref: chartRef });
    assert.deepEqual(doc.data.series[0].line, { width: 6, dashStyle: 'dashed' });
    // Kept, and nothing it set is drawn: the bars are as they were.
    assert.equal(await picture(), before);
  }));
