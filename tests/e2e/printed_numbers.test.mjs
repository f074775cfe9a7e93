// Every number a chart prints is the number sent, in the unit of what it
// measures, end to end: the official MCP SDK client creates charts through
// the built `quillframe --mcp` on a real Hub, formats them with
// `format_numbers` and `configure_axes`, and reads the texts back from the
// layout the Hub reports and from the SVG it exports. The expected texts
// are worked out here from the values sent.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { skip } from './support/hub.mjs';
import { toolAnswer, withHubAndClient } from './support/sdk.mjs';

const call = toolAnswer;
const field = (text, key) => text.split('\n').find((line) => line.startsWith(`${key}: `))?.slice(key.length + 2);

// An amount with its thousands grouped, to `decimals` places, as toFixed
// writes it (none of these is a half, all are below 1e21).
function grouped(value, decimals = 0, { thousands = ',', point = '.' } = {}) {
  const [whole, fraction] = Math.abs(value).toFixed(decimals).split('.');
  return `${whole.replace(/\B(?=(\d{3})+(?!\d))/g, thousands)}${fraction ? point + fraction : ''}`;
}

// What a chart prints, read back from the Hub: the layout's regions by id
// (labels, totals, annotation labels) and the SVG's texts by element id.
async function printed(client, chartRef) {
  assert.match(await call(client, 'wait_for_chart_ready', { chart_ref: chartRef, timeout_ms: 45000 }), /^status: ready$/m);
  const layout = await call(client, 'get_chart_layout', { chart_ref: chartRef, include_labels: true });
  const regions = {};
  for (const r of layout.regions) if (typeof r.text === 'string') regions[r.id] = r.text;
  const svg = await call(client, 'export_chart_svg', { chart_ref: chartRef, inline: true });
  const svgTexts = {};
  for (const [, id, body] of svg.matchAll(/<g id="([^"]+)">(.*?)<\/g>/g)) {
    const lines = [...body.matchAll(/<text [^>]*>([^<]*)<\/text>/g)].map((m) => m[1].replace(/&amp;/g, '&'));
    if (lines.length) svgTexts[id] = lines;
  }
  return { regions, svg: svgTexts };
}

// The texts of the ids matching `re`, sorted; from the SVG the last line of
// each (a halo is drawn first, under it).
const ofIds = (texts, re) => Object.entries(texts).filter(([id]) => re.test(id)).map(([, t]) => (Array.isArray(t) ? t.at(-1) : t)).sort();

