// Values beside lines through the official MCP SDK client, the built
// `quillframe --mcp` and a real Hub: the 50 states ranked on their side
// with an average line, each value at its bar's end and the line broken
// under the values it passes; a budget line just past stacked spend, each
// total on its stack and never past the budget's value of its month. Read
// back from get_chart_layout, check_chart and the exported SVG.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { skip } from './support/hub.mjs';
import { created, toolAnswer, uprightThenTurned, withHubAndClient } from './support/sdk.mjs';

const call = toolAnswer;

// The runs of a <line> the SVG draws, as boxes: its dash pattern as
// written, a solid line one run.
function drawnRuns(svg, id) {
  const element = new RegExp(`<line id="${id}"([^>]*)>`).exec(svg)?.[1];
  assert.ok(element, `${id} is drawn as a line`);
  const attr = (name) => new RegExp(` ${name}="([^"]+)"`).exec(element)?.[1];
  const [x1, y1, x2, y2] = ['x1', 'y1', 'x2', 'y2'].map((k) => Number(attr(k)));
  const length = Math.hypot(x2 - x1, y2 - y1);
  const dash = attr('stroke-dasharray')?.split(/[ ,]+/).map(Number) ?? [length, 0];
  const pattern = dash.length % 2 ? [...dash, ...dash] : dash;
  const runs = [];
  for (let at = 0, i = 0; at < length && pattern.some((p) => p > 0); i = (i + 1) % pattern.length) {
    if (i % 2 === 0 && pattern[i] > 0) {
      const [a, b] = [at, Math.min(length, at + pattern[i])].map((d) => ({ x: x1 + ((x2 - x1) * d) / length, y: y1 + ((y2 - y1) * d) / length }));
      runs.push({ x: Math.min(a.x, b.x), y: Math.min(a.y, b.y), w: Math.abs(b.x - a.x), h: Math.abs(b.y - a.y) });
    }
    at += pattern[i];
  }
  return runs;
}

// Whether two boxes share more than their edges, the first shrunk by a
// pixel for the rounding of the layout's boxes.
const inside = (label, run) => label.x + 1 < run.x + run.w && run.x < label.x + label.w - 1 && label.y + 1 < run.y + run.h && run.y < label.y + label.h - 1;

const STATES = ['California', 'Texas', 'Florida', 'New York', 'Pennsylvania', 'Illinois', 'Ohio', 'Georgia', 'North Carolina', 'Michigan', 'New Jersey', 'Virginia',
  'Washington', 'Arizona', 'Tennessee', 'Massachusetts', 'Indiana', 'Missouri', 'Maryland', 'Wisconsin', 'Colorado', 'Minnesota', 'South Carolina', 'Alabama',
  'Louisiana', 'Kentucky', 'Oregon', 'Oklahoma', 'Connecticut', 'Utah', 'Iowa', 'Nevada', 'Arkansas', 'Mississippi', 'Kansas', 'New Mexico', 'Nebraska', 'Idaho',
  'West Virginia', 'Hawaii', 'New Hampshire', 'Maine', 'Montana', 'Rhode Island', 'Delaware', 'South Dakota', 'North Dakota', 'Alaska', 'Vermont', 'Wyoming'];

