// Ticks at the caller's decimals, end to end through the official MCP SDK
// client, the built `quillframe --mcp` and a real Hub: number formats sent
// with `create_chart` (target all and yAxis), a right axis and a scatter's
// x through `configure_axes`, each prints its own value on a step its
// decimals can show, read from the exported SVG against the range the
// layout gives the axis; a tick interval the decimals cannot show prints
// the decimals it needs and the answers and check_chart say so; reference
// levels print their axis' decimals; a target leaving the data 31% of the
// plot is reported; a 100 % area's shares add up to 100 as its columns'.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { skip } from './support/hub.mjs';
import { created, ready, toolAnswer, withHubAndClient } from './support/sdk.mjs';

const call = toolAnswer;
const UNIT = { '': 1, K: 1e3, M: 1e6 };

// The tick texts of an axis in the exported SVG, in tick order, each with
// its number in the axis' values and the decimals it prints.
async function ticks(client, chartRef, role, { prefix = '', scale = '' }) {
  const svg = await call(client, 'export_chart_svg', { chart_ref: chartRef, inline: true });
  const out = [];
  for (const [, i, body] of svg.matchAll(new RegExp(`<g id="axis:${role}:label:(\\d+)">(.*?)</g>`, 'g'))) {
    const text = [...body.matchAll(/<text [^>]*>([^<]*)<\/text>/g)].at(-1)[1];
    const m = new RegExp(`^${prefix}([\\d,]+)(?:\\.(\\d+))?${scale}$`).exec(text);
    assert.ok(m, `${role}: ${text}`);
    out[Number(i)] = { text, value: Number(`${m[1].replace(/,/g, '')}.${m[2] ?? '0'}`) * UNIT[scale], decimals: (m[2] ?? '').length };
  }
  return out;
}

async function axisRange(client, chartRef, role) {
  const layout = await call(client, 'get_chart_layout', { chart_ref: chartRef });
  const axis = layout.axisMapping.axes.find((a) => a.axis === role);
  return [axis.min, axis.max];
}

// Each tick prints its own value: the ticks a whole step apart from the
// axis' start, printed alike by none, and the step a whole count of the
// last digit they print.
async function assertTicksTrue(client, chartRef, role, format, what) {
  const read = await ticks(client, chartRef, role, format);
  const [min, max] = await axisRange(client, chartRef, role);
  const texts = read.map((t) => t.text).join(' ');
  assert.ok(read.length >= 3, `${what}: ${texts}`);
  assert.equal(new Set(read.map((t) => t.text)).size, read.length, `${what}: distinct (${texts})`);
  const step = read[1].value - read[0].value;
  const digit = UNIT[format.scale ?? ''] / 10 ** read[0].decimals;
  assert.ok(Math.abs(step / digit - Math.round(step / digit)) < 1e-9, `${what}: a step of ${step} shows (${texts})`);
  read.forEach((t, i) => assert.ok(Math.abs(t.value - (min + i * step)) < step * 1e-9, `${what}: "${t.text}" stands at ${min + i * step} (${texts})`));
  assert.ok(read.at(-1).value <= max + step * 1e-9, `${what}: within ${min}..${max}`);
  return read.map((t) => t.text);
}

const axisIssues = (report) => report.issues.filter((i) => i.ids.some((id) => id.startsWith('axis:')) || i.kind === 'note');

