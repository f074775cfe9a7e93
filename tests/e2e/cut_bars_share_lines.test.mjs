// Two axes that once read false, through the official MCP SDK client, the
// built `quillframe --mcp` and a real Hub, upright and turned, read back
// from export_chart_svg, get_chart_layout and check_chart: a reference line
// sent in points (50 for the 50 % mark) on a 100 % chart is kept but not
// drawn, the axis stays 0-100 % and the answer names the share meant; a
// column cut by a pinned axis carries a cut mark and prints its true value.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { skip } from './support/hub.mjs';
import { created, field, ready, toolAnswer, withHubAndClient } from './support/sdk.mjs';

const call = toolAnswer;

const svgOf = (client, chartRef) => call(client, 'export_chart_svg', { chart_ref: chartRef, inline: true });
const layoutOf = (client, chartRef) => call(client, 'get_chart_layout', { chart_ref: chartRef, include_segments: true, include_labels: true });
const checkOf = (client, chartRef) => call(client, 'check_chart', { chart_ref: chartRef });

test('a line in points on a 100 % chart is told, not drawn, and a column cut by a pinned axis carries a cut mark and its true value', { skip, timeout: 600000 }, () =>
  withHubAndClient('axes-read-true-e2e', async (client) => {
    const shares = await created(client, {
      type: 'stackedBar100', title: 'Channel mix', categories: ['2022', '2023', '2024'],
      series: [{ name: 'Online', values: [30, 45, 62] }, { name: 'Stores', values: [70, 55, 38] }], furniture: { dataLabels: true },
    });
    const added = await call(client, 'manage_annotations', { chart_ref: shares, action: 'add', kind: 'horizontalLine', value: 50 });
    await ready(client, shares);
    const id = typeof added === 'string' ? field(added, 'id') : added.id;
    const told = `annotation:${id} at 50 lies outside the primaryRange axis range 0..1, so it is not drawn; this chart plots shares: a line at 50% is sent as 0.5`;
    assert.ok(JSON.stringify(added).includes(JSON.stringify(told).slice(1, -1)), JSON.stringify(added));
    const columns = await created(client, {
      type: 'clusteredBar', title: 'Orders', categories: ['North', 'South', 'East', 'West'],
      series: [{ name: 'Orders', values: [120, 130, 140, 1000] }], furniture: { dataLabels: true },
    });
    await call(client, 'configure_axes', { chart_ref: columns, target: 'primaryRange', min: 0, max: 200 });
    await ready(client, columns);

    for (const orientation of ['vertical', 'horizontal']) {
      if (orientation === 'horizontal') {
        for (const chartRef of [shares, columns]) {
          await call(client, 'set_layout', { chart_ref: chartRef, orientation });
          await ready(client, chartRef);
        }
      }
      const at = orientation;
      // The 100 % chart: its shares all printed, the axis 0..1, the line
      // named by check_chart and absent from the picture.
      const layout = await layoutOf(client, shares);
      const axis = layout.axisMapping.axes.find((a) => a.axis === 'primaryRange');
      assert.deepEqual([axis.min, axis.max], [0, 1], `${at}: ${JSON.stringify(axis)}`);
      const labels = layout.regions.filter((r) => r.role === 'dataLabel').map((r) => r.text).sort();
      assert.deepEqual(labels, ['30%', '38%', '45%', '55%', '62%', '70%'], at);
      assert.ok(!(await svgOf(client, shares)).includes(`id="annotation:${id}`), `${at}: the line is drawn`);
      const report = await checkOf(client, shares);
      const undrawn = report.issues.filter((i) => i.kind === 'undrawnLine');
      assert.deepEqual(undrawn.map((i) => [i.ids, i.message]), [[[`annotation:${id}`], told]], `${at}: ${JSON.stringify(report.issues)}`);

      // The cut column: its mark in the picture and the layout, its value true.
      const svg = await svgOf(client, columns);
      assert.match(svg, /<path id="cut:3:0:max"[^>]*fill="#FFFFFF"/, at);
      assert.match(svg, /<path id="cut:3:0:max:strokes"/, at);
      const cutLayout = await layoutOf(client, columns);
      const mark = cutLayout.regions.find((r) => r.id === 'cut:3:0:max');
      const bar = cutLayout.regions.find((r) => r.id === 'seg:3:0');
      assert.ok(mark && bar, `${at}: ${JSON.stringify(cutLayout.regions.map((r) => r.id))}`);
      const meets = Math.min(mark.box.x + mark.box.w, bar.box.x + bar.box.w) > Math.max(mark.box.x, bar.box.x) && Math.min(mark.box.y + mark.box.h, bar.box.y + bar.box.h) > Math.max(mark.box.y, bar.box.y);
      assert.ok(meets, `${at}: the mark ${JSON.stringify(mark.box)} is off its bar ${JSON.stringify(bar.box)}`);
      assert.ok(cutLayout.regions.some((r) => r.role === 'dataLabel' && r.text === '1,000'), at);
      const cutReport = await checkOf(client, columns);
      assert.match(cutReport.issues.find((i) => i.kind === 'offAxis')?.message ?? '', /^1 value\(s\) fall outside the primaryRange axis range 0\.\.200/, at);
    }
  }));
