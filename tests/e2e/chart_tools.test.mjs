// Chart tools end to end: the official MCP SDK client drives the built
// `quillframe --mcp`, which talks to a real Hub started here under the test
// script's display. Each test runs in its own temporary HOME.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import {
  baseEnvironment, binary, offlineSession, readPort, signIn, skip, startHub, stopHub, waitFor, withHome,
} from './support/hub.mjs';

const durationLine = /\nduration_ms: \d+$/;

// A Hub (silent unless asked otherwise, offline with any session signIn
// left) and an adapter that reaches it and never launches one of its own.
async function withHubAndAdapter(home, body, { silentBoot = true } = {}) {
  const env = { ...offlineSession, ...(silentBoot ? { QUILLFRAME_SILENT_BOOT: '1' } : {}) };
  const hub = startHub(home, { env, args: silentBoot ? ['--silent-boot'] : [] });
  let client;
  try {
    await waitFor('the Hub to publish its port', () => readPort(home));
    const adapterEnv = baseEnvironment(home, { ...env, QUILLFRAME_MCP_NO_AUTOLAUNCH: '1' });
    const transport = new StdioClientTransport({ command: binary, args: ['--mcp'], env: adapterEnv, stderr: 'pipe' });
    client = new Client({ name: 'chart-tools-e2e', version: '1.0.0' });
    await client.connect(transport);
    await body(client);
  } catch (error) {
    error.message += `\nHub stderr:\n${hub.output.stderr}`;
    throw error;
  } finally {
    await client?.close();
    await stopHub(hub);
  }
}

async function call(client, name, args) {
  const result = await client.callTool({ name, arguments: args }, undefined, { timeout: 120000 });
  assert.equal(result.content.length, 1, JSON.stringify(result));
  const text = result.content[0].text;
  // A read answers with one JSON object that carries the elapsed time as a member.
  if (text.startsWith('{')) {
    const report = JSON.parse(text);
    assert.equal(typeof report.duration_ms, 'number', text);
    return { isError: result.isError, text, report };
  }
  assert.match(text, durationLine);
  return { isError: result.isError, text: text.replace(durationLine, '') };
}

function ok(result) {
  assert.equal(result.isError, false, result.text);
  return result.text;
}

function field(text, key) {
  const line = text.split('\n').find((l) => l.startsWith(`${key}: `));
  return line?.slice(key.length + 2);
}

const exhibit = {
  type: 'clusteredBar',
  title: 'Revenue by region',
  categories: ['North', 'South', 'East'],
  series: [
    { name: '2024', values: [12.5, 9.25, 7] },
    { name: '2025', values: [14, 10.5, 8.75] },
  ],
  house_style: { title: { fontSize: 18 } },
  annotations: [{ kind: 'cagr', startCategory: 'North', endCategory: 'East', seriesIndex: 0 }],
  text_boxes: [{ text: 'Source: internal', leftXPercentage: 0.05, topYPercentage: 0.92 }],
  layout: { aspectPreset: '16:9' },
};

