// The nine styling sections of the one-call tools, end to end: the official
// MCP SDK client sends `create_chart` and `create_and_export_chart_png` with
// every section set through the built `quillframe --mcp` to a real Hub, and
// each section's every argument is read back from the chart it made; the
// export's own arguments are read back from the PNG it wrote.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { skip } from './support/hub.mjs';
import { toolAnswer, withHubAndClient } from './support/sdk.mjs';
import { decodePng } from '../../web/tools/png-node.mjs';

const call = toolAnswer;

function field(text, key) {
  return text.split('\n').find((line) => line.startsWith(`${key}: `))?.slice(key.length + 2);
}

// A combo chart, so that the setup section has a pack that is drawn, with
// every section set to values other than the defaults.
const exhibit = {
  type: 'combo',
  title: 'Revenue, costs and margin',
  categories: ['2022', '2023', '2024', '2025'],
  series: [
    { name: 'Revenue', values: [120, 135, 150, 171] },
    { name: 'Costs', values: [90, 98, 104, 112] },
    { name: 'Margin', values: [25, 27.4, 30.7, 34.5] },
  ],
  setup: { combo: { seriesTypes: [{ name: 'Margin', type: 'line' }], barLayout: 'clustered', rightAxisSeries: ['Margin'] } },
  house_style: { fontFamily: 'DejaVu Sans', title: { fontSize: 22, fontColor: '#1B2A41' }, palette: ['#3A506B', '#5BC0BE', '#7A306C'] },
  style_series: [
    { name: 'Revenue', color: '#F46A25' },
    { index: 1, categoryColors: [{ categoryIndex: 3, color: '#2A9D8F' }, { category: '2022', color: '#264653' }] },
  ],
  axes: [
    { target: 'primaryRange', title: 'EUR m', min: 0, max: 200 },
    { target: 'secondaryRange', title: 'Margin %', numberFormat: { postfix: '%', decimals: 0 } },
  ],
  furniture: { dataLabels: true, legendPosition: 'bottom' },
  number_formats: [{ target: 'yAxis', prefix: '€' }, { target: 'all', decimals: 1 }, { target: 'totals', decimals: 0 }],
  annotations: [
    { kind: 'cagr', startCategory: '2022', endCategory: '2025', seriesName: 'Revenue' },
    { action: 'add', kind: 'horizontalLine', value: 160, label: 'Target' },
  ],
  text_boxes: [{ text: 'Source: internal', leftXPercentage: 0.05, topYPercentage: 0.9, fontSize: 11 }],
  layout: { aspectPreset: '4:3', backgroundColor: '#FAFAF5' },
};

// One line per step, in the order the sections are applied.
const stepLabels = ['setup', 'house_style', 'style_series', 'axes', 'furniture', 'number_formats[0]', 'number_formats[1]',
  'number_formats[2]', 'annotations[0]', 'annotations[1]', 'text_boxes[0]', 'layout'];