test('50 ranked bars on their side keep every value at its bar\'s end over an average line, which is broken under them', { skip, timeout: 240000 }, () =>
  withHubAndClient('values-over-average-e2e', async (client) => {
    const values = STATES.map((_, i) => Math.round(412 - i * 6.5));
    const chartRef = await created(client, {
      type: 'clusteredBar', title: 'California leads on sales per store', subtitle: 'Sales per store, USD k, 2024',
      categories: STATES, series: [{ name: 'Sales per store', values }],
      layout: { orientation: 'horizontal', canvas: { width: 1080, height: 1920 } },
      furniture: { dataLabels: true },
      annotations: [{ kind: 'horizontalLine', value: 248 }],
    });
    const layout = await call(client, 'get_chart_layout', { chart_ref: chartRef, include_segments: true, include_labels: true });
    const region = (id) => layout.regions.find((r) => r.id === id);
    const labels = STATES.map((_, c) => region(`label:${c}:0`));
    STATES.forEach((name, c) => {
      const bar = region(`seg:${c}:0`);
      assert.ok(labels[c] && bar, `${name}: its bar and value are drawn`);
      assert.equal(labels[c].text, String(values[c]), name);
      assert.ok(labels[c].box.x >= bar.box.x + bar.box.w - 0.6, `${name}: "${labels[c].text}" stands inside its bar, not at its end`);
    });
    const line = layout.regions.find((r) => r.role === 'annotation' && /^annotation:[^:]+$/.test(r.id));
    const over = labels.filter((l) => l.box.x < line.box.x && line.box.x < l.box.x + l.box.w);
    assert.ok(over.length > 0, 'some value stands across the line');
    const svg = await call(client, 'export_chart_svg', { chart_ref: chartRef, inline: true });
    for (const run of drawnRuns(svg, line.id)) for (const l of over) assert.ok(!inside(l.box, run), `${line.id} is drawn through ${l.id} "${l.text}"`);
    const report = await call(client, 'check_chart', { chart_ref: chartRef });
    assert.deepEqual(report.issues.filter((i) => ['hiddenLabel', 'covering', 'collision'].includes(i.kind)), [], JSON.stringify(report));
  }));

test('a budget line just past stacked spend leaves each total on its stack, never past the budget\'s value', { skip, timeout: 240000 }, () =>
  withHubAndClient('totals-under-budget-e2e', async (client) => {
    const budget = [400, 425, 450, 472, 500, 530];
    const chartRef = await created(client, {
      type: 'combo', title: 'Spend stayed under budget', categories: ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun'],
      series: [
        { name: 'Search', values: [180, 190, 200, 210, 220, 230] },
        { name: 'Social', values: [120, 130, 140, 150, 160, 170] },
        { name: 'Display', values: [90, 95, 100, 102, 110, 120] },
        { name: 'Budget', values: budget },
      ],
      setup: { combo: { seriesTypes: [{ name: 'Budget', type: 'line' }], barLayout: 'stacked', rightAxisSeries: [] } },
      furniture: { dataLabels: true, totals: true },
    });
    await uprightThenTurned(client, chartRef, async (orientation) => {
      const layout = await call(client, 'get_chart_layout', { chart_ref: chartRef, include_segments: true, include_labels: true });
      const region = (id) => layout.regions.find((r) => r.id === id);
      const svg = await call(client, 'export_chart_svg', { chart_ref: chartRef, inline: true });
      for (let c = 0; c < 6; c++) {
        const total = region(`total:${c}`);
        const point = region(`point:${c}:3`);
        assert.ok(total && point, `${orientation}: total:${c} and the budget's marker are drawn`);
        assert.ok(!svg.includes(`id="leader:total:${c}"`), `${orientation}: total:${c} stands off its stack on a leader`);
        // Its near edge no farther out than the budget's marker.
        const [cx, cy] = [point.box.x + point.box.w / 2, point.box.y + point.box.h / 2];
        if (orientation === 'vertical') assert.ok(total.box.y + total.box.h >= cy - 0.6, `${orientation}: total:${c} "${total.text}" stands above the budget's ${budget[c]}`);
        else assert.ok(total.box.x <= cx + 0.6, `${orientation}: total:${c} "${total.text}" stands past the budget's ${budget[c]}`);
      }
      const report = await call(client, 'check_chart', { chart_ref: chartRef });
      assert.deepEqual(report.issues.filter((i) => i.kind === 'hiddenLabel' && i.ids.some((id) => id.startsWith('total:'))), [], `${orientation}: ${JSON.stringify(report)}`);
    });
  }));
