// Brackets on 100 % charts through the official MCP SDK client, the built
// `quillframe --mcp` and a real Hub: a named difference from the first to
// the last row of a horizontal 100 % stack shows its figure (every place
// beside it is beside another segment), and a level arrow on a 100 % area
// is drawn, its figure the series' change of share in points, upright and
// turned; each figure is worked out here from the values and read back
// from get_chart_layout and the exported SVG. And 200 named arrows set in
// one document on a chart of 10,000 x 20 clustered bars are drawn.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { skip } from './support/hub.mjs';
import { largeValues } from '../../web/tools/large-docs.mjs';
import { toolAnswer, withHubAndClient } from './support/sdk.mjs';

const call = toolAnswer;
// A call that may take longer than toolAnswer waits: a chart of 200,000
// values and 200 annotations.
async function callLong(client, name, args) {
  const result = await client.callTool({ name, arguments: args }, undefined, { timeout: 590000 });
  const text = result.content.map((item) => item.text ?? '').join('\n');
  assert.equal(result.isError, false, `${name}: ${text}`);
  return text;
}
const field = (text, key) => text.split('\n').find((line) => line.startsWith(`${key}: `))?.slice(key.length + 2);

const MINUS = '−';
const points = (x) => `${x < 0 ? MINUS : '+'}${Math.abs(x * 100).toFixed(1)} pp`;
const shareOf = (series, s, c) => series[s].values[c] / series.reduce((t, x) => t + Math.abs(x.values[c]), 0);

// Twelve years of six channels, whose shares move a few points a year.
const years = Array.from({ length: 12 }, (_, i) => `${2010 + i}`);
const names = ['Stores', 'Online', 'Partners', 'Wholesale', 'Export', 'Other'];
const six = names.map((name, k) => ({ name, values: years.map((_, c) => Math.round(10 + 30 * Math.abs(Math.sin(c * 0.7 + k * 1.9)) + k * 3)) }));

// The visible text of the SVG element `id` (a halo is drawn first, under it).
const svgText = (svg, id) => {
  const group = svg.match(new RegExp(`<g id="${id}">(.*?)</g>`))?.[1];
  return group ? [...group.matchAll(/<text [^>]*>([^<]*)<\/text>/g)].at(-1)?.[1] : undefined;
};

// [case, the one-call create, the figure each bracket's label prints]
const cases = [
  ['a named difference over every row of a horizontal 100 % stack', {
    type: 'stackedBar100', title: 'Online lost share', categories: years, series: six, layout: { orientation: 'horizontal' },
    annotations: [{ kind: 'differenceArrow', seriesName: 'Online', startCategory: '2010', endCategory: '2021' }],
  }, `Online ${points(shareOf(six, 1, 11) - shareOf(six, 1, 0))}`],
  ...['vertical', 'horizontal'].map((orientation) => [`a level arrow on a 100 % area, ${orientation}`, {
    type: 'stackedArea100', title: 'Export\'s share', categories: years, series: six, layout: { orientation },
    annotations: [{ kind: 'levelArrow', seriesName: 'Export', startCategory: '2010', endCategory: '2021' }],
  }, points(shareOf(six, 4, 11) - shareOf(six, 4, 0))]),
];

test('a bracket on a 100 % chart shows its series\' change of share in points, through the real Hub', { skip, timeout: 240000 }, () =>
  withHubAndClient('share-brackets-e2e', async (client) => {
    for (const [name, args, figure] of cases) {
      const created = await call(client, 'create_chart', args);
      const chartRef = field(created, 'chart_ref');
      assert.ok(chartRef, created);
      assert.match(await call(client, 'wait_for_chart_ready', { chart_ref: chartRef, timeout_ms: 45000 }), /^status: ready$/m, name);
      const layout = await call(client, 'get_chart_layout', { chart_ref: chartRef, include_labels: true });
      assert.equal(layout.regions.find((r) => r.id === 'annotation:a1:label')?.text, figure, `${name}: ${JSON.stringify(layout.regions.filter((r) => r.id.startsWith('annotation:')))}`);
      const svg = await call(client, 'export_chart_svg', { chart_ref: chartRef, inline: true });
      assert.equal(svgText(svg, 'annotation:a1:label'), figure, `${name}: the SVG`);
      // The bracket is not refused, nor its figure reported hidden (a
      // hidden bracket figure is named first among the hidden labels).
      const report = await call(client, 'check_chart', { chart_ref: chartRef });
      const refused = report.issues.filter((i) => (i.kind === 'hiddenLabel' && i.ids.some((id) => id.startsWith('annotation:'))) || (i.kind === 'note' && /\ba1\b/.test(i.message)));
      assert.deepEqual(refused, [], name);
    }
  }));

// 200 named difference arrows on 10,000 x 20 clustered bars, set in one
// document: laid out in the page at once; each drawn figure is its ends'
// change, worked out here from the values.
test('200 named difference arrows on 10,000 x 20 clustered bars are drawn, through the real Hub', { skip, timeout: 600000 }, () =>
  withHubAndClient('named-arrows-e2e', async (client) => {
    const n = 10_000;
    const categories = Array.from({ length: n }, (_, c) => `Day ${c + 1}`);
    const series = Array.from({ length: 20 }, (_, s) => ({ name: `Series ${s + 1}`, values: largeValues(n, s) }));
    const chartRef = field(await callLong(client, 'create_chart', { type: 'clusteredBar', title: 'Named differences', categories, series }), 'chart_ref');
    assert.ok(chartRef);
    assert.match(await callLong(client, 'wait_for_chart_ready', { chart_ref: chartRef, timeout_ms: 45000 }), /^status: ready$/m);
    const { chart_data: doc } = await call(client, 'get_chart_data', { chart_ref: chartRef });
    const ends = (k) => [Math.floor((k * n) / 200), Math.floor((k * n) / 200) + 25];
    doc.annotations = Array.from({ length: 200 }, (_, k) => ({ id: `d${k}`, kind: 'differenceArrow', startCategory: ends(k)[0], endCategory: ends(k)[1], seriesIndex: k % 20 }));
    const started = Date.now();
    await callLong(client, 'set_chart_data', { chart_ref: chartRef, chart_data: doc });
    assert.match(await callLong(client, 'wait_for_chart_ready', { chart_ref: chartRef, timeout_ms: 45000 }), /^status: ready$/m);
    console.log(`# 200 named arrows on 10,000 x 20 bars: set and drawn in ${((Date.now() - started) / 1000).toFixed(1)} s`);
    const layout = await call(client, 'get_chart_layout', { chart_ref: chartRef, include_labels: true });
    const labels = layout.regions.filter((r) => /^annotation:d\d+:label$/.test(r.id));
    assert.ok(labels.length >= 40, `${labels.length} figures drawn`);
    for (const label of labels) {
      const k = Number(/^annotation:d(\d+):label$/.exec(label.id)[1]);
      const s = k % 20;
      const [from, to] = ends(k).map((c) => series[s].values[c]);
      const change = Math.abs(((to - from) / Math.abs(from)) * 100).toFixed(0);
      assert.equal(label.text, `Series ${s + 1} ${change === '0' ? '' : to < from ? MINUS : '+'}${change}%`, label.id);
    }
  }));
