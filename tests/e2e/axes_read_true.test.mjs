// Every axis reads true, end to end through the official MCP SDK client,
// the built `quillframe --mcp` and a real Hub: the ticks of a value axis in
// K, a right axis in M and a scatter's x axis in K read back from the SVG
// as the values the layout's axis mapping puts at them; decimals the caller
// set are printed as set. A target far above the data stretches the
// automatic axis, which check_chart reports (on the left axis upright and
// turned, and on the right axis), naming the ends the layout gives the
// axis; pinned there as it advises, the line is told as not drawn.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { skip } from './support/hub.mjs';
import { created, field, ready, toolAnswer, withHubAndClient } from './support/sdk.mjs';

const call = toolAnswer;
const UNIT = { K: 1e3, M: 1e6 };

// The tick texts of an axis in the exported SVG, in tick order, each with
// the value the number in it stands for (its prefix and scale taken off).
async function ticks(client, chartRef, role, { prefix = '', scale }) {
  const svg = await call(client, 'export_chart_svg', { chart_ref: chartRef, inline: true });
  const out = [];
  for (const [, i, body] of svg.matchAll(new RegExp(`<g id="axis:${role}:label:(\\d+)">(.*?)</g>`, 'g'))) {
    const text = [...body.matchAll(/<text [^>]*>([^<]*)<\/text>/g)].at(-1)[1];
    assert.ok(text.startsWith(prefix) && text.endsWith(scale), `${role}: ${text}`);
    out[Number(i)] = { text, value: Number(text.slice(prefix.length, -scale.length).replace(/,/g, '')) * UNIT[scale] };
  }
  return out;
}

// The axis' range as the layout's mapping reports it.
async function axisRange(client, chartRef, role) {
  const layout = await call(client, 'get_chart_layout', { chart_ref: chartRef });
  const axis = layout.axisMapping.axes.find((a) => a.axis === role);
  return [axis.min, axis.max];
}

// Distinct, evenly spaced, from the axis' start to its end.
function assertReadTrue(read, [min, max], what) {
  const texts = read.map((t) => t.text).join(' ');
  assert.ok(read.length >= 3, `${what}: ${texts}`);
  assert.equal(new Set(read.map((t) => t.text)).size, read.length, `${what}: distinct (${texts})`);
  const step = read[1].value - read[0].value;
  assert.ok(step > 0, `${what}: ${texts}`);
  read.forEach((t, i) => assert.ok(Math.abs(t.value - (read[0].value + i * step)) < step * 1e-9, `${what}: evenly spaced (${texts})`));
  assert.ok(Math.abs(read[0].value - min) < step * 1e-9 && Math.abs(read.at(-1).value - max) < step * 1e-9, `${what}: ${texts} spans ${min}..${max}`);
}

test('scaled ticks read back as the values the axis puts at them, on value, right and scatter axes', { skip, timeout: 600000 }, () =>
  withHubAndClient('scaled-ticks-e2e', async (client) => {
    // Bars of 500 to 2,000 in K, the value axis kept beside no labels.
    const bars = await created(client, {
      type: 'clusteredBar', title: 'Orders', categories: ['Q1', 'Q2', 'Q3', 'Q4'], series: [{ name: 'Orders', values: [500, 1000, 1500, 2000] }],
      furniture: { dataLabels: false }, number_formats: [{ target: 'yAxis', prefix: '$', scale: 'K' }],
    });
    let read = await ticks(client, bars, 'primaryRange', { prefix: '$', scale: 'K' });
    assert.deepEqual(read.map((t) => t.text), ['$0.0K', '$0.5K', '$1.0K', '$1.5K', '$2.0K']);
    assertReadTrue(read, await axisRange(client, bars, 'primaryRange'), 'K value axis');
    // Turned, the same ticks along the bottom.
    await call(client, 'set_layout', { chart_ref: bars, orientation: 'horizontal' });
    await ready(client, bars);
    read = await ticks(client, bars, 'primaryRange', { prefix: '$', scale: 'K' });
    assertReadTrue(read, await axisRange(client, bars, 'primaryRange'), 'K value axis turned');
    // Decimals the caller sets are printed as set, on a step they can show.
    await call(client, 'format_numbers', { chart_ref: bars, target: 'yAxis', decimals: 0 });
    await ready(client, bars);
    read = await ticks(client, bars, 'primaryRange', { prefix: '$', scale: 'K' });
    assert.deepEqual(read.map((t) => t.text), ['$0K', '$1K', '$2K']);

    // A margin line on a right axis in M over 0.4 to 2.6 million.
    const combo = await created(client, {
      type: 'combo', title: 'Units and revenue', categories: ['Q1', 'Q2', 'Q3', 'Q4', 'Q5'],
      series: [{ name: 'Units', values: [3, 4, 5, 6, 7] }, { name: 'Revenue', values: [4e5, 9e5, 1.5e6, 2e6, 2.6e6] }],
      setup: { combo: { seriesTypes: [{ name: 'Revenue', type: 'line' }], rightAxisSeries: ['Revenue'] } },
      furniture: { dataLabels: false },
    });
    await call(client, 'configure_axes', { chart_ref: combo, axes: [{ target: 'secondaryRange', numberFormat: { scale: 'M' } }] });
    await ready(client, combo);
    read = await ticks(client, combo, 'secondaryRange', { scale: 'M' });
    assert.deepEqual(read.map((t) => t.text), ['0.0M', '0.5M', '1.0M', '1.5M', '2.0M', '2.5M', '3.0M']);
    assertReadTrue(read, await axisRange(client, combo, 'secondaryRange'), 'M right axis');

    // A scatter's x axis in K over 60 to 260.
    const scatter = await created(client, {
      type: 'scatter', title: 'Price and volume', categories: ['A', 'B', 'C', 'D', 'E'],
      series: [{ name: 'Price', values: [60, 110, 160, 210, 260] }, { name: 'Volume', values: [5, 9, 4, 7, 6] }],
    });
    await call(client, 'configure_axes', { chart_ref: scatter, target: 'domain', numberFormat: { scale: 'K' } });
    await ready(client, scatter);
    read = await ticks(client, scatter, 'domain', { scale: 'K' });
    assert.deepEqual(read.map((t) => t.text), ['0.05K', '0.10K', '0.15K', '0.20K', '0.25K', '0.30K']);
    assertReadTrue(read, await axisRange(client, scatter, 'domain'), 'K scatter x');
    const report = await call(client, 'check_chart', { chart_ref: scatter });
    assert.deepEqual(report.issues.filter((i) => i.ids.some((id) => id.startsWith('axis:'))), [], JSON.stringify(report.issues));
  }));

