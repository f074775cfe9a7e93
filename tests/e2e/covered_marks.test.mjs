// What a callout covers, and a line's values over stacks, through the
// official MCP SDK client, the built `quillframe --mcp` and a real Hub: a
// text box over a line where it crosses its target makes check_chart name
// the box and what it covers, as get_chart_layout lists them, and nothing
// once moved to empty plot area; a budget line over stacked spend labels
// each point within a line of its marker, and no total's leader reaches a
// marker, upright and on its side. Read back from the charts the Hub drew.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { existsSync } from 'node:fs';
import { skip } from './support/hub.mjs';
import { toolAnswer, withHubAndClient } from './support/sdk.mjs';

const call = toolAnswer;
const field = (text, key) => text.split('\n').find((line) => line.startsWith(`${key}: `))?.slice(key.length + 2);

// Where the exports go besides the test's own folder, to look at.
const keep = process.env.QUILLFRAME_E2E_PNG_DIR;

async function exported(client, hub, chartRef, name) {
  const path = join(keep ?? hub.home, `${name}.png`);
  const answer = await call(client, 'export_chart_png', { chart_ref: chartRef, file_path: path });
  assert.equal(field(answer, 'png_path'), path, answer);
  assert.ok(existsSync(path), path);
}

const months = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

test('check_chart names a text box over a line and its target, as get_chart_layout lists it, and nothing once it is moved clear', { skip, timeout: 240000 }, () =>
  withHubAndClient('covered-marks-e2e', async (client, hub) => {
    const created = await call(client, 'create_chart', {
      type: 'line',
      title: 'CPA fell under target in June',
      categories: months,
      series: [{ name: 'CPA', values: [62, 60, 58, 57, 53, 49, 46, 44, 43, 42, 41, 40] }],
      // Read against the axis: no value of its own collides with the box.
      furniture: { dataLabels: false },
      annotations: [{ kind: 'horizontalLine', value: 50, label: 'Target' }],
    });
    const chartRef = field(created, 'chart_ref');
    assert.ok(chartRef, created);
    await call(client, 'manage_text_boxes', {
      chart_ref: chartRef, action: 'add', text: 'Relaunch in May<br>brought CPA<br>under target',
      leftXPercentage: 0.33, topYPercentage: 0.22, width: 260, backgroundColor: '#EEEEEE',
    });
    const { chart_data: doc } = await call(client, 'get_chart_data', { chart_ref: chartRef });
    assert.equal(doc.textBoxes.length, 1);
    const box = `textbox:${doc.textBoxes[0].id}`;
    const target = `annotation:${doc.annotations[0].id}`;
    assert.match(await call(client, 'wait_for_chart_ready', { chart_ref: chartRef, timeout_ms: 45000 }), /^status: ready$/m);
    await exported(client, hub, chartRef, 'cpa-callout-over-points');

    const report = await call(client, 'check_chart', { chart_ref: chartRef });
    assert.equal(report.ok, false, JSON.stringify(report));
    const covering = report.issues.find((i) => i.kind === 'covering');
    assert.deepEqual(covering?.ids, [box, 'point:4:0', 'point:5:0', 'point:6:0', target], JSON.stringify(report));
    assert.ok(JSON.stringify(report, null, 2).length <= 3000, 'the report stays short');
    // The layout lists the same overlaps between its regions.
    const layout = await call(client, 'get_chart_layout', { chart_ref: chartRef, include_segments: true });
    const partners = layout.overlaps.flatMap((o) => (o.a === box ? [o.b] : o.b === box ? [o.a] : []));
    for (const id of covering.ids.slice(1)) assert.ok(partners.includes(id), `get_chart_layout lists ${box} over ${id}: ${JSON.stringify(layout.overlaps)}`);

    // Moved to the empty foot of the plot, the box covers nothing.
    await call(client, 'manage_text_boxes', { chart_ref: chartRef, action: 'update', id: doc.textBoxes[0].id, leftXPercentage: 0.05, topYPercentage: 0.75 });
    assert.match(await call(client, 'wait_for_chart_ready', { chart_ref: chartRef, timeout_ms: 45000 }), /^status: ready$/m);
    await exported(client, hub, chartRef, 'cpa-callout-clear');
    const clear = await call(client, 'check_chart', { chart_ref: chartRef });
    assert.deepEqual(clear.issues, [], JSON.stringify(clear));
    const moved = await call(client, 'get_chart_layout', { chart_ref: chartRef, include_segments: true });
    assert.deepEqual(moved.overlaps.filter((o) => o.a === box || o.b === box), []);
  }));

