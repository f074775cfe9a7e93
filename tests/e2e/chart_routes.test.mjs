// The chart routes end to end: the real Hub and its chart page under the test
// display, driven over HTTP with the token and a signed-in session (a session
// file, and a web service address nothing answers at, which the sign-in gate
// treats as offline). One pass under the default locale and one under a
// comma-decimal locale, with fractional values in the chart data.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { inflateSync } from 'node:zlib';
import { commaLocaleDir, skip, startSignedInHub, waitFor, withHome } from './support/hub.mjs';

// The chunks of a PNG, each with its type, data and whether its CRC holds.
function pngChunks(bytes) {
  assert.deepEqual([...bytes.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a], 'PNG signature');
  const chunks = [];
  for (let at = 8; at + 12 <= bytes.length;) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString('latin1', at + 4, at + 8);
    const data = bytes.subarray(at + 8, at + 8 + length);
    chunks.push({ type, data });
    at += 12 + length;
  }
  return chunks;
}

async function driveCharts(hub) {
  const { home, call } = hub;
  const ok = (reply, what) => assert.equal(reply.status, 200, `${what}: ${reply.status} ${reply.text}`);

  const created = await call('POST', '/mcp/create_async', {});
  ok(created, 'create_async');
  const label = created.json.window_label;
  assert.match(label, /^chart-[0-9a-f-]{36}$/);
  assert.deepEqual(created.json, { chart_ref: label, status: 'unsaved', surface: 'desktop', window_label: label });

  const ready = await call('GET', `/mcp/wait_ready?window_label=${label}&timeout_ms=30000`);
  ok(ready, 'wait_ready');
  assert.deepEqual(ready.json, { ok: true, status: 'ready', surface: 'desktop', window_label: label });

  const initial = await call('POST', '/mcp/op', { window_label: label, op: 'get_chart_data' });
  ok(initial, 'first get_chart_data');
  const document = structuredClone(initial.json.details.chart_data);
  document.texts.title = 'Umsatz je Quartal';
  document.data.categories = ['Q1', 'Q2', 'Q3'];
  document.data.series = [{ name: 'Umsatz', values: [1.5, 2.25, -0.125] }];
  const set = await call('POST', '/mcp/op', { window_label: label, op: 'set_chart_data', args: { chart_data: document } });
  ok(set, 'set_chart_data');
  assert.equal(set.json.ok, true);
  assert.equal(set.json.surface, 'desktop');

  const read = await call('POST', '/mcp/op', { window_label: label, op: 'get_chart_data' });
  ok(read, 'get_chart_data');
  assert.deepEqual(read.json.details.chart_data, document);

  await opsInOneRequest(hub, label, document);

  const windows = await call('GET', '/mcp/windows');
  ok(windows, 'windows');
  const row = windows.json.windows.find((entry) => entry.window_label === label);
  assert.ok(row, `the window list names ${label}: ${windows.text}`);
  assert.equal(row.kind, 'chart');

  const pngPath = join(home, 'export.png');
  const exported = await call('POST', '/mcp/export_png', { window_label: label, file_path: pngPath, scale_factor: 2 });
  ok(exported, 'export_png');
  assert.equal(exported.json.png_path, pngPath);
  assert.equal(exported.json.surface, 'desktop');
  const chunks = pngChunks(readFileSync(pngPath));
  assert.equal(chunks[0].type, 'IHDR');
  assert.equal(chunks[1].type, 'prIv', 'the chart chunk comes right after IHDR');
  assert.equal(chunks[1].data[0], 0x01);
  assert.deepEqual(JSON.parse(inflateSync(chunks[1].data.subarray(1)).toString('utf8')), document);
  assert.equal(chunks[0].data.readUInt32BE(0), exported.json.width);

  const svgPath = join(home, 'export.svg');
  const svg = await call('POST', '/mcp/export_svg', { window_label: label, file_path: svgPath });
  ok(svg, 'export_svg');
  assert.deepEqual(svg.json, { ok: true, svg_path: svgPath });
  assert.match(readFileSync(svgPath, 'utf8'), /<svg[\s>]/);

  const savedPath = join(home, 'saved.png');
  const saved = await call('POST', '/mcp/save', { window_label: label, file_path: `  ${savedPath} ` });
  ok(saved, 'save');
  assert.deepEqual(saved.json, { ok: true, png_path: savedPath, status: 'saved' });

  const reopened = await call('GET', `/mcp/get?path=${encodeURIComponent(savedPath)}`);
  ok(reopened, 'get');
  assert.equal(reopened.json.status, 'saved');
  assert.deepEqual(reopened.json.chart_data, document);

  const closed = await call('POST', '/mcp/close', { window_label: label });
  ok(closed, 'close');
  assert.deepEqual(closed.json, { ok: true, surface: 'desktop' });
  await waitFor('the window to go', async () => {
    const list = await call('GET', '/mcp/windows');
    return !list.json.windows.some((entry) => entry.window_label === label);
  });
}

