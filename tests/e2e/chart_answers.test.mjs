// What the chart tools answer matches what the page did, end to end: the
// official MCP SDK client drives the built `quillframe --mcp` against a real
// Hub. Results say ready once the render settled, the state carries the axes
// as drawn, and a window opened from a file reports the document it booted
// with.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { crc32, deflateSync } from 'node:zlib';
import { skip, waitFor } from './support/hub.mjs';
import { withHubAndClient as withSdkClient } from './support/sdk.mjs';
import { loadPageModule } from '../../web/tools/node-module.mjs';

const durationLine = /\nduration_ms: \d+$/;

const withHubAndClient = (body) => withSdkClient('chart-answers-e2e', body);

async function call(client, name, args) {
  const result = await client.callTool({ name, arguments: args }, undefined, { timeout: 120000 });
  const text = result.content[0].text;
  assert.equal(result.isError, false, text);
  return text.startsWith('{') ? JSON.parse(text) : text.replace(durationLine, '');
}

test('styled creation and edits answer ready once drawn, and the state carries the axes as drawn', { skip, timeout: 180000 }, () =>
  withHubAndClient(async (client) => {
    const created = await call(client, 'create_chart', {
      type: 'clusteredBar',
      title: 'Revenue by region',
      categories: ['North', 'South', 'East'],
      series: [{ name: '2024', values: [12.5, 9.25, 7] }, { name: '2025', values: [14, 10.5, 8.75] }],
      house_style: { title: { fontSize: 18 } },
      furniture: { legendPosition: 'bottom' },
      axes: [{ target: 'primaryRange', title: 'EUR m' }],
      annotations: [{ kind: 'cagr', startCategory: 'North', endCategory: 'East', seriesIndex: 0 }],
      text_boxes: [{ text: 'Source: internal', leftXPercentage: 0.05, topYPercentage: 0.9 }],
    });
    const steps = created.split('\n').filter((line) => line.startsWith('  '));
    assert.equal(steps.length, 5, created);
    for (const step of steps) assert.match(step, /^ {2}\S+: applied( \(id: [^)]+\))?$/, `settled, so no step is pending:\n${created}`);
    const chartRef = /^chart_ref: (\S+)/.exec(created)[1];

    const edited = await call(client, 'set_chart_furniture', { chart_ref: chartRef, legendPosition: 'top' });
    assert.match(edited, /\nready: true\n/);
    const resized = await call(client, 'set_layout', { chart_ref: chartRef, canvas: { width: 1000, height: 600 } });
    assert.match(resized, /\nready: false \(resize still settling/, 'a new canvas is still being resized into');

    const state = await call(client, 'get_chart_state', { chart_ref: chartRef });
    assert.deepEqual(state.axes.domain.dataDomain, { kind: 'category', drawn: true, categories: 3 });
    const range = state.axes.primaryRange.dataDomain;
    assert.deepEqual([range.kind, range.dataMin, range.dataMax], ['value', 0, 14], JSON.stringify(range));
    assert.ok(range.scaleMax >= 14);
    assert.ok(Array.isArray(state.axes.primaryRange.legalSkips));
  }));

test('a window opened from a chart file reports the document it booted with', { skip, timeout: 180000 }, () =>
  withHubAndClient(async (client, hub) => {
    const codec = await loadPageModule('web/src/chart/codec/index.ts');
    const stored = {
      version: 2, chartType: 'line', canvas: { width: 640, height: 400 }, texts: { title: 'From a file', subtitle: '', footnote: '' },
      data: { categories: ['Q1', 'Q2'], series: [{ name: 'Units', values: [3, 5] }] },
      writtenByALaterVersion: true,
    };
    const file = join(hub.home, 'stored.png');
    writeFileSync(file, await codec.writeChartFile(blankPng(), stored));

    // The synchronous edit route opens the file and waits until the window
    // is saved or closed.
    const editing = hub.call('POST', '/mcp/edit', { file_path: file });
    // Should an assertion below fail, the Hub stops under this call: keep its
    // rejection from hiding the assertion.
    editing.catch(() => {});
    const label = await waitFor('the window opened from the file', async () => {
      const { json } = await hub.call('GET', '/mcp/windows');
      return json?.windows?.find((w) => w.kind === 'chart')?.window_label;
    }, 30000);
    const reported = await waitFor('the boot document', async () => {
      const { json } = await hub.call('GET', `/mcp/get?window_label=${encodeURIComponent(label)}`);
      return json?.chart_data ?? null;
    }, 30000);
    assert.equal(reported.version, 3, 'migrated to the current version as the page opened it');
    assert.deepEqual(reported.canvas, { width: 640, height: 400 }, 'the preview sizes from the file, not the default');
    assert.equal(reported.texts.title, 'From a file');
    assert.equal(reported.chartType, 'line');
    assert.equal('writtenByALaterVersion' in reported, false, 'the document as the page opened it');

    const closed = await hub.call('POST', '/mcp/close', { window_label: label });
    assert.equal(closed.status, 200, closed.text);
    assert.deepEqual((await editing).json, { cancelled: true });
  }));

// A 1x1 transparent PNG for the chart chunk to travel in.
function blankPng() {
  const chunk = (type, data) => {
    const out = Buffer.alloc(data.length + 12);
    out.writeUInt32BE(data.length, 0);
    out.write(type, 4, 'latin1');
    Buffer.from(data).copy(out, 8);
    out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
    return out;
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(1, 0);
  ihdr.writeUInt32BE(1, 4);
  ihdr.set([8, 6, 0, 0, 0], 8);
  return new Uint8Array(Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(Buffer.from([0, 0, 0, 0, 0]))), chunk('IEND', Buffer.alloc(0)),
  ]));
}
