// Values down to the smallest double through the real Hub: the official MCP
// SDK client sets them on a chart, and the chart page draws it, checks it,
// lays it out, exports it as PNG and SVG and saves it, each file carrying
// the values as they were set.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { inflateSync } from 'node:zlib';
import { skip } from './support/hub.mjs';
import { withHubAndClient } from './support/sdk.mjs';

// [type, the first series' values]: each once taken and then undrawable.
const cases = [
  ['clusteredBar', [5e-324, 1e-323]],
  ['clusteredBar', [1e-310, 2e-310]],
  ['clusteredBar', [2.2250738585072014e-308, 4.5e-308]],
  ['line', [0, 5e-324]],
];

async function call(client, name, args) {
  const result = await client.callTool({ name, arguments: args }, undefined, { timeout: 120000 });
  const text = result.content.map((item) => item.text ?? '').join('\n');
  assert.equal(result.isError, false, `${name}: ${text}`);
  return text;
}

// The chunks of a PNG file by type, and its pixel rows inflated.
function readPng(bytes) {
  const chunks = {};
  for (let at = 8; at < bytes.length;) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString('latin1', at + 4, at + 8);
    chunks[type] = Buffer.concat([chunks[type] ?? Buffer.alloc(0), bytes.subarray(at + 8, at + 8 + length)]);
    at += 12 + length;
  }
  const width = chunks.IHDR.readUInt32BE(0);
  const height = chunks.IHDR.readUInt32BE(4);
  return { width, height, rows: inflateSync(chunks.IDAT), chart: JSON.parse(inflateSync(chunks.prIv.subarray(1)).toString('utf8')) };
}

function assertChartFile(path, series, what) {
  const png = readPng(readFileSync(path));
  assert.ok(png.width > 0 && png.height > 0, what);
  assert.equal(png.rows.length, png.height * (png.width * 4 + 1), `${what}: every row of pixels`);
  assert.deepEqual(png.chart.data.series.map((s) => s.values), series.map((s) => s.values), what);
}

test('charts of values down to the smallest double are set, drawn, checked, laid out, exported and saved', { skip, timeout: 600000 }, () =>
  withHubAndClient('tiny-values-e2e', async (client, hub) => {
    const created = await call(client, 'create_chart', { type: 'clusteredBar', title: 'Tiny values', categories: ['A', 'B'], series: [{ name: 'S1', values: [1, 2] }] });
    const ref = /^chart_ref: (.*)$/m.exec(created)[1];
    const document = JSON.parse(await call(client, 'get_chart_data', { chart_ref: ref })).chart_data;
    assert.ok(document?.data, 'the chart document');
    for (const [type, values] of cases) {
      const what = `${type} ${JSON.stringify(values)}`;
      const series = [{ name: 'S1', values }, { name: 'S2', values: values.map((v) => v * 2) }];
      const set = await call(client, 'set_chart_data', { chart_ref: ref, chart_data: { ...document, chartType: type, data: { categories: ['A', 'B'], series } } });
      assert.match(set, /^ready: true$/m, `${what}: ${set}`);
      const check = JSON.parse(await call(client, 'check_chart', { chart_ref: ref }));
      assert.ok(!check.issues?.some((issue) => issue.kind === 'emptyPlot'), `${what}: ${JSON.stringify(check)}`);
      // The value axis holds the values, on a span of their own size.
      const layout = JSON.parse(await call(client, 'get_chart_layout', { chart_ref: ref }));
      const axis = layout.axisMapping.axes.find((a) => a.axis === 'primaryRange');
      const [lo, hi] = [Math.min(0, ...values), 2 * Math.max(...values)];
      assert.ok(axis.min <= lo && axis.max >= hi && axis.max - axis.min <= 8 * (hi - lo), `${what}: ${JSON.stringify(axis)}`);
      const pngPath = join(hub.home, `tiny-${type}-${values[0]}.png`);
      await call(client, 'export_chart_png', { chart_ref: ref, file_path: pngPath });
      assertChartFile(pngPath, series, `${what}: exported`);
      const svg = await call(client, 'export_chart_svg', { chart_ref: ref, inline: true });
      assert.match(svg, /<svg[\s>][\s\S]*<\/svg>/, what);
      const savePath = join(hub.home, `saved-${type}-${values[0]}.png`);
      await call(client, 'save_chart', { chart_ref: ref, file_path: savePath });
      assertChartFile(savePath, series, `${what}: saved`);
    }
  }));