test('amounts print as sent, on labels, ticks and with a scale', { skip, timeout: 300000 }, () =>
  withHubAndClient('printed-numbers-e2e', async (client) => {
    // Raw amounts with data labels and no format.
    const amounts = [1.2e9, 12e9, 391e9, 9.99e12];
    const raw = field(await call(client, 'create_chart', {
      type: 'clusteredBar', title: 'Raw amounts', categories: ['A', 'B', 'C', 'D'], series: [{ name: 'Amount', values: amounts }],
      furniture: { dataLabels: true },
    }), 'chart_ref');
    let drawn = await printed(client, raw);
    const want = amounts.map((v) => grouped(v)).sort();
    assert.deepEqual(want, ['1,200,000,000', '12,000,000,000', '391,000,000,000', '9,990,000,000,000']);
    assert.deepEqual(ofIds(drawn.regions, /^label:\d+:\d+$/), want);
    assert.deepEqual(ofIds(drawn.svg, /^label:\d+:\d+$/), want);

    // Populations on an automatic value axis: ticks at exact multiples of 500 million.
    const populations = field(await call(client, 'create_chart', {
      type: 'clusteredBar', title: 'Populations', categories: ['China', 'India', 'United States'],
      series: [{ name: 'Population', values: [1428627663, 1425775850, 339996563] }], furniture: { dataLabels: false },
    }), 'chart_ref');
    drawn = await printed(client, populations);
    assert.deepEqual(ofIds(drawn.svg, /^axis:primaryRange:label:\d+$/), [0, 1, 2, 3].map((k) => grouped(k * 5e8)).sort());

    // Two decimals on millions, set by format_numbers.
    const millions = field(await call(client, 'create_chart', {
      type: 'clusteredBar', title: 'Millions', categories: ['A', 'B'], series: [{ name: 'Amount', values: [12.4e6, 15.8e6] }],
      furniture: { dataLabels: true },
    }), 'chart_ref');
    await call(client, 'format_numbers', { chart_ref: millions, target: 'dataLabels', decimals: 2 });
    drawn = await printed(client, millions);
    assert.deepEqual(ofIds(drawn.regions, /^label:\d+:\d+$/), ['12,400,000.00', '15,800,000.00']);
    assert.deepEqual(ofIds(drawn.svg, /^label:\d+:\d+$/), ['12,400,000.00', '15,800,000.00']);

    // 1.2e20, then in billions.
    const huge = field(await call(client, 'create_chart', {
      type: 'clusteredBar', title: 'Huge', categories: ['A'], series: [{ name: 'Amount', values: [1.2e20] }], furniture: { dataLabels: true },
    }), 'chart_ref');
    drawn = await printed(client, huge);
    assert.deepEqual(ofIds(drawn.regions, /^label:\d+:\d+$/), ['120,000,000,000,000,000,000']);
    await call(client, 'format_numbers', { chart_ref: huge, target: 'dataLabels', scale: 'B' });
    drawn = await printed(client, huge);
    assert.deepEqual(ofIds(drawn.regions, /^label:\d+:\d+$/), ['120,000,000,000B']);
    assert.deepEqual(ofIds(drawn.svg, /^label:\d+:\d+$/), ['120,000,000,000B']);
  }));

test('a label prints in the unit of what it measures', { skip, timeout: 300000 }, () =>
  withHubAndClient('label-units-e2e', async (client) => {
    // A bubble's size in EUR m, its y axis in percent.
    const sizes = [120, 60, 90];
    const bubble = field(await call(client, 'create_chart', {
      type: 'bubble', title: 'Margin by market', categories: ['Germany', 'Spain', 'UK'],
      series: [{ name: 'Growth', values: [14, 9, 6] }, { name: 'Margin', values: [3.1, 1.4, 5.2] }, { name: 'Revenue, EUR m', values: sizes }],
      furniture: { dataLabels: true, dataLabelParts: ['absolute'] },
      number_formats: [{ target: 'dataLabels', prefix: '€', decimals: 0 }, { target: 'yAxis', postfix: '%', decimals: 1 }],
    }), 'chart_ref');
    let drawn = await printed(client, bubble);
    const euros = sizes.map((v) => `€${v}`).sort();
    assert.deepEqual(ofIds(drawn.regions, /^label:\d+$/).map((t) => t.split('\n').at(-1)).sort(), euros);
    assert.deepEqual(ofIds(drawn.svg, /^label:\d+$/), euros);
    assert.ok(ofIds(drawn.svg, /^axis:primaryRange:label:\d+$/).every((t) => /^\d+\.\d%$/.test(t)), 'the y axis keeps its own format');

    // Revenue bars in euros, the margin line on a right axis in percent.
    const revenue = [612, 655, 701];
    const margin = [16.4, 17.15, 18.02];
    const combo = field(await call(client, 'create_chart', {
      type: 'combo', title: 'Revenue and margin', categories: ['2022', '2023', '2024'],
      series: [{ name: 'Revenue', values: revenue }, { name: 'Margin', values: margin }],
      setup: { combo: { seriesTypes: [{ name: 'Revenue', type: 'bar' }, { name: 'Margin', type: 'line' }], barLayout: 'clustered', rightAxisSeries: ['Margin'] } },
      axes: [{ target: 'secondaryRange', numberFormat: { postfix: '%', decimals: 1 } }],
      furniture: { dataLabels: true },
      number_formats: [{ target: 'dataLabels', prefix: '€', decimals: 0 }],
    }), 'chart_ref');
    drawn = await printed(client, combo);
    const marginTexts = ['16.4%', '17.2%', '18.0%'];
    assert.deepEqual(margin.map((v) => `${(Math.round(v * 10) / 10).toFixed(1)}%`), marginTexts);
    for (const texts of [drawn.regions, drawn.svg]) {
      assert.deepEqual(ofIds(texts, /^label:\d+:0$/), revenue.map((v) => `€${v}`));
      assert.deepEqual(ofIds(texts, /^label:\d+:1$/), marginTexts);
    }
    // The right axis's format is taken whole, whatever it holds: without
    // its "%" the line still takes nothing of the labels' "€".
    await call(client, 'configure_axes', { chart_ref: combo, axes: [{ target: 'secondaryRange', numberFormat: { postfix: '' } }] });
    drawn = await printed(client, combo);
    assert.deepEqual(ofIds(drawn.regions, /^label:\d+:1$/), ['16.4', '17.2', '18.0']);
    assert.deepEqual(ofIds(drawn.regions, /^label:\d+:0$/), revenue.map((v) => `€${v}`));
  }));