// Spend by channel in stacks, its budget a line on the same axis whose
// markers stand just over the stacks' ends, where the totals are read.
const spend = {
  type: 'combo',
  title: 'Spend stayed under budget',
  categories: months.slice(0, 6),
  series: [
    { name: 'Search', values: [180, 190, 200, 210, 220, 230] },
    { name: 'Social', values: [120, 130, 140, 150, 160, 170] },
    { name: 'Display', values: [90, 95, 100, 102, 110, 120] },
    { name: 'Budget', values: [395, 420, 446, 468, 495, 526] },
  ],
  setup: { combo: { seriesTypes: [{ name: 'Budget', type: 'line' }], barLayout: 'stacked', rightAxisSeries: [] } },
  furniture: { dataLabels: true, totals: true },
};

// Numbers of an SVG path's d, by element id.
function pathNumbers(svg, id) {
  const tag = svg.match(new RegExp(`<path id="${id}"[^>]*>`))?.[0];
  return tag ? tag.match(/ d="([^"]+)"/)[1].match(/-?\d+(?:\.\d+)?/g).map(Number) : null;
}

test('a budget line over stacked spend says each value within a line of its marker, and no total\'s leader reaches a marker', { skip, timeout: 240000 }, () =>
  withHubAndClient('line-over-stacks-e2e', async (client, hub) => {
    const chartRef = field(await call(client, 'create_chart', spend), 'chart_ref');
    assert.ok(chartRef);
    for (const orientation of ['vertical', 'horizontal']) {
      if (orientation === 'horizontal') await call(client, 'set_layout', { chart_ref: chartRef, orientation });
      assert.match(await call(client, 'wait_for_chart_ready', { chart_ref: chartRef, timeout_ms: 45000 }), /^status: ready$/m);
      await exported(client, hub, chartRef, `budget-over-stacks-${orientation}`);
      const layout = await call(client, 'get_chart_layout', { chart_ref: chartRef, include_segments: true, include_labels: true });
      const region = (id) => layout.regions.find((r) => r.id === id);
      const svg = await call(client, 'export_chart_svg', { chart_ref: chartRef, inline: true });
      for (let c = 0; c < 6; c++) {
        const label = region(`label:${c}:3`);
        const point = region(`point:${c}:3`);
        assert.ok(label && point, `${orientation}: the budget's ${months[c]} value and marker are drawn`);
        assert.equal(label.text, String(spend.series[3].values[c]));
        assert.ok(region(`total:${c}`), `${orientation}: total:${c} is drawn`);
        const [cx, cy, r] = [point.box.x + point.box.w / 2, point.box.y + point.box.h / 2, point.box.w / 2];
        const b = label.box;
        const gap = Math.hypot(Math.max(b.x - cx, 0, cx - b.x - b.w), Math.max(b.y - cy, 0, cy - b.y - b.h)) - r;
        assert.ok(gap <= b.h + 0.2, `${orientation}: "${label.text}" stands ${gap.toFixed(1)} px from its marker, more than a line (${b.h} px)`);
        // A total's leader runs from its stack and passes no marker.
        const leader = pathNumbers(svg, `leader:total:${c}`);
        if (!leader) continue;
        const [x1, y1, x2, y2] = leader;
        for (let k = 0; k < 6; k++) {
          const p = region(`point:${k}:3`).box;
          const [px, py] = [p.x + p.w / 2, p.y + p.h / 2];
          const t = Math.max(0, Math.min(1, ((px - x1) * (x2 - x1) + (py - y1) * (y2 - y1)) / ((x2 - x1) ** 2 + (y2 - y1) ** 2 || 1)));
          assert.ok(Math.hypot(x1 + t * (x2 - x1) - px, y1 + t * (y2 - y1) - py) > p.w / 2, `${orientation}: the leader of total:${c} reaches point:${k}:3`);
        }
        const stack = layout.regions.filter((s) => s.id.startsWith(`seg:${c}:`)).map((s) => s.box);
        assert.ok(stack.some((s) => x1 >= s.x - 0.6 && x1 <= s.x + s.w + 0.6 && y1 >= s.y - 0.6 && y1 <= s.y + s.h + 0.6), `${orientation}: the leader of total:${c} starts off its stack`);
      }
      const report = await call(client, 'check_chart', { chart_ref: chartRef });
      assert.deepEqual(report.issues, [], `${orientation}: ${JSON.stringify(report)}`);
    }
  }));
