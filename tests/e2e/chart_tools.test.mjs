// Chart tools end to end: the official MCP SDK client drives the built
// `quillframe --mcp`, which talks to a real Hub started here under the test
// script's display. Each test runs in its own temporary HOME.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

const binary = process.env.QUILLFRAME_BIN;
const skip = !binary ? 'QUILLFRAME_BIN is not set' : !process.env.DISPLAY ? 'no DISPLAY (run under xvfb-run)' : false;
const durationLine = /\nduration_ms: \d+$/;

function baseEnvironment(home, { silentBoot = true } = {}) {
  const env = {
    ...process.env,
    HOME: home,
    WEBKIT_DISABLE_DMABUF_RENDERER: '1',
    GSETTINGS_BACKEND: 'memory',
    QUILLFRAME_SESSION_STORE: 'file',
    // Nothing listens here: the sign-in gate treats the service as offline.
    QUILLFRAME_URL: 'http://127.0.0.1:9',
  };
  if (silentBoot) env.QUILLFRAME_SILENT_BOOT = '1';
  const unset = ['QUILLFRAME_MCP_MODE', 'QUILLFRAME_ENV', 'QUILLFRAME_HUB_ENV', 'QUILLFRAME_MCP_DEBUG', 'XDG_RUNTIME_DIR'];
  if (!silentBoot) unset.push('QUILLFRAME_SILENT_BOOT');
  for (const name of unset) {
    delete env[name];
  }
  return env;
}

function readPort(home) {
  try {
    const port = Number(readFileSync(join(home, '.quillframe', 'mcp-port'), 'utf8').trim());
    return port > 0 ? port : null;
  } catch {
    return null;
  }
}

async function waitFor(what, condition, timeoutMs = 30000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = condition();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
}

async function withHubAndAdapter(home, body, { silentBoot = true } = {}) {
  const args = silentBoot ? ['--silent-boot'] : [];
  const hub = spawn(binary, args, { env: baseEnvironment(home, { silentBoot }), stdio: ['ignore', 'ignore', 'pipe'] });
  let hubErrors = '';
  hub.stderr.on('data', (chunk) => { hubErrors += chunk; });
  const exited = new Promise((resolve) => hub.on('exit', resolve));
  let client;
  try {
    await waitFor('the Hub to publish its port', () => readPort(home));
    const env = { ...baseEnvironment(home, { silentBoot }), QUILLFRAME_MCP_NO_AUTOLAUNCH: '1' };
    const transport = new StdioClientTransport({ command: binary, args: ['--mcp'], env, stderr: 'pipe' });
    client = new Client({ name: 'chart-tools-e2e', version: '1.0.0' });
    await client.connect(transport);
    await body(client);
  } catch (error) {
    error.message += `\nHub stderr:\n${hubErrors}`;
    throw error;
  } finally {
    await client?.close();
    if (hub.exitCode === null && hub.signalCode === null) hub.kill('SIGTERM');
    const killer = setTimeout(() => hub.kill('SIGKILL'), 10000);
    await exited;
    clearTimeout(killer);
  }
}

function withHome(body) {
  return async () => {
    const home = mkdtempSync(join(tmpdir(), 'quillframe-e2e-'));
    try {
      await body(home);
    } finally {
      rmSync(home, { recursive: true, force: true });
    }
  };
}

async function call(client, name, args) {
  const result = await client.callTool({ name, arguments: args }, undefined, { timeout: 120000 });
  assert.equal(result.content.length, 1, JSON.stringify(result));
  const text = result.content[0].text;
  assert.match(text, durationLine);
  return { isError: result.isError, text: text.replace(durationLine, '') };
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
  text_boxes: [{ text: 'Source: internal', leftXPercentage: 5, topYPercentage: 92 }],
  layout: { aspectPreset: '16:9' },
};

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
async function waitForResult(client, name, args, condition, timeoutMs = 30000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const result = await call(client, name, args);
    if (condition(result)) return result;
    if (Date.now() > deadline) throw new Error(`${name} never answered as expected; last answer:\n${result.text}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}
