// Values that keep their place where a sibling family keeps its own, and a
// callout set where the free-place hint says, through the official MCP SDK
// client, the built `quillframe --mcp` and a real Hub; read back from
// get_chart_layout's label regions and check_chart. A mekko's thin parts
// under a 50 % line keep their values; two series of a crowded row each
// keep their first, last, largest and smallest (worked out here from the
// values); a line over 40 crowded bars keeps its last, highest and lowest;
// on ten charts a callout at the hint covers nothing, stands within the
// padding and level with no legend, axis or note (a 100 % area, full,
// offers none and says so), and a text box over an area's fill is reported.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { skip } from './support/hub.mjs';
import { created, field, ready, toolAnswer as call, uprightThenTurned, withHubAndClient } from './support/sdk.mjs';

const n = (count, f) => Array.from({ length: count }, (_, i) => f(i));
const labelsOf = (layout, s) => layout.regions.filter((r) => new RegExp(`^label:\\d+:${s}$`).test(r.id)).map((r) => Number(r.id.split(':')[1])).sort((a, b) => a - b);
const layoutOf = (client, chartRef) => call(client, 'get_chart_layout', { chart_ref: chartRef, include_labels: true });
const issuesOf = async (client, chartRef) => (await call(client, 'check_chart', { chart_ref: chartRef })).issues;

// First and last, every largest and smallest.
function rule(values) {
  const max = Math.max(...values);
  const min = Math.min(...values);
  return [...new Set([0, values.length - 1, ...n(values.length, (i) => i).filter((i) => values[i] === max || values[i] === min)])].sort((a, b) => a - b);
}

const TOTALS = [450, 380, 300, 110, 70];
const THIN = [0.08, 0.09, 0.1, 0.09, 0.08];
const weekly = n(26, (i) => 10000 + ((i * 53) % 26) * 1731);
const quarterly = n(40, (i) => 12000 + ((i * 37) % 500) * 13.7);
const dip = (base, step, low, high) => n(26, (i) => (i === 9 ? low * 2 : i === 10 ? low : i === 11 ? high : base + ((i * step) % 13) * 900));

