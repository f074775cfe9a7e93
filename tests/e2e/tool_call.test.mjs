// tools/call through the built `quillframe --mcp` with the official MCP SDK
// client: the pipeline's gates and checks, the fixed describe_chart_types
// text, and a chart preview against a stand-in Hub on the loopback address.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

const binary = process.env.QUILLFRAME_BIN;
let home;
let client;

const durationLine = /\nduration_ms: \d+$/;

function onlyText(result) {
  assert.equal(result.content.length, 1);
  assert.equal(result.content[0].type, 'text');
  return result.content[0].text;
}

before(async () => {
  assert.ok(binary, 'QUILLFRAME_BIN must name the built executable');
  home = mkdtempSync(join(tmpdir(), 'quillframe-e2e-'));
  const env = { ...process.env, HOME: home, QUILLFRAME_MCP_NO_AUTOLAUNCH: '1' };
  for (const name of ['QUILLFRAME_ENV', 'QUILLFRAME_HUB_ENV', 'QUILLFRAME_MCP_DEBUG']) delete env[name];
  const transport = new StdioClientTransport({ command: binary, args: ['--mcp'], env, stderr: 'pipe' });
  client = new Client({ name: 'tool-call-e2e', version: '1.0.0' });
  await client.connect(transport);
});

after(async () => {
  await client?.close();
  if (home) rmSync(home, { recursive: true, force: true });
});

test('describe_chart_types answers its fixed text with the elapsed time', async () => {
  const result = await client.callTool({ name: 'describe_chart_types', arguments: {} });
  assert.equal(result.isError, false);
  const text = onlyText(result);
  assert.match(text, durationLine);
  const fixed = text.replace(durationLine, '');
  assert.equal([...fixed].length, 2718);
  assert.ok(fixed.startsWith('Supported chart types (pass as `type` to create_chart / edit_chart):\n\n'));
  assert.ok(fixed.endsWith('keep one series and set colors via style_series.'));
});

test('a misspelt argument is refused with a suggestion', async () => {
  const result = await client.callTool({ name: 'export_chart_png', arguments: { chart_rf: 'chart-1' } });
  assert.equal(result.isError, true);
  assert.match(
    onlyText(result),
    /^\[export_chart_png\] unknown argument "chart_rf"\. Did you mean "chart_ref"\? Accepted arguments: [a-z_, ]+\.\nduration_ms: \d+$/,
  );
});

test('a tool the build does not release reads as unknown', async () => {
  for (const name of ['explain_label_placement', 'place_chart', 'list_open_presentations', 'List_Charts']) {
    const result = await client.callTool({ name, arguments: { chart_ref: 'chart-1' } });
    assert.equal(result.isError, true, name);
    assert.match(onlyText(result), new RegExp(`^Unknown tool: ${name}\\nduration_ms: \\d+$`));
  }
});

test('a slide reference on a Hub-only tool is refused with the capability payload', async () => {
  const result = await client.callTool({ name: 'export_chart_svg', arguments: { chart_ref: 'ce:abc' } });
  assert.equal(result.isError, true);
  const [sentence, payload, duration] = onlyText(result).split('\n');
  assert.equal(sentence, 'export_chart_svg is unsupported on ce charts.');
  assert.equal(
    payload,
    '{"error":{"capability":"write_chart","code":"quillframe.capability_unavailable","head":"ce","tool":"export_chart_svg"}}',
  );
  assert.match(duration, /^duration_ms: \d+$/);
});

test('without a Hub and with auto-launch off, the error explains itself', async () => {
  const result = await client.callTool({ name: 'render_chart_preview', arguments: { chart_ref: 'chart-1' } });
  assert.equal(result.isError, true);
  const text = onlyText(result);
  assert.ok(
    text.startsWith(
      'Hub is not running and auto-launch is disabled (QUILLFRAME_MCP_NO_AUTOLAUNCH=1). Ask the user to open Quillframe, then retry.\ndiagnostics:\n' +
        `  port_file: ${join(home, '.quillframe', 'mcp-port')}\n` +
        '  port: absent/empty (Hub has not published a port)\n' +
        '  mcp_token: absent\n',
    ),
    text,
  );
  assert.match(text, /\n {2}autolaunch: disabled \(QUILLFRAME_MCP_NO_AUTOLAUNCH=1\)\n {2}note: .*\nduration_ms: \d+$/);
});

test('a preview goes through a published Hub with the token header', async () => {
  const seen = [];
  const hub = createServer((request, response) => {
    let body = '';
    request.on('data', (chunk) => (body += chunk));
    request.on('end', () => {
      seen.push({ method: request.method, url: request.url, token: request.headers['x-quillframe-token'], body });
      response.setHeader('Content-Type', 'application/json');
      if (request.url === '/mcp/port') return response.end('{"port":1}');
      if (request.url.startsWith('/mcp/get?')) return response.end('{"chart_data":{"canvas":{"width":1920,"height":1080}}}');
      if (request.url === '/mcp/export_png') return response.end('{"png_path":"/tmp/preview.png","width":640,"height":360}');
      response.statusCode = 404;
      response.end();
    });
  });
  await new Promise((resolve) => hub.listen(0, '127.0.0.1', resolve));
  try {
    mkdirSync(join(home, '.quillframe'), { recursive: true });
    writeFileSync(join(home, '.quillframe', 'mcp-port'), `${hub.address().port}\n`);
    writeFileSync(join(home, '.quillframe', 'mcp-token'), 'e2e-token\n');
    const result = await client.callTool({
      name: 'render_chart_preview',
      arguments: { chart_ref: 'chart 1', inline: false },
    });
    assert.equal(result.isError, false);
    assert.equal(
      onlyText(result),
      'chart_ref: chart 1\npreview: 640x360px (max_edge=640; inline=false)\npng_path: /tmp/preview.png',
    );
    assert.deepEqual(
      seen.map(({ method, url }) => `${method} ${url}`),
      ['GET /mcp/port', 'GET /mcp/get?window_label=chart%201', 'POST /mcp/export_png'],
    );
    assert.equal(seen[0].token, undefined, 'the health probe carries no token');
    assert.equal(seen[1].token, 'e2e-token');
    assert.deepEqual(JSON.parse(seen[2].body), {
      dimensions: { height: 360, width: 640 },
      scale_factor: 1,
      window_label: 'chart 1',
    });
  } finally {
    hub.close();
    rmSync(join(home, '.quillframe', 'mcp-port'), { force: true });
  }
});