// What each section leaves in the chart, read from its document (`doc`) and
// from its state (`state`, which gives the colours the series are drawn in).
// Names the caller gave are kept as indexes.
const readBacks = [
  ['setup', ({ doc }) => doc.setup.combo,
    { seriesTypes: [{ index: 2, type: 'line' }], barLayout: 'clustered', rightAxisSeries: ['Margin'] }],
  ['house_style', ({ doc }) => doc.style,
    { fontFamily: 'DejaVu Sans', title: { fontSize: 22, fontColor: '#1B2A41' }, palette: ['#3A506B', '#5BC0BE', '#7A306C'] }],
  ['style_series by name', ({ state }) => state.series[0], { name: 'Revenue', color: '#F46A25' }],
  ['style_series by index', ({ state }) => state.series[1], { name: 'Costs', categoryColors: { 0: '#264653', 3: '#2A9D8F' } }],
  ['axes', ({ doc }) => doc.axes, {
    primaryRange: { title: 'EUR m', min: 0, max: 200 },
    secondaryRange: { title: 'Margin %', numberFormat: { postfix: '%', decimals: 0 } },
  }],
  ['furniture', ({ doc }) => doc, { dataLabels: { visible: true }, legend: { position: 'bottom' } }],
  ['number_formats', ({ doc }) => doc.axes.primaryRange.numberFormat, { prefix: '€', decimals: 1 }],
  ['number_formats by target', ({ state }) => [state.dataLabels.numberFormat, state.totals.numberFormat],
    [{ prefix: '€', decimals: 1, postfix: '' }, { prefix: '€', decimals: 0 }]],
  ['annotations', ({ doc }) => doc.annotations, [
    { kind: 'cagr', startCategory: 0, endCategory: 3, seriesIndex: 0 },
    { kind: 'horizontalLine', value: 160, label: 'Target' },
  ]],
  ['text_boxes', ({ doc }) => doc.textBoxes, [{ text: 'Source: internal', leftXPercentage: 0.05, topYPercentage: 0.9, fontSize: 11 }]],
  ['layout', ({ doc }) => doc, { canvas: { width: 1024, height: 768 }, layout: { aspectPreset: '4:3', backgroundColor: '#FAFAF5' } }],
];

// `actual` cut down to the members `expected` names, so that a comparison
// shows what differs and not every default beside it; arrays keep their length.
function project(actual, expected) {
  if (Array.isArray(expected) && Array.isArray(actual))
    return actual.map((item, i) => (i < expected.length ? project(item, expected[i]) : item));
  if (expected && typeof expected === 'object' && !Array.isArray(expected) && actual && typeof actual === 'object' && !Array.isArray(actual))
    return Object.fromEntries(Object.keys(expected).map((key) => [key, project(actual[key], expected[key])]));
  return actual;
}

async function assertSectionsLanded(client, answer) {
  const styling = answer.slice(answer.indexOf('\nstyling:\n') + '\nstyling:\n'.length).split('\n');
  assert.deepEqual(styling.map((line) => /^ {2}([^:]+): applied( \(id: [^)]+\))?( \[render pending\])?$/.exec(line)?.[1] ?? line),
    stepLabels, answer);
  const chartRef = field(answer, 'chart_ref');
  const doc = (await call(client, 'get_chart_data', { chart_ref: chartRef })).chart_data;
  const state = await call(client, 'get_chart_state', { chart_ref: chartRef });
  const chart = { doc, state };
  for (const [section, read, expected] of readBacks) assert.deepEqual(project(read(chart), expected), expected, section);
  assert.equal(doc.texts.title, exhibit.title);
  return chartRef;
}

test('every section of a one-call create reaches its tool and shows in the chart', { skip, timeout: 240000 }, () =>
  withHubAndClient('one-call-sections-e2e', async (client, hub) => {
    const created = await call(client, 'create_chart', exhibit);
    assert.match(created, /^chart_ref: chart-\S+\nwindow_label: chart-\S+\nsurface: desktop\nstatus: unsaved\nstyling:\n/);
    await assertSectionsLanded(client, created);

    // The export draws at its own size, scale and background; the chart
    // keeps the canvas and background its layout section gave it.
    const pngPath = join(hub.home, 'one-call.png');
    const exported = await call(client, 'create_and_export_chart_png', {
      ...exhibit, file_path: pngPath, scale_factor: 2, background_color: '#102030', dimensions: { width: 960, height: 540 },
    });
    assert.match(exported, /^chart_ref: chart-\S+\nstatus: exported\n/);
    assert.equal(field(exported, 'png_path'), pngPath);
    assert.deepEqual(['width', 'height', 'canvas_width', 'canvas_height'].map((key) => field(exported, key)), ['1920', '1080', '960', '540']);
    await assertSectionsLanded(client, exported);

    const png = decodePng(readFileSync(pngPath));
    assert.deepEqual([png.width, png.height], [1920, 1080]);
    assert.deepEqual([...png.pixels.subarray(0, 4)], [0x10, 0x20, 0x30, 255], 'the corner is drawn in the export background');
  }));