test('a bracket\'s figure takes the separators and decimals of the values it joins', { skip, timeout: 300000 }, () =>
  withHubAndClient('bracket-figures-e2e', async (client) => {
    // Stacks whose three formats print a decimal comma and a thousands point.
    const parts = [[10000, 11000, 14400], [4000, 5000, 6700]];
    const totals = [0, 1, 2].map((c) => parts[0][c] + parts[1][c]);
    const stacks = field(await call(client, 'create_chart', {
      type: 'stackedBar', title: 'Totals grew', categories: ['2022', '2023', '2024'],
      series: parts.map((values, i) => ({ name: `S${i}`, values })),
      furniture: { dataLabels: true, totals: true },
      number_formats: [{ target: 'all', decimalSeparator: ',', thousandSeparator: '.' }],
      annotations: [
        { kind: 'cagr', startCategory: '2022', endCategory: '2024' },
        { kind: 'levelArrow', seriesName: 'S1', startCategory: '2022', endCategory: '2024' },
      ],
    }), 'chart_ref');
    let drawn = await printed(client, stacks);
    const cagr = (((totals[2] / totals[0]) ** (1 / 2) - 1) * 100).toFixed(1).replace('.', ',');
    assert.equal(drawn.regions['annotation:a1:label'], `CAGR +${cagr}%`);
    assert.equal(drawn.regions['annotation:a2:label'], `+${grouped(parts[1][2] - parts[1][0], 0, { thousands: '.', point: ',' })}`);
    assert.ok(ofIds(drawn.regions, /^total:\d+$/).includes(grouped(totals[2], 0, { thousands: '.' })), JSON.stringify(drawn.regions));
    assert.equal(drawn.svg['annotation:a1:label']?.at(-1), `CAGR +${cagr}%`);

    // A level arrow on a line whose labels print one decimal.
    const line = field(await call(client, 'create_chart', {
      type: 'line', title: 'Index', categories: ['2022', '2023', '2024'], series: [{ name: 'Index', values: [112.4, 120, 138.7] }],
      furniture: { dataLabels: true },
      number_formats: [{ target: 'dataLabels', decimals: 1 }],
      annotations: [{ kind: 'levelArrow', startCategory: '2022', endCategory: '2024' }],
    }), 'chart_ref');
    drawn = await printed(client, line);
    assert.equal(drawn.regions['annotation:a1:label'], `+${(138.7 - 112.4).toFixed(1)}`);
    assert.equal(drawn.svg['annotation:a1:label']?.at(-1), '+26.3');
  }));
