// check_chart's free place for a callout, through the official MCP SDK
// client, the built `quillframe --mcp` and a real Hub: on a line chart whose
// lines run through the lower half of the plot, the largest free rectangle
// lies in the empty upper half, below the title's band, and is the one
// get_chart_layout offers; a callout set at its textBox stands there and
// covers nothing. Read back from check_chart, get_chart_layout and the
// exported SVG.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { skip } from './support/hub.mjs';
import { created, field, ready, toolAnswer as call, withHubAndClient } from './support/sdk.mjs';

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug'];

// [what, series]: lines zigzagging through the lower half of a 0-100 axis.
const LOW_LINES = [
  ['two lines', [[2, 45, 5, 40, 3, 44, 6, 42], [20, 25, 22, 30, 28, 26, 24, 30]]],
  ['one line', [[10, 40, 12, 38, 11, 42, 9, 45]]],
];

test('a line chart with its upper half empty offers that half for a callout, off the title band, and a callout set there covers nothing', { skip, timeout: 300000 }, () =>
  withHubAndClient('free-place-e2e', async (client) => {
    for (const [what, rows] of LOW_LINES) {
      const chartRef = await created(client, {
        type: 'line', title: 'Orders stayed low all year', subtitle: 'Orders, thousands', categories: MONTHS,
        series: rows.map((values, k) => ({ name: `Region ${k + 1}`, values })),
      });
      await call(client, 'configure_axes', { chart_ref: chartRef, target: 'primaryRange', min: 0, max: 100 });
      await ready(client, chartRef);

      const free = (await call(client, 'check_chart', { chart_ref: chartRef })).largestFreeRect;
      assert.ok(free, `${what}: no free place offered`);
      const layout = await call(client, 'get_chart_layout', { chart_ref: chartRef, include_labels: true });
      assert.deepEqual(layout.freeSpace.largestFreeRect, free, `${what}: check_chart and get_chart_layout agree`);

      const plot = layout.plotArea;
      const middle = plot.y + plot.h / 2;
      assert.ok(free.y + free.h <= middle + 0.5, `${what}: ${JSON.stringify(free)} reaches below the plot's middle ${middle}`);
      assert.ok(free.w >= plot.w / 2, `${what}: ${JSON.stringify(free)} is less than half the plot ${plot.w} wide`);
      const band = layout.regions.filter((r) => r.role === 'title' || r.role === 'subtitle');
      assert.equal(band.length, 2, `${what}: ${JSON.stringify(band)}`);
      const bandBottom = Math.max(...band.map((r) => r.box.y + r.box.h));
      assert.ok(free.y >= bandBottom - 0.5, `${what}: ${JSON.stringify(free)} stands beside the title (its band ends at ${bandBottom})`);

      // A callout set where the hint says, in manage_text_boxes' units.
      const place = free.textBox;
      assert.ok(place, `${what}: no textBox in ${JSON.stringify(free)}`);
      const added = await call(client, 'manage_text_boxes', {
        chart_ref: chartRef, action: 'add', text: 'Orders held below half of capacity',
        leftXPercentage: place.leftXPercentage, topYPercentage: place.topYPercentage, positionRelativeTo: place.positionRelativeTo, width: place.width,
      });
      const id = typeof added === 'string' ? field(added, 'id') : added.id;
      assert.ok(id, JSON.stringify(added));
      await ready(client, chartRef);
      const callout = (await call(client, 'get_chart_layout', { chart_ref: chartRef, include_labels: true })).regions.find((r) => r.id === `textbox:${id}`);
      assert.ok(callout, `${what}: the callout is drawn`);
      const inside = (b) => b.x >= free.x - 0.5 && b.y >= free.y - 0.5 && b.x + b.w <= free.x + free.w + 0.5 && b.y + b.h <= free.y + free.h + 0.5;
      assert.ok(inside(callout.box), `${what}: the callout ${JSON.stringify(callout.box)} lies outside the free place ${JSON.stringify(free)}`);
      const svg = await call(client, 'export_chart_svg', { chart_ref: chartRef, inline: true });
      assert.ok(svg.includes('Orders held below half of capacity'), `${what}: the callout's text is in the SVG`);
      const report = await call(client, 'check_chart', { chart_ref: chartRef });
      assert.deepEqual(report.issues.filter((i) => ['covering', 'collision', 'clipped'].includes(i.kind)), [], `${what}: ${JSON.stringify(report.issues)}`);
    }
  }));