test('ticks at the caller\'s decimals print their own values, and a step they cannot show is printed and told', { skip, timeout: 600000 }, () =>
  withHubAndClient('caller-decimal-ticks-e2e', async (client) => {
    const quarters = ['Q1', 'Q2', 'Q3', 'Q4', 'Q5'];
    // Once "€0K €1K €1K €2K €2K €3K": every target's format set at once.
    const euros = await created(client, {
      type: 'clusteredBar', title: 'Orders, EUR', categories: quarters, series: [{ name: 'Orders', values: [640, 1100, 1500, 1900, 2240] }],
      furniture: { dataLabels: false }, number_formats: [{ target: 'all', prefix: '€', scale: 'K', decimals: 0 }],
    });
    assert.deepEqual(await assertTicksTrue(client, euros, 'primaryRange', { prefix: '€', scale: 'K' }, 'K bars'), ['€0K', '€1K', '€2K', '€3K']);
    assert.deepEqual(axisIssues(await call(client, 'check_chart', { chart_ref: euros })), []);
    // Turned, the same ticks along the bottom.
    await call(client, 'set_layout', { chart_ref: euros, orientation: 'horizontal' });
    await ready(client, euros);
    assert.deepEqual(await assertTicksTrue(client, euros, 'primaryRange', { prefix: '€', scale: 'K' }, 'K bars turned'), ['€0K', '€1K', '€2K', '€3K']);

    // Once "$0M $1M $1M $2M $2M $3M $3M": the axis' format alone, in M.
    const dollars = await created(client, {
      type: 'line', title: 'Revenue, USD', categories: quarters, series: [{ name: 'Revenue', values: [420000, 900000, 1500000, 2000000, 2610000] }],
      furniture: { dataLabels: false }, number_formats: [{ target: 'yAxis', prefix: '$', scale: 'M', decimals: 0 }],
    });
    assert.deepEqual(await assertTicksTrue(client, dollars, 'primaryRange', { prefix: '\\$', scale: 'M' }, 'M line'), ['$0M', '$1M', '$2M', '$3M']);

    // A right axis in whole K through configure_axes.
    const combo = await created(client, {
      type: 'combo', title: 'Units and orders', categories: quarters,
      series: [{ name: 'Units', values: [3, 4, 5, 6, 7] }, { name: 'Orders', values: [640, 1100, 1500, 1900, 2240] }],
      setup: { combo: { seriesTypes: [{ name: 'Orders', type: 'line' }], rightAxisSeries: ['Orders'] } },
      furniture: { dataLabels: false },
    });
    await call(client, 'configure_axes', { chart_ref: combo, axes: [{ target: 'secondaryRange', numberFormat: { scale: 'K', decimals: 0 } }] });
    await ready(client, combo);
    assert.deepEqual(await assertTicksTrue(client, combo, 'secondaryRange', { scale: 'K' }, 'K right axis'), ['0K', '1K', '2K', '3K']);
    assert.deepEqual(axisIssues(await call(client, 'check_chart', { chart_ref: combo })), []);

    // A scatter's x in K to one decimal over 60 to 260: a step of 0.1K.
    const scatter = await created(client, {
      type: 'scatter', title: 'Price and volume', categories: ['A', 'B', 'C', 'D', 'E'],
      series: [{ name: 'Price', values: [60, 110, 160, 210, 260] }, { name: 'Volume', values: [5, 9, 4, 7, 6] }],
    });
    await call(client, 'configure_axes', { chart_ref: scatter, target: 'domain', numberFormat: { scale: 'K', decimals: 1 } });
    await ready(client, scatter);
    assert.deepEqual(await assertTicksTrue(client, scatter, 'domain', { scale: 'K' }, 'K scatter x'), ['0.0K', '0.1K', '0.2K', '0.3K']);

    // A tick interval of 500 at whole K cannot be shown: printed to one
    // decimal, and the change, check_chart and a step of a run say so.
    const note = 'the primaryRange axis prints its ticks with 1 decimal where 0 are set: at 0, ticks €0.5K apart would print alike, and the tickInterval set is €0.5K';
    const answer = await call(client, 'configure_axes', { chart_ref: euros, target: 'primaryRange', tickInterval: 500 });
    assert.ok(answer.includes(`ticks: ${note}`), answer);
    await ready(client, euros);
    assert.deepEqual(await assertTicksTrue(client, euros, 'primaryRange', { prefix: '€', scale: 'K' }, 'interval 500'), ['€0.0K', '€0.5K', '€1.0K', '€1.5K', '€2.0K', '€2.5K']);
    const report = await call(client, 'check_chart', { chart_ref: euros });
    assert.equal(report.ok, false);
    assert.deepEqual(axisIssues(report).map((i) => i.message), [note]);
    // Bars to 400 at whole K: a step of 1K would leave two ticks.
    const short = await call(client, 'create_chart', {
      type: 'clusteredBar', title: 'Small orders', categories: quarters.slice(0, 4), series: [{ name: 'Orders', values: [100, 200, 300, 400] }],
      furniture: { dataLabels: false }, number_formats: [{ target: 'yAxis', scale: 'K', decimals: 0 }],
    });
    assert.ok(short.includes('[ticks: the primaryRange axis prints its ticks with 1 decimal where 0 are set: at 0, ticks 0.1K apart would print alike, and ticks 1K apart would leave it fewer than three]'), short);
  }));