test('a mekko\'s thin parts keep their values under a 50 % line; each series of a crowded row keeps its own rule; a line over crowded bars keeps its own values', { skip, timeout: 300000 }, () =>
  withHubAndClient('sibling-values-e2e', async (client) => {
    const mekko = await created(client, {
      type: 'mekko', title: 'We hold a tenth of every region', categories: ['Europe', 'North America', 'Asia', 'Latin America', 'Africa'],
      series: [
        { name: 'Rivals', values: TOTALS.map((t) => Math.round(t * 0.45)) },
        { name: 'Us', values: TOTALS.map((t, c) => Math.round(t * THIN[c])) },
        { name: 'Others', values: TOTALS.map((t, c) => t - Math.round(t * 0.45) - Math.round(t * THIN[c])) },
      ],
      furniture: { dataLabels: true }, annotations: [{ action: 'add', kind: 'horizontalLine', value: 0.5 }],
    });
    await uprightThenTurned(client, mekko, async (orientation) => {
      assert.deepEqual(labelsOf(await layoutOf(client, mekko), 1), [0, 1, 2, 3, 4], `mekko ${orientation}: the Us parts' values`);
      const issues = await issuesOf(client, mekko);
      assert.deepEqual(issues.filter((i) => i.kind === 'hiddenLabel' || i.kind === 'collision' || (i.kind === 'covering' && i.ids.some((id) => id.startsWith('label:')))), [], `mekko ${orientation}`);
    });

    const series = [weekly.map((v) => v + 30000), weekly.map((v) => Math.round(v * 0.5))];
    const weeks = await created(client, {
      type: 'clusteredBar', title: 'Weekly sales', categories: n(26, (i) => `W${i + 1}`),
      series: series.map((values, s) => ({ name: ['Stores', 'Online'][s], values })), furniture: { dataLabels: true },
    });
    const layout = await layoutOf(client, weeks);
    series.forEach((values, s) => assert.deepEqual(labelsOf(layout, s), rule(values), `series ${s}: its own first, last, largest and smallest`));
    assert.deepEqual((await issuesOf(client, weeks)).filter((i) => i.kind === 'collision'), []);
    // Both smallest in a dip just before the tallest week: their values
    // rise over the low side on short leaders, and the tallest week keeps
    // its own.
    const dipped = [dip(30000, 7, 9500, 60800), dip(28000, 5, 8800, 50000)];
    const dip2 = await created(client, {
      type: 'clusteredBar', title: 'Weekly sales dipped before the launch', categories: n(26, (i) => `W${i + 1}`),
      series: dipped.map((values, s) => ({ name: ['Stores', 'Online'][s], values })), furniture: { dataLabels: true },
    });
    const dipLayout = await layoutOf(client, dip2);
    dipped.forEach((values, s) => assert.deepEqual(labelsOf(dipLayout, s), rule(values), `dip, series ${s}: its own first, last, largest and smallest`));
    for (const s of [0, 1]) {
      const label = dipLayout.regions.find((r) => r.id === `label:10:${s}`).box;
      const bar = (await call(client, 'get_chart_layout', { chart_ref: dip2, include_segments: true })).regions.find((r) => r.id === `seg:10:${s}`).box;
      assert.ok(bar.y - (label.y + label.h) < 150, `dip, series ${s}: its smallest rises ${Math.round(bar.y - (label.y + label.h))} px off its bar`);
    }

    const line = quarterly.map((v) => Math.round(v * 0.8));
    const combo = await created(client, {
      type: 'combo', title: 'Quarterly revenue and cost', categories: n(40, (i) => `Q${(i % 4) + 1} ${2015 + Math.floor(i / 4)}`),
      series: [{ name: 'Revenue', values: quarterly }, { name: 'Cost', values: line }],
      setup: { combo: { seriesTypes: [{ name: 'Cost', type: 'line' }], barLayout: 'clustered' } }, furniture: { dataLabels: true },
    });
    const keys = [...new Set([39, line.indexOf(Math.max(...line)), line.indexOf(Math.min(...line))])].sort((a, b) => a - b);
    await uprightThenTurned(client, combo, async (orientation) => {
      assert.deepEqual(labelsOf(await layoutOf(client, combo), 1), keys, `the line's own values, ${orientation}`);
      const issues = await issuesOf(client, combo);
      assert.deepEqual(issues.filter((i) => i.kind === 'collision' || (i.kind === 'hiddenLabel' && i.ids[0].endsWith(':1'))), [], orientation);
    });
  }));

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
// [chart type, categories, series, setup]
const CHARTS = [
  ['stackedArea100', n(24, (i) => `${MONTHS[i % 12]} ${24 + Math.floor(i / 12)}`), [n(24, (i) => 67 - i), n(24, (i) => 20 + i * 0.6), n(24, (i) => 13 + i * 0.4)]],
  ['stackedArea', MONTHS, [n(12, (i) => 40 + i * 3), n(12, (i) => 20 + (i % 4) * 5)]],
  ['line', MONTHS.slice(0, 8), [[2, 45, 5, 40, 3, 44, 6, 42]]],
  ['clusteredBar', ['North', 'South', 'East', 'West'], [[120, 80, 95, 60], [100, 90, 70, 65]]],
  ['stackedBar', ['2021', '2022', '2023', '2024'], [[40, 45, 50, 55], [20, 25, 30, 35]]],
  ['stackedBar100', ['A', 'B', 'C', 'D', 'E'], [[45, 44, 46, 43, 40], [9, 8, 9, 10, 12], [46, 48, 45, 47, 48]]],
  ['combo', MONTHS, [n(12, (i) => 100 + i * 8), n(12, (i) => 5 + (i % 3))], { combo: { seriesTypes: [{ index: 1, type: 'line' }], rightAxisSeries: [1] } }],
  ['scatter', n(40, (i) => `Store ${i + 1}`), [n(40, (i) => 20 + ((i * 37) % 160)), n(40, (i) => 10 + ((i * 53) % 90))]],
  ['waterfall', ['Start', 'Price', 'Volume', 'Mix', 'FX', 'End'], [[100, 12, -8, 5, -3, 106]]],
  ['pie', ['Retail', 'Online', 'Wholesale', 'Other'], [[45, 30, 15, 10]]],
];
const CALLOUTS = ['Online overtook stores in the second half, helped by the new app', 'Online overtook stores in the second half', 'Online overtook stores', 'Online ahead'];