test('a chart created, read, edited in a batch, exported, saved and closed through the tools', { skip, timeout: 240000 },
  withHome(async (home) => {
    signIn(home);
    await withHubAndAdapter(home, async (client) => {
      const created = ok(await call(client, 'create_chart', exhibit));
      const chartRef = field(created, 'chart_ref');
      assert.match(chartRef, /^chart-[0-9a-f-]{36}$/);
      assert.match(created, /\nsurface: desktop\nstatus: unsaved\nstyling:\n  house_style: applied/);
      assert.match(created, /\n  annotations\[0\]: applied \(id: [^)]+\)/);
      assert.match(created, /\n  text_boxes\[0\]: applied/);
      assert.match(created, /\n  layout: applied/);

      const listed = ok(await call(client, 'list_charts', {}));
      assert.ok(listed.includes(`chart_ref: ${chartRef}\nwindow_label: ${chartRef}\nsurface: desktop\nkind: chart`), listed);

      const annotationId = created.match(/annotations\[0\]: applied \(id: ([^)]+)\)/)[1];
      const state = await call(client, 'get_chart_state', { chart_ref: chartRef });
      assert.equal(state.isError, false, state.text);
      assert.deepEqual(state.report.annotations.map((annotation) => annotation.id), [annotationId], state.text);
      ok(await call(client, 'get_chart_layout', { chart_ref: chartRef }));
      ok(await call(client, 'check_chart', { chart_ref: chartRef }));

      const batch = await call(client, 'apply_chart_ops', {
        chart_ref: chartRef,
        ops: [
          { tool: 'set_chart_furniture', args: { legendPosition: 'bottom' } },
          { tool: 'manage_annotations', args: { action: 'remove', id: 'no-such-annotation' } },
          { tool: 'set_layout', args: { aspectPreset: '4:3' } },
        ],
      });
      assert.equal(batch.isError, true, batch.text);
      assert.match(batch.text, /^chart_ref: chart-[^\n]+\nsteps: 1\/3 applied\n  0:set_chart_furniture: applied[^\n]*\n  1:manage_annotations: FAILED \(/);
      assert.match(batch.text, /\nstep '1:manage_annotations' \(manage_annotations\) failed: .*re-send only the remaining ones\.$/s);
      assert.ok(!batch.text.includes('2:set_layout'), batch.text);
      // The steps travel to the window together; a step's failure reads as it would on its own.
      const alone = await call(client, 'manage_annotations', { chart_ref: chartRef, action: 'remove', id: 'no-such-annotation' });
      assert.equal(alone.isError, true, alone.text);
      assert.ok(batch.text.includes(`\n  1:manage_annotations: FAILED (${alone.text})\n`), `${batch.text}\n---\n${alone.text}`);
      assert.ok(!/render pending/.test(batch.text), 'the step before the failure is answered settled');

      const pngPath = join(home, 'exhibit.png');
      const exported = ok(await call(client, 'export_chart_png', { chart_ref: chartRef, file_path: pngPath, preset: 'board' }));
      assert.equal(field(exported, 'png_path'), pngPath);
      const png = readFileSync(pngPath);
      assert.equal(png.subarray(1, 4).toString('latin1'), 'PNG');
      // The chart data travels in its own chunk right after IHDR.
      assert.equal(png.subarray(37, 41).toString('latin1'), 'prIv');

      const svg = ok(await call(client, 'export_chart_svg', { chart_ref: chartRef, inline: true }));
      assert.match(svg, /\nsvg_inline: true\n---\n(<\?xml[^>]*>\s*)?<svg[\s>]/);
      // Nothing was left out: no note.
      assert.ok(!svg.split('\n---\n')[0].includes('\nnote: '), svg.slice(0, 400));

      const savePath = join(home, 'saved.png');
      const saved = ok(await call(client, 'save_chart', { chart_ref: chartRef, file_path: savePath }));
      assert.equal(field(saved, 'png_path'), savePath);
      assert.ok(existsSync(savePath));

      assert.equal(ok(await call(client, 'close_chart', { chart_ref: chartRef })), `chart_ref: ${chartRef}\nstatus: cancelled`);
    });
  }));