// Several operations in one request: each step answered in the words it
// would get on its own, the page stopping at a failure and before a new
// canvas size that follows another change; the chart is left as the steps
// run left it. Puts `document` back at the end.
async function opsInOneRequest(hub, label, document) {
  const { call } = hub;
  const ops = (list) => call('POST', '/mcp/ops', { window_label: label, ops: list });
  const colour = (color) => ({ op: 'style_series', args: { series: [{ index: 0, color }] } });
  const missing = { op: 'manage_annotations', args: { action: 'remove', id: 'no-such-annotation' } };
  const alone = await call('POST', '/mcp/op', { window_label: label, ...missing });
  assert.equal(alone.status, 500, alone.text);

  const stopped = await ops([colour('#112233'), missing, { op: 'set_chart_furniture', args: { legendPosition: 'bottom' } }]);
  assert.equal(stopped.status, 200, stopped.text);
  const steps = stopped.json.details.steps;
  assert.equal(steps.length, 2, stopped.text);
  assert.equal(steps[0].ok, true);
  assert.equal(steps[0].details.ready, true, 'the change before the failure is answered settled');
  assert.deepEqual(steps[1], { ok: false, error: alone.text, details: null });
  let data = (await call('POST', '/mcp/op', { window_label: label, op: 'get_chart_data' })).json.details.chart_data;
  assert.equal(data.data.series[0].color, '#112233');
  assert.notEqual(data.legend?.position, 'bottom', 'no step after the failure ran');

  const held = await ops([colour('#445566'), { op: 'set_layout', args: { aspectPreset: '4:3' } }]);
  assert.equal(held.status, 200, held.text);
  assert.equal(held.json.details.steps.length, 1, held.text);
  assert.equal(held.json.resized, null);
  const resized = await ops([{ op: 'set_layout', args: { aspectPreset: '4:3' } }, colour('#778899')]);
  assert.equal(resized.status, 200, resized.text);
  assert.equal(resized.json.details.steps.length, 1, resized.text);
  assert.equal(resized.json.details.steps[0].details.ready, false, 'a new canvas size is answered before it settles');
  assert.equal(typeof resized.json.resized?.window_width, 'number', resized.text);
  data = (await call('POST', '/mcp/op', { window_label: label, op: 'get_chart_data' })).json.details.chart_data;
  assert.equal(data.data.series[0].color, '#445566');
  assert.equal(data.layout.aspectPreset, '4:3');

  for (const [body, status, text] of [
    [{ window_label: label, ops: [] }, 400, 'ops must be a non-empty list of objects with a text op'],
    [{ window_label: label, ops: [{ args: {} }] }, 400, 'ops must be a non-empty list of objects with a text op'],
    [{ window_label: label, ops: { op: 'get_chart_data' } }, 400, 'ops must be a non-empty list of objects with a text op'],
    [{ window_label: 'ce:session-1', ops: [colour('#000000')] }, 400, 'several operations in one request run in Hub windows only'],
    [{ window_label: 'chart-00000000-0000-4000-8000-000000000000', ops: [colour('#000000')] }, 404, 'window not found'],
  ]) {
    const refused = await call('POST', '/mcp/ops', body);
    assert.equal(refused.status, status, `${JSON.stringify(body)}: ${refused.text}`);
    assert.equal(refused.text, text);
  }
  const restored = await call('POST', '/mcp/op', { window_label: label, op: 'set_chart_data', args: { chart_data: document } });
  assert.equal(restored.status, 200, restored.text);
}