test('a target far above the data is reported with the ends to pin the axis to, on the left axis upright and turned and on the right axis', { skip, timeout: 600000 }, () =>
  withHubAndClient('stretched-target-e2e', async (client) => {
    const churn = [12, 13.5, 15, 14];
    const quarters = ['Q1', 'Q2', 'Q3', 'Q4'];
    // Churn bars under a target sent as 150 for 15.0.
    const bars = await created(client, {
      type: 'clusteredBar', title: 'Churn', categories: quarters, series: [{ name: 'Churn', values: churn }],
      furniture: { dataLabels: false }, annotations: [{ kind: 'horizontalLine', value: 150, label: 'Target' }],
    });
    // The margin line on the right axis, its target added afterwards.
    const combo = await created(client, {
      type: 'combo', title: 'Units and churn', categories: quarters,
      series: [{ name: 'Units', values: [3, 4, 5, 6] }, { name: 'Churn', values: churn }],
      setup: { combo: { seriesTypes: [{ name: 'Churn', type: 'line' }], rightAxisSeries: ['Churn'] } },
      furniture: { dataLabels: false },
    });
    const added = await call(client, 'manage_annotations', { chart_ref: combo, action: 'add', kind: 'horizontalLine', value: 150, rangeAxis: 'secondaryRange' });
    const comboLine = typeof added === 'string' ? field(added, 'id') : added.id;
    await ready(client, combo);

    const { chart_data: doc } = await call(client, 'get_chart_data', { chart_ref: bars });
    const barsLine = doc.annotations[0].id;
    const cases = [
      ['bars upright', bars, barsLine, 'primaryRange', [0, 15], null],
      ['bars turned', bars, barsLine, 'primaryRange', [0, 15], 'horizontal'],
      ['right axis', combo, comboLine, 'secondaryRange', [12, 15], null],
    ];
    for (const [what, chartRef, id, role, [from, to], orientation] of cases) {
      if (orientation) {
        await call(client, 'set_layout', { chart_ref: chartRef, orientation });
        await ready(client, chartRef);
      }
      const [min, max] = await axisRange(client, chartRef, role);
      assert.ok(max >= 150, `${what}: the axis runs ${min}..${max}`);
      // The line is drawn, on the plot.
      const svg = await call(client, 'export_chart_svg', { chart_ref: chartRef, inline: true });
      assert.ok(svg.includes(`id="annotation:${id}"`), `${what}: the line is drawn`);
      const report = await call(client, 'check_chart', { chart_ref: chartRef });
      assert.equal(report.ok, false);
      const found = report.issues.filter((i) => i.kind === 'stretchedAxis');
      assert.equal(found.length, 1, `${what}: ${JSON.stringify(report.issues)}`);
      assert.deepEqual(found[0].ids, [`annotation:${id}`, `axis:${role}`]);
      const share = Math.round((100 * (to - from)) / (max - min));
      const pin = /\(configure_axes max (\d+(?:\.\d+)?)\)/.exec(found[0].message);
      assert.ok(pin, found[0].message);
      assert.equal(found[0].message,
        `annotation:${id} at 150 stretches the automatic ${role} axis to ${min}..${max}, leaving the data (${from}..${to}) ${share}% of the plot; pin the axis to the data (configure_axes max ${pin[1]}) and the line is told as not drawn, or state the target in a note`);
      // Pinned where it advises, the axis holds the data, the line is told
      // as not drawn, and the axis is no longer reported.
      await call(client, 'configure_axes', { chart_ref: chartRef, target: role, max: Number(pin[1]) });
      await ready(client, chartRef);
      const [, pinnedMax] = await axisRange(client, chartRef, role);
      assert.ok(pinnedMax === Number(pin[1]) && pinnedMax >= to && pinnedMax < 150 / 3, `${what}: pinned to ${pinnedMax}`);
      const after = await call(client, 'check_chart', { chart_ref: chartRef });
      assert.deepEqual(after.issues.filter((i) => i.kind === 'stretchedAxis' || i.kind === 'undrawnLine').map((i) => [i.kind, i.ids]), [['undrawnLine', [`annotation:${id}`]]], what);
      // Unpinned again for the next case.
      await call(client, 'configure_axes', { chart_ref: chartRef, target: role, max: null });
      await ready(client, chartRef);
    }
  }));
