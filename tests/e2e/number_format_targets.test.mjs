// Number formats by target, end to end: the official MCP SDK client sends
// `create_chart` with `number_formats` and `format_numbers` with every one
// of its arguments through the built `quillframe --mcp` to a real Hub; each
// target's format is read back from the chart's document and state, and
// the numbers it prints from the layout the Hub drew.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { skip } from './support/hub.mjs';
import { toolAnswer, withHubAndClient } from './support/sdk.mjs';

const call = toolAnswer;

const field = (text, key) => text.split('\n').find((line) => line.startsWith(`${key}: `))?.slice(key.length + 2);

// The numbers drawn, by what prints them, each list sorted: the labels and
// totals from the layout the Hub reports, the value axis's ticks from the
// SVG it exports (the layout gives an axis as one region).
async function printed(client, chartRef) {
  const layout = await call(client, 'get_chart_layout', { chart_ref: chartRef, include_labels: true });
  const out = { yAxis: [], dataLabels: [], totals: [] };
  for (const r of layout.regions) {
    if (typeof r.text !== 'string') continue;
    if (/^total:\d+$/.test(r.id)) out.totals.push(r.text);
    else if (/^label:\d+:\d+$/.test(r.id)) out.dataLabels.push(r.text);
  }
  const answer = await call(client, 'export_chart_svg', { chart_ref: chartRef, inline: true });
  for (const [, text] of answer.matchAll(/<g id="axis:primaryRange:label:\d+"><text [^>]*>([^<]*)<\/text><\/g>/g)) out.yAxis.push(text);
  for (const list of Object.values(out)) list.sort();
  return out;
}

// EUR bn by segment; the columns add up to 42.5, 30.5 and 39.25.
const segments = {
  title: 'Segments by year, EUR bn',
  categories: ['2022', '2023', '2024'],
  series: [{ name: 'Retail', values: [12.5, 20, 31.25] }, { name: 'Wholesale', values: [30, 10.5, 8] }],
  furniture: { dataLabels: true, totals: true },
};

test('format_numbers and number_formats format the target each names', { skip, timeout: 240000 }, () =>
  withHubAndClient('number-format-targets-e2e', async (client) => {
    // A 100 % stack: shares in the parts, EUR bn in the totals.
    const created = await call(client, 'create_chart', {
      ...segments, type: 'stackedBar100',
      axes: [{ target: 'primaryRange', gridlines: true }],
      number_formats: [{ target: 'dataLabels', postfix: '%', decimals: 0 }, { target: 'totals', decimals: 1, prefix: 'EUR ', postfix: ' bn' }],
    });
    const shares = field(created, 'chart_ref');
    assert.ok(shares, created);
    let doc = (await call(client, 'get_chart_data', { chart_ref: shares })).chart_data;
    assert.deepEqual(doc.dataLabels.numberFormat, { postfix: '%', decimals: 0 });
    assert.deepEqual(doc.totals.numberFormat, { decimals: 1, prefix: 'EUR ', postfix: ' bn' });
    assert.deepEqual(doc.axes.primaryRange.numberFormat, { prefix: '', postfix: '', decimals: null, thousandSeparator: ',', decimalSeparator: '.', scale: 'none' });
    assert.deepEqual(await printed(client, shares), {
      yAxis: ['0%', '100%', '25%', '50%', '75%'],
      dataLabels: ['20%', '29%', '34%', '66%', '71%', '80%'],
      totals: ['EUR 30.5 bn', 'EUR 39.3 bn', 'EUR 42.5 bn'],
    });

    // Shares to a decimal, totals in whole euros, the axis with a decimal comma.
    await call(client, 'format_numbers', { chart_ref: shares, target: 'dataLabels', decimals: 1 });
    await call(client, 'format_numbers', { chart_ref: shares, target: 'totals', decimals: 0, prefix: '€', postfix: '' });
    await call(client, 'format_numbers', { chart_ref: shares, target: 'yAxis', decimals: 1, decimalSeparator: ',' });
    assert.deepEqual(await printed(client, shares), {
      yAxis: ['0,0%', '100,0%', '25,0%', '50,0%', '75,0%'],
      // The labels set no separator of their own: they follow the axis's.
      dataLabels: ['20,4%', '29,4%', '34,4%', '65,6%', '70,6%', '79,6%'],
      totals: ['€31', '€39', '€43'],
    });
    const state = await call(client, 'get_chart_state', { chart_ref: shares });
    assert.deepEqual([state.axes.primaryRange.numberFormat, state.dataLabels.numberFormat, state.totals.numberFormat], [
      { prefix: '', postfix: '', decimals: 1, thousandSeparator: ',', decimalSeparator: ',', scale: 'none' },
      { prefix: '', postfix: '%', decimals: 1, thousandSeparator: ',', decimalSeparator: ',', scale: 'none' },
      { prefix: '€', postfix: '', decimals: 0, thousandSeparator: ',', decimalSeparator: ',', scale: 'none' },
    ]);

    // A stack in euros: scale and separators, each target its own.
    const euros = field(await call(client, 'create_chart', {
      ...segments, type: 'stackedBar', title: 'Segments by year, EUR',
      series: segments.series.map((s) => ({ ...s, values: s.values.map((v) => v * 1e5) })),
      axes: [{ target: 'primaryRange', gridlines: true }],
      number_formats: [{ target: 'yAxis', prefix: '€', scale: 'M', decimals: 0 }],
    }), 'chart_ref');
    await call(client, 'format_numbers', { chart_ref: euros, target: 'dataLabels', scale: 'K', decimals: 1, thousandSeparator: '.', decimalSeparator: ',' });
    await call(client, 'format_numbers', { chart_ref: euros, target: 'totals', scale: 'none', thousandSeparator: ' ' });
    let drawn = await printed(client, euros);
    assert.deepEqual(drawn.dataLabels, ['€1.050,0K', '€1.250,0K', '€2.000,0K', '€3.000,0K', '€3.125,0K', '€800,0K']);
    assert.deepEqual(drawn.totals, ['€3 050 000', '€3 925 000', '€4 250 000']);
    assert.ok(drawn.yAxis.includes('€4M'), drawn.yAxis.join(' '));
    // all: the three alike in what it sets; the rest stays each target's own.
    await call(client, 'format_numbers', { chart_ref: euros, target: 'all', postfix: ' EUR', prefix: '' });
    drawn = await printed(client, euros);
    assert.deepEqual(drawn.dataLabels, ['1.050,0K EUR', '1.250,0K EUR', '2.000,0K EUR', '3.000,0K EUR', '3.125,0K EUR', '800,0K EUR']);
    assert.deepEqual(drawn.totals, ['3 050 000 EUR', '3 925 000 EUR', '4 250 000 EUR']);
    assert.ok(drawn.yAxis.includes('4M EUR'), drawn.yAxis.join(' '));
    doc = (await call(client, 'get_chart_data', { chart_ref: euros })).chart_data;
    assert.deepEqual([doc.dataLabels.numberFormat, doc.totals.numberFormat], [
      { scale: 'K', decimals: 1, thousandSeparator: '.', decimalSeparator: ',' },
      { scale: 'none', thousandSeparator: ' ' },
    ]);
  }));
