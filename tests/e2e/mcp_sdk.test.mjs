// Drives the built `quillframe --mcp` with the official MCP SDK client.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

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
  rmSync(home, { recursive: true, force: true });
});

test('initialize reports the protocol and the server', () => {
  assert.deepEqual(client.getServerVersion(), { name: 'quillframe', version: '0.1.0' });
  assert.deepEqual(client.getServerCapabilities(), { tools: {}, resources: {} });
  const instructions = client.getInstructions();
  assert.equal(instructions.split('\n').length, 11);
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