test('levels print their axis\' decimals, a target leaving the data 31% is reported, and a 100 % area\'s shares add up to 100', { skip, timeout: 600000 }, () =>
  withHubAndClient('levels-targets-areas-e2e', async (client) => {
    const labels = async (chartRef) => {
      const layout = await call(client, 'get_chart_layout', { chart_ref: chartRef, include_labels: true });
      return new Map(layout.regions.filter((r) => typeof r.text === 'string').map((r) => [r.id, r.text]));
    };
    // Over ticks "0.0K" … "2.5K": once "2K" beside "2.5K".
    const levels = await created(client, {
      type: 'clusteredBar', title: 'Orders', categories: ['Q1', 'Q2', 'Q3', 'Q4'], series: [{ name: 'Orders', values: [1200, 1500, 1700, 1800] }],
      furniture: { dataLabels: false }, number_formats: [{ target: 'yAxis', scale: 'K' }],
      annotations: [{ kind: 'horizontalLine', value: 2000, label: 'Plan' }, { kind: 'horizontalLine', value: 2500, label: 'Stretch' }],
    });
    const { chart_data: doc } = await call(client, 'get_chart_data', { chart_ref: levels });
    const drawn = await labels(levels);
    assert.deepEqual(doc.annotations.map((a) => drawn.get(`annotation:${a.id}:label`)), ['2.0K', '2.5K']);

    // Bars of 92 to 187 under a target at 600 fill 31% of the plot.
    const target = await created(client, {
      type: 'clusteredBar', title: 'Tickets', categories: ['Q1', 'Q2', 'Q3', 'Q4'], series: [{ name: 'Tickets', values: [92, 120, 150, 187] }],
      furniture: { dataLabels: false }, annotations: [{ kind: 'horizontalLine', value: 600, label: 'Target' }],
    });
    const found = (await call(client, 'check_chart', { chart_ref: target })).issues.filter((i) => i.kind === 'stretchedAxis');
    assert.equal(found.length, 1);
    assert.match(found[0].message, /leaving the data \(0\.\.187\) 31% of the plot/);

    // One month's shares: alone 15 + 15 + 69 = 99; together 16 + 15 + 69.
    const series = [{ name: 'North', values: [15.4, 20] }, { name: 'South', values: [15.4, 30] }, { name: 'West', values: [69.2, 50] }];
    const shares = async (type) => {
      const chartRef = await created(client, { type, title: 'Mix', categories: ['Jan', 'Feb'], series, furniture: { dataLabels: true } });
      const read = await labels(chartRef);
      return [0, 1].map((c) => series.map((_, s) => read.get(`label:${c}:${s}`)));
    };
    const area = await shares('stackedArea100');
    assert.deepEqual(area, [['16%', '15%', '69%'], ['20%', '30%', '50%']]);
    assert.deepEqual(await shares('stackedBar100'), area);
  }));