async function createThenCloseByHand(hub) {
  const waiting = hub.call('POST', '/mcp/create', { chartType: 'line' });
  const label = await waitFor('the waiting create to open its window', async () => {
    const list = await hub.call('GET', '/mcp/windows');
    return list.json.windows.find((entry) => entry.kind === 'chart')?.window_label ?? null;
  });
  // The test hook closes chart windows as the window manager's close button does.
  hub.child.kill('SIGUSR2');
  const answer = await waiting;
  assert.equal(answer.status, 200, answer.text);
  assert.deepEqual(answer.json, { cancelled: true });
  const after = await hub.call('GET', `/mcp/get?window_label=${label}`);
  assert.equal(after.json.status, 'cancelled');
}

async function editRefusesPlainPng(hub) {
  const plain = join(hub.home, 'plain.png');
  // 1x1 grey PNG without a chart chunk.
  writeFileSync(plain, Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAAAAAA6fptVAAAACklEQVR4nGNgAAAAAgABSK+kcQAAAABJRU5ErkJggg==', 'base64'));
  const before = (await hub.call('GET', '/mcp/windows')).json.windows.length;
  const refused = await hub.call('POST', '/mcp/edit', { file_path: plain });
  assert.equal(refused.status, 400);
  assert.equal(refused.text, 'no chart data found in png');
  assert.equal((await hub.call('GET', '/mcp/windows')).json.windows.length, before, 'no window was opened');
}

for (const variant of [
  { name: 'default locale', env: () => ({}) },
  { name: 'comma-decimal locale', env: (scratch) => ({ LOCPATH: commaLocaleDir(scratch), LC_ALL: 'de_DE.UTF-8', LANG: 'de_DE.UTF-8' }) },
]) {
  test(`chart routes from creation to close (${variant.name})`, { skip, timeout: 180000 }, withHome(async (scratch) => {
    const hub = await startSignedInHub(scratch, variant.env(scratch));
    let code;
    try {
      await driveCharts(hub);
      await createThenCloseByHand(hub);
      await editRefusesPlainPng(hub);
    } finally {
      code = await hub.stop();
    }
    assert.equal(code, 0, hub.output.stderr);
  }, 'quillframe-routes-'));
}

// A save and a PNG export asked for the moment a window is opened, before its
// page is ready and while its rasteriser is still being prepared: each waits
// for what it needs and writes its file, never failing for being early.
test('a save and an export sent as a window opens wait for its page', { skip, timeout: 180000 }, withHome(async (scratch) => {
  const hub = await startSignedInHub(scratch);
  let code;
  try {
    const created = await hub.call('POST', '/mcp/create_async', {});
    assert.equal(created.status, 200, created.text);
    const label = created.json.window_label;
    const savedPath = join(hub.home, 'early-save.png');
    const exportPath = join(hub.home, 'early-export.png');
    const [saved, exported] = await Promise.all([
      hub.call('POST', '/mcp/save', { window_label: label, file_path: savedPath }),
      hub.call('POST', '/mcp/export_png', { window_label: label, file_path: exportPath }),
    ]);
    assert.equal(saved.status, 200, saved.text);
    assert.deepEqual(saved.json, { ok: true, png_path: savedPath, status: 'saved' });
    assert.equal(exported.status, 200, exported.text);
    assert.equal(exported.json.png_path, exportPath);
    for (const path of [savedPath, exportPath])
      assert.equal(pngChunks(readFileSync(path))[1].type, 'prIv', path);
  } finally {
    code = await hub.stop();
  }
  assert.equal(code, 0, hub.output.stderr);
}, 'quillframe-routes-'));
