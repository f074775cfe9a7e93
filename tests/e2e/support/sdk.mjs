// A signed-in Hub (started with `hubEnv` besides its own settings) and the
// official MCP SDK client on `quillframe --mcp` beside it, for the length of
// `body`; the Hub's stderr is added to any failure, and both are stopped and
// their folder removed afterwards.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { tmpdir } from 'node:os';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { baseEnvironment, binary, startSignedInHub } from './hub.mjs';

export async function withHubAndClient(name, body, hubEnv = {}) {
  const scratch = mkdtempSync(join(tmpdir(), 'quillframe-e2e-'));
  let hub;
  let client;
  try {
    hub = await startSignedInHub(scratch, hubEnv);
    const env = { ...baseEnvironment(hub.home, { QUILLFRAME_MCP_NO_AUTOLAUNCH: '1' }) };
    client = new Client({ name, version: '1.0.0' });
    await client.connect(new StdioClientTransport({ command: binary, args: ['--mcp'], env, stderr: 'pipe' }));
    await body(client, hub);
  } catch (error) {
    if (hub) error.message += `\nHub stderr:\n${hub.output.stderr}`;
    throw error;
  } finally {
    await client?.close();
    await hub?.stop();
    rmSync(scratch, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }
}

// A tool's answer, which must not be an error: its JSON parsed, or its text
// without the closing duration line.
export async function toolAnswer(client, name, args) {
  const result = await client.callTool({ name, arguments: args }, undefined, { timeout: 120000 });
  const text = result.content[0].text;
  if (result.isError !== false) throw new Error(`${name} failed: ${text}`);
  return text.startsWith('{') ? JSON.parse(text) : text.replace(/\nduration_ms: \d+$/, '');
}

// The value of a `key: value` line of a tool's text answer.
export const field = (text, key) => text.split('\n').find((line) => line.startsWith(`${key}: `))?.slice(key.length + 2);

// Waits until the chart has drawn what it was sent last.
export async function ready(client, chartRef) {
  assert.match(await toolAnswer(client, 'wait_for_chart_ready', { chart_ref: chartRef, timeout_ms: 60000 }), /^status: ready$/m);
}

// A chart made with create_chart and drawn: its chart_ref.
export async function created(client, args) {
  const answer = await toolAnswer(client, 'create_chart', args);
  const chartRef = field(answer, 'chart_ref');
  assert.ok(chartRef, answer);
  await ready(client, chartRef);
  return chartRef;
}

// Runs `body` on the chart drawn upright, then again once it is turned on
// its side and drawn.
export async function uprightThenTurned(client, chartRef, body) {
  await body('vertical');
  await toolAnswer(client, 'set_layout', { chart_ref: chartRef, orientation: 'horizontal' });
  await ready(client, chartRef);
  await body('horizontal');
}

// The categories a chart names on its category axis, from its SVG (the
// export's answer with it); get_chart_layout reports the row of names as one
// region, which stands whole on the canvas.
export async function named(client, chartRef) {
  const svg = await toolAnswer(client, 'export_chart_svg', { chart_ref: chartRef, inline: true });
  const names = [...svg.matchAll(/<g id="axis:domain:label:(\d+)">/g)].map((m) => Number(m[1])).sort((a, b) => a - b);
  const layout = await toolAnswer(client, 'get_chart_layout', { chart_ref: chartRef, include_labels: true });
  const axes = layout.regions.filter((r) => r.role === 'axis');
  assert.ok(axes.length > 0 && axes.every((r) => !r.clipped), JSON.stringify(axes));
  return { names, layout, svg };
}