test('on ten charts a callout set at the free-place hint stands within the padding, level with no legend, axis or note, and covers no mark or fill, or the report says why none is left; a text box over an area\'s fill is reported', { skip, timeout: 600000 }, () =>
  withHubAndClient('callout-hint-e2e', async (client) => {
    for (const [type, categories, values, setup] of CHARTS) {
      const chartRef = await created(client, {
        type, title: 'Online overtook stores', subtitle: 'Share of sales, %', categories,
        series: values.map((v, s) => ({ name: ['Stores', 'Online', 'Wholesale'][s], values: v })), ...(setup ? { setup } : {}), furniture: { dataLabels: true },
      });
      const report = await call(client, 'check_chart', { chart_ref: chartRef });
      const free = report.largestFreeRect;
      const hint = free?.textBox;
      const placed = await layoutOf(client, chartRef);
      assert.deepEqual(placed.freeSpace.largestFreeRect, free, `${type}: check_chart and get_chart_layout agree`);
      assert.equal(placed.freeSpace.calloutNote, report.calloutNote, `${type}: check_chart and get_chart_layout agree`);
      if (type === 'stackedArea100' || (type === 'stackedBar100' && !hint)) {
        // The areas fill the plot and the texts around it the rest: beside
        // the legend a callout would read as one more entry. No place is
        // offered, and the report says why; a box set on the bands is
        // reported over their fill.
        assert.equal(hint ?? null, null, `${type}: ${JSON.stringify(free)}`);
        assert.match(report.calloutNote, /^No place for a callout is clear of every mark, fill and row of text/, type);
        if (type === 'stackedArea100') {
          const answer = await call(client, 'manage_text_boxes', { chart_ref: chartRef, action: 'add', text: CALLOUTS[1], positionRelativeTo: 'drawableChartArea', leftXPercentage: 0.3, topYPercentage: 0.4 });
          const id = typeof answer === 'string' ? field(answer, 'id') : answer.id;
          await ready(client, chartRef);
          const covering = (await issuesOf(client, chartRef)).find((i) => i.kind === 'covering');
          assert.ok(covering && covering.ids[0] === `textbox:${id}` && covering.ids.some((x) => x.startsWith('area:')), JSON.stringify(covering));
        }
        continue;
      }
      assert.ok(hint, `${type}: no place offered (${JSON.stringify(free)} ${report.calloutNote})`);
      assert.ok(hint.height <= 2 * 19 * 1.2 + 13 && hint.width <= 512, `${type}: ${JSON.stringify(hint)} is more than a callout needs`);
      const lines = Math.floor((hint.height - 11) / (19 * 1.2));
      let id;
      let callout;
      for (const text of CALLOUTS) {
        const args = { chart_ref: chartRef, text, leftXPercentage: hint.leftXPercentage, topYPercentage: hint.topYPercentage, positionRelativeTo: hint.positionRelativeTo, width: hint.width };
        const answer = await call(client, 'manage_text_boxes', id ? { ...args, action: 'update', id } : { ...args, action: 'add' });
        id ??= typeof answer === 'string' ? field(answer, 'id') : answer.id;
        await ready(client, chartRef);
        callout = (await layoutOf(client, chartRef)).regions.find((r) => r.id === `textbox:${id}`);
        assert.ok(callout, `${type}: the callout is drawn`);
        if (callout.box.h <= hint.height + 1) break;
      }
      const b = callout.box;
      assert.ok(lines >= 1 && b.h <= hint.height + 1, `${type}: the callout ${JSON.stringify(b)} is taller than the hint ${JSON.stringify(hint)}`);
      assert.ok(b.x >= 31.5 && b.y >= 23.5 && b.x + b.w <= 1248.5 && b.y + b.h <= 696.5, `${type}: the callout ${JSON.stringify(b)} passes the chart's padding`);
      const issues = await issuesOf(client, chartRef);
      assert.deepEqual(issues.filter((i) => ['covering', 'collision', 'clipped'].includes(i.kind)), [], `${type}: ${JSON.stringify(b)}`);
      // Level with no legend, axis or note around the plot, where it would
      // read as one of them.
      const plot = placed.plotArea;
      const around = placed.regions.filter((r) => ['title', 'subtitle', 'legend', 'axis', 'footnote', 'source'].includes(r.role)).filter((r) => {
        const above = r.box.y + r.box.h <= plot.y + 0.5 || r.box.y >= plot.y + plot.h - 0.5;
        const beside = !above && (r.box.x + r.box.w <= plot.x + 0.5 || r.box.x >= plot.x + plot.w - 0.5);
        return (above && r.box.y < b.y + b.h && b.y < r.box.y + r.box.h) || (beside && r.box.x < b.x + b.w && b.x < r.box.x + r.box.w);
      });
      assert.deepEqual(around.map((r) => r.id), [], `${type}: the callout ${JSON.stringify(b)} stands in a row of texts`);
    }
  }));
