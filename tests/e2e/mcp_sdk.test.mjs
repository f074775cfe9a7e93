// Drives the built `quillframe --mcp` with the official MCP SDK client.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { removeHome } from './support/hub.mjs';

const binary = process.env.QUILLFRAME_BIN;
let home;
let client;

before(async () => {
  assert.ok(binary, 'QUILLFRAME_BIN must name the built executable');
  home = mkdtempSync(join(tmpdir(), 'quillframe-e2e-'));
  const transport = new StdioClientTransport({
    command: binary,
    args: ['--mcp'],
    env: { ...process.env, HOME: home, QUILLFRAME_MCP_NO_AUTOLAUNCH: '1' },
    stderr: 'pipe',
  });
  client = new Client({ name: 'e2e', version: '1.0.0' });
  await client.connect(transport);
});

after(async () => {
  await client?.close();
  await removeHome(home);
});

test('initialize reports the protocol and the server', () => {
  assert.deepEqual(client.getServerVersion(), { name: 'quillframe', version: '0.1.0' });
  assert.deepEqual(client.getServerCapabilities(), { tools: {}, resources: {} });
  assert.equal(client.getInstructions(), [
    "Quillframe builds presentation charts in a desktop app (Hub). Fastest correct loop:",
    "",
    "1. Decide the whole exhibit first: chart type, data, colors, labels, callouts. Do not discover it one mutation at a time.",
    "2. Build it in ONE call: create_chart takes the data and the styling (sections house_style, style_series, axes, furniture, number_formats, annotations, text_boxes, layout, setup); use create_and_export_chart_png when only a PNG is needed.",
    "3. Verify with check_chart (a small report of clipping, collisions and illegible text); escalate to get_chart_layout for geometry, and to render_chart_preview only when pixels must be seen: it costs hundreds of KB of image tokens.",
    "4. Revise with apply_chart_ops, which runs several mutations in one call in order. Mutations on one chart_ref must be serialised; batching them there does so without one request per mutation.",
    "5. Persist with save_chart, or export_chart_png for a flat file.",
    "",
    "Notes: chart_ref comes back from create_chart (a Hub window chart-*, or ce:* for the Chrome extension). Mutation results carry ready=true once the render has settled; call wait_for_chart_ready only when they say ready=false. Every result carries duration_ms. Read quillframe://guide/workflow before a complex chart and quillframe://guide/chart-types when unsure which type fits.",
    "",
    "When the Hub is not running, the adapter starts it on the first call that needs it, and that call takes a few seconds. Never shell out to launch Quillframe, search the file system for it, or call an auth or login tool of your own host: those handle the host's own OAuth and can neither start the Hub nor sign in. When a call still fails, read the diagnostics block in the error, report what it says, and see quillframe://guide/troubleshooting.",
  ].join('\n'));
});

test('initialize negotiates protocol 2024-11-05', async () => {
  // The SDK hides the negotiated version; ask once more over the same transport.
  const result = await client.request(
    { method: 'initialize', params: { protocolVersion: '2024-11-05', capabilities: {}, clientInfo: { name: 'e2e', version: '1' } } },
    (await import('@modelcontextprotocol/sdk/types.js')).InitializeResultSchema,
  );
  assert.equal(result.protocolVersion, '2024-11-05');
});

test('ping answers', async () => {
  assert.deepEqual(await client.ping(), {});
});

test('resources/list lists the five guides', async () => {
  const { resources } = await client.listResources();
  assert.deepEqual(resources.map((r) => r.uri), [
    'quillframe://guide/workflow',
    'quillframe://guide/chart-types',
    'quillframe://guide/troubleshooting',
    'quillframe://guide/tool-contract',
    'quillframe://guide/capabilities',
  ]);
  for (const resource of resources) assert.equal(resource.mimeType, 'text/markdown');
});

test('resources/read returns a guide', async () => {
  const { contents } = await client.readResource({ uri: 'quillframe://guide/workflow' });
  assert.equal(contents.length, 1);
  assert.equal(contents[0].uri, 'quillframe://guide/workflow');
  assert.equal(contents[0].mimeType, 'text/markdown');
  assert.match(contents[0].text, /^# Chart authoring workflow\n/);
});

test('resources/read of an unknown uri gets the error', async () => {
  await assert.rejects(
    client.readResource({ uri: 'quillframe://guide/Workflow' }),
    (error) => error.code === -32602 && /Unknown resource: quillframe:\/\/guide\/Workflow/.test(error.message),
  );
});
