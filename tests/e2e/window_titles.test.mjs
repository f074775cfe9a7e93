// A chart window names the file it holds: opened from a chart file (through
// the open route, or dropped on a window) and saved under another name, its
// title, as GET /mcp/windows gives it and as list_charts reads it through the
// official MCP SDK client, follows the file. The real Hub and page under Xvfb.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { baseEnvironment, binary, openReadyChart, skip, startSignedInHub, waitFor, withHome } from './support/hub.mjs';
import { chartFile } from './support/chart_file.mjs';

const chart = { chartType: 'line', texts: { title: 'Q4 review' }, data: { categories: ['Oct', 'Nov'], series: [{ name: 'Sales', values: [3, 4] }] } };

async function windowTitle(call, label) {
  const windows = await call('GET', '/mcp/windows');
  assert.equal(windows.status, 200, windows.text);
  return windows.json.windows.find((row) => row.window_label === label)?.title;
}

async function listedTitle(client, label) {
  const result = await client.callTool({ name: 'list_charts', arguments: {} });
  assert.equal(result.isError, false, JSON.stringify(result));
  const blocks = result.content[0].text.split('\n\n');
  const block = blocks.find((text) => text.includes(`window_label: ${label}\n`)) ?? '';
  return block.split('\n').find((line) => line.startsWith('title: '))?.slice('title: '.length);
}

// The label of the chart window that `open` brings up beside those open before.
async function newWindow(call, open) {
  const before = new Set((await call('GET', '/mcp/windows')).json.windows.map((row) => row.window_label));
  await open();
  const label = await waitFor('the opened chart window', async () => (await call('GET', '/mcp/windows')).json.windows
    .map((row) => row.window_label).find((name) => name.startsWith('chart-') && !before.has(name)));
  const ready = await call('GET', `/mcp/wait_ready?window_label=${label}&timeout_ms=30000`);
  assert.equal(ready.status, 200, ready.text);
  return label;
}

test('a chart opened from a file is named by its file, and keeps the name of the file it is saved as',
  { skip, timeout: 180000 }, withHome(async (scratch) => {
    const hub = await startSignedInHub(scratch, { QUILLFRAME_DEV_TOOLS: '1' });
    let client;
    try {
      const env = baseEnvironment(hub.home, { QUILLFRAME_MCP_NO_AUTOLAUNCH: '1' });
      client = new Client({ name: 'window-titles-e2e', version: '1.0.0' });
      await client.connect(new StdioClientTransport({ command: binary, args: ['--mcp'], env, stderr: 'pipe' }));

      const file = join(scratch, 'q4-review.png');
      writeFileSync(file, chartFile(JSON.stringify(chart)));

      // Opened through the route the assistant's open uses.
      const routed = await newWindow(hub.call, async () => {
        const opened = await hub.call('POST', '/mcp/open_async', { file_path: file });
        assert.equal(opened.status, 200, opened.text);
      });
      assert.equal(await windowTitle(hub.call, routed), 'q4-review.png — Quillframe');
      assert.equal(await listedTitle(client, routed), 'q4-review.png — Quillframe');

      // Dropped on a chart window: the page hands the file's path to the Hub.
      const host = await openReadyChart(hub.call);
      assert.equal(await windowTitle(hub.call, host), 'Untitled — Quillframe');
      const dropped = await newWindow(hub.call, async () => {
        const script = `window.__quillframeIpc.invoke('open_chart_dropped_path', { path: ${JSON.stringify(file)} });`;
        const asked = await hub.call('POST', '/mcp/eval', { window_label: host, script });
        assert.equal(asked.status, 200, asked.text);
      });
      assert.equal(await windowTitle(hub.call, dropped), 'q4-review.png — Quillframe');
      assert.equal(await listedTitle(client, dropped), 'q4-review.png — Quillframe');

      // Saved under another name, the window follows its new file.
      const renamed = join(scratch, 'q4-final.png');
      const saved = await client.callTool({ name: 'save_chart', arguments: { chart_ref: dropped, file_path: renamed } });
      assert.equal(saved.isError, false, JSON.stringify(saved));
      assert.equal(await windowTitle(hub.call, dropped), 'q4-final.png — Quillframe');
      assert.equal(await listedTitle(client, dropped), 'q4-final.png — Quillframe');
    } catch (error) {
      error.message += `\nHub stderr:\n${hub.output.stderr.slice(-4000)}`;
      throw error;
    } finally {
      await client?.close();
      assert.equal(await hub.stop(), 0, hub.output.stderr);
    }
  }));