test('create_and_export_chart_png in one call, and waiting on a missing window', { skip, timeout: 180000 },
  withHome(async (home) => {
    signIn(home);
    await withHubAndAdapter(home, async (client) => {
      const pngPath = join(home, 'one-call.png');
      const exported = ok(await call(client, 'create_and_export_chart_png', { ...exhibit, file_path: pngPath }));
      assert.match(exported, /^chart_ref: chart-[^\n]+\nstatus: exported\npng_path: /);
      assert.equal(field(exported, 'png_path'), pngPath);
      assert.match(exported, /\nstyling:\n  house_style: applied/);
      assert.equal(readFileSync(pngPath).subarray(37, 41).toString('latin1'), 'prIv');

      // Drawn on a small canvas the chart keeps its text legible and leaves
      // out what no longer fits; the answer says what.
      const small = ok(await call(client, 'export_chart_png', { chart_ref: field(exported, 'chart_ref'), file_path: join(home, 'small.png'), scale_factor: 1, dimensions: { width: 160, height: 90 } }));
      assert.match(small, /\ncanvas_width: 160\ncanvas_height: 90\n(note: [^\n]*\n)*note: the legend is left out: at a legible size it would leave the plot less than 60% of the 160 x 90 canvas(\n|$)/);

      // The SVG of a chart that small says the same, before the SVG itself,
      // which follows the separator whole.
      const chartRef = field(exported, 'chart_ref');
      ok(await call(client, 'set_layout', { chart_ref: chartRef, canvas: { width: 160, height: 90 } }));
      const svg = ok(await call(client, 'export_chart_svg', { chart_ref: chartRef, inline: true }));
      const [head, body] = [svg.slice(0, svg.indexOf('\n---\n')), svg.slice(svg.indexOf('\n---\n') + 5)];
      assert.match(head, /\nsvg_path: [^\n]+\n(note: [^\n]*\n)*note: the legend is left out: at a legible size it would leave the plot less than 60% of the 160 x 90 canvas\n(note: [^\n]*\n)*svg_inline: true$/);
      assert.match(body, /^(<\?xml[^>]*>\s*)?<svg[\s>]/);
      assert.equal(body, readFileSync(field(svg, 'svg_path'), 'utf8'));

      const missing = await call(client, 'wait_for_chart_ready', { chart_ref: 'chart-00000000-0000-4000-8000-000000000000', timeout_ms: 500 });
      assert.equal(missing.isError, true);
      assert.match(missing.text, /^HTTP 404 Not Found from \/mcp\/wait_ready\?window_label=chart-00000000-0000-4000-8000-000000000000&timeout_ms=500: window not found/);
    });
  }));

test('without a session a chart tool answers the sign-in text and its hint', { skip, timeout: 120000 },
  withHome(async (home) => {
    await withHubAndAdapter(home, async (client) => {
      const refused = await call(client, 'create_chart', exhibit);
      assert.equal(refused.isError, true);
      assert.ok(refused.text.startsWith(
        'HTTP 401 Unauthorized from /mcp/create_async: {"error":"not_authenticated","message":"Sign in to Quillframe Hub first: '
          + 'open Quillframe and complete sign-in, then retry."} Hub login gate rejected this — sign in inside Quillframe Hub '
          + '(not Cursor mcp_auth), then retry. list_charts can succeed while create_chart is blocked.\ndiagnostics:\n'),
        refused.text);
    });
  }));

test('the chart window the Hub opens at start is listed, picked as the active chart and closed', { skip, timeout: 120000 },
  withHome(async (home) => {
    await withHubAndAdapter(home, async (client) => {
      const windowBlock = /^chart_ref: (chart-[0-9a-f-]{36})\nwindow_label: \1\nsurface: desktop\nkind: chart\ntitle: Untitled — Quillframe$/;
      const listed = await waitForResult(client, 'list_charts', {}, (result) => windowBlock.test(result.text));
      const chartRef = windowBlock.exec(listed.text)[1];

      const active = await call(client, 'get_active_chart', {});
      assert.equal(active.isError, false, active.text);
      assert.equal(active.text, listed.text);

      const closed = await call(client, 'close_chart', { chart_ref: chartRef });
      assert.equal(closed.isError, false, closed.text);
      assert.equal(closed.text, `chart_ref: ${chartRef}\nstatus: cancelled`);
      await waitForResult(client, 'list_charts', {}, (result) => !result.text.includes(chartRef));
    }, { silentBoot: false });
  }));

// Asks again until the answer satisfies the condition: the window list fills
// in as the Hub's start-up proceeds.
async function waitForResult(client, name, args, condition) {
  let last;
  try {
    return await waitFor(`${name} to answer as expected`, async () => {
      last = await call(client, name, args);
      return condition(last) ? last : null;
    }, 30000, 100);
  } catch (error) {
    throw new Error(`${error.message}; last answer:\n${last?.text}`);
  }
}
