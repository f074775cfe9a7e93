// The tool catalogue as an MCP client sees it: tools/list from the built
// `quillframe --mcp`, on a normal and on an acceptance build, with every
// input schema compiled and exercised by a strict JSON Schema validator.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import Ajv from 'ajv';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { removeHome } from './support/hub.mjs';

const binary = process.env.QUILLFRAME_BIN;

// The tool registry table is the one list of tool names; read it from its
// source rather than keeping a second copy here.
function registryRows() {
  const source = readFileSync(new URL('../../src/tool_table/tool_registry.cpp', import.meta.url), 'utf8');
  const rows = [...source.matchAll(/^\s*\{"([a-z_]+)", \w+, \w+, M::(\w+)\},$/gm)].map((m) => ({
    name: m[1],
    maturity: m[2],
  }));
  assert.equal(rows.length, 32, 'every registry row is parsed');
  return rows;
}

const rows = registryRows();
const allNames = rows.map((row) => row.name);
const publicNames = rows.filter((row) => row.maturity === 'public_release').map((row) => row.name);

let home;
const clients = [];

async function listTools(extraEnv) {
  const env = { ...process.env, HOME: home, QUILLFRAME_MCP_NO_AUTOLAUNCH: '1', ...extraEnv };
  for (const name of ['QUILLFRAME_ENV', 'QUILLFRAME_HUB_ENV']) if (!(name in extraEnv)) delete env[name];
  const transport = new StdioClientTransport({ command: binary, args: ['--mcp'], env, stderr: 'pipe' });
  const client = new Client({ name: 'catalogue-e2e', version: '1.0.0' });
  clients.push(client);
  await client.connect(transport);
  const { tools } = await client.listTools();
  return tools;
}

let publicTools;
let acceptanceTools;

before(async () => {
  assert.ok(binary, 'QUILLFRAME_BIN must name the built executable');
  home = mkdtempSync(join(tmpdir(), 'quillframe-catalogue-'));
  publicTools = await listTools({});
  acceptanceTools = await listTools({ QUILLFRAME_ENV: ' Acceptance ' });
});

after(async () => {
  for (const client of clients) await client.close();
  await removeHome(home);
});

test('a normal build lists the 29 released tools in registry order', () => {
  assert.equal(publicTools.length, 29);
  assert.deepEqual(publicTools.map((tool) => tool.name), publicNames);
});

test('an acceptance build lists all 32 tools in registry order', () => {
  assert.deepEqual(acceptanceTools.map((tool) => tool.name), allNames);
});

test('every tool carries its title, description and annotations', () => {
  for (const tool of acceptanceTools) {
    assert.equal(typeof tool.title, 'string', tool.name);
    assert.ok(tool.description.length > 0, tool.name);
    assert.deepEqual(Object.keys(tool.annotations).sort(),
      ['destructiveHint', 'idempotentHint', 'openWorldHint', 'readOnlyHint', 'title'], tool.name);
    assert.equal(tool.annotations.title, tool.title, tool.name);
    assert.equal(tool.annotations.openWorldHint, false, tool.name);
    assert.ok(!(tool.annotations.readOnlyHint && tool.annotations.destructiveHint), tool.name);
  }
  const byName = Object.fromEntries(acceptanceTools.map((tool) => [tool.name, tool]));
  assert.equal(byName.create_and_export_chart_png.title, 'Create And Export Chart PNG');
  assert.equal(byName.export_chart_svg.title, 'Export Chart SVG');
  assert.equal(byName.save_chart_as.title, 'Save Chart As');
  assert.deepEqual(byName.close_chart.annotations,
    { title: 'Close Chart', readOnlyHint: false, destructiveHint: true, idempotentHint: false, openWorldHint: false });
  // Texts reach the client byte for byte, non-ASCII punctuation included.
  assert.equal(Buffer.byteLength(byName.manage_axis_breaks.description, 'utf8'), 758);
  assert.match(byName.manage_axis_breaks.description, /ticks go \u2026 -4, then -46/);
});

test('the released tools are the same records as on an acceptance build', () => {
  const byName = Object.fromEntries(acceptanceTools.map((tool) => [tool.name, tool]));
  for (const tool of publicTools) assert.deepEqual(tool, byName[tool.name]);
});

// `strict: true` keeps every strict check (unknown keywords, required
// members that are not declared, and so on). The one relaxation: a few
// arguments accept two kinds of value, written as a two-name `type` array
// such as ["string", "number"] (aspect_ratio, endCategory, ...). Strict mode
// allows such a union only with "null" unless union types are allowed.
function strictAjv() {
  return new Ajv({ strict: true, allErrors: true, allowUnionTypes: true });
}

test('every input schema compiles under a strict validator', () => {
  const ajv = strictAjv();
  for (const tool of acceptanceTools) {
    assert.doesNotThrow(() => ajv.compile(tool.inputSchema), tool.name);
  }
});

const argumentCases = [
  ['list_charts', {}, true],
  ['list_charts', { limit: 1 }, true],
  ['list_charts', { limit: 0 }, false],
  ['get_active_chart', {}, true],
  ['get_active_chart', { limit: 1 }, false],
  ['wait_for_chart_ready', { timeout_ms: 10 }, false],
  ['wait_for_chart_ready', { chart_ref: 'chart-1', timeout_ms: 0 }, false],
  ['export_chart_png', { chart_ref: 'c', scale_factor: 8, preset: 'fpa' }, true],
  ['export_chart_png', { chart_ref: 'c', scale_factor: 9 }, false],
  ['export_chart_png', { chart_ref: 'c', preset: 'FPA' }, false],
  ['export_chart_png', { chart_ref: 'c', dimensions: { width: 10 } }, true],
  ['export_chart_png', { chart_ref: 'c', dimensions: { width: 10, depth: 2 } }, false],
  ['export_chart_svg', { chart_ref: 'c', inline: 'yes' }, false],
  ['set_chart_data', { chart_ref: 'c', chart_data: { anything: [1] } }, true],
  ['set_chart_data', { chart_ref: 'c', chart_data: [] }, false],
  ['set_chart_data', { chart_ref: 'c' }, false],
  ['get_chart_layout', { chart_ref: 'c', grid_cols: 24, grid_rows: 2 }, true],
  ['get_chart_layout', { chart_ref: 'c', grid_cols: 25 }, false],
  ['explain_label_placement', { chart_ref: 'c', top_n: 37 }, false],
  ['explain_label_placement', { chart_ref: 'c', probe_x: 1.5, probe_y: -2.25 }, true],
  ['render_chart_preview', { chart_ref: 'c', max_edge: 127 }, false],
  ['render_chart_preview', { chart_ref: 'c', max_edge: 2048, inline: false }, true],
  ['save_chart_as', { chart_ref: 'c', file_path: '/tmp/x.png' }, false],
  ['apply_chart_ops', { chart_ref: 'c', ops: [] }, false],
  ['apply_chart_ops', { chart_ref: 'c', ops: [{ tool: 'set_layout', args: { canvas: {} } }] }, true],
  ['apply_chart_ops', { chart_ref: 'c', ops: [{ tool: 'create_chart' }] }, false],
  ['apply_chart_ops', { chart_ref: 'c', ops: [{ tool: 'set_layout', extra: 1 }] }, false],
  ['format_numbers', { chart_ref: 'c', decimals: 10, scale: 'B' }, true],
  ['format_numbers', { chart_ref: 'c', decimals: -1 }, false],
  ['format_numbers', { chart_ref: 'c', scale: 'k' }, false],
  ['set_chart_furniture', { chart_ref: 'c', dataLabelParts: [] }, false],
  ['set_chart_furniture', { chart_ref: 'c', dataLabelParts: ['text', 'text'] }, false],
  ['set_chart_furniture', { chart_ref: 'c', dataLabelTexts: [{ series: 'A' }] }, false],
  ['set_chart_furniture', { chart_ref: 'c', dataLabelTexts: [{ text: 'x', seriesIndex: -1 }] }, false],
  ['set_chart_furniture', { chart_ref: 'c', dataLabelTexts: [{ text: '' }], legendPosition: 'topLeft' }, true],
  ['configure_axes', { chart_ref: 'c', yAxisMin: null, yAxisMax: 5 }, true],
  ['configure_axes', { chart_ref: 'c', yAxisMin: 'low' }, false],
  ['configure_axes', { chart_ref: 'c', axes: [] }, false],
  ['configure_axes', { chart_ref: 'c', axes: [{}] }, true],
  ['configure_axes', { chart_ref: 'c', axes: [{ yAxisMin: 1 }] }, false],
  ['apply_house_style', { chart_ref: 'c', palette: [], title: { fontSize: 12 } }, true],
  ['apply_house_style', { chart_ref: 'c', title: { fontSize: '12' } }, false],
  ['apply_house_style', { chart_ref: 'c', legend: { bold: true } }, false],
  ['manage_axis_breaks', { chart_ref: 'c', action: 'add', gapPixels: 20 }, true],
  ['manage_axis_breaks', { chart_ref: 'c', action: 'list' }, false],
  ['manage_axis_breaks', { chart_ref: 'c', action: 'add', style: 'zigzag' }, false],
  ['describe_chart_types', {}, true],
  ['describe_chart_types', { type: 'pie' }, false],
];

test('input schemas accept and refuse arguments as documented', () => {
  const ajv = strictAjv();
  const byName = Object.fromEntries(acceptanceTools.map((tool) => [tool.name, ajv.compile(tool.inputSchema)]));
  for (const [name, args, valid] of argumentCases) {
    const validate = byName[name];
    assert.equal(validate(args), valid, `${name} ${JSON.stringify(args)}: ${ajv.errorsText(validate.errors)}`);
  }
  // A tool that requires anything refuses the empty arguments object; every
  // tool that works on an existing chart requires its reference.
  for (const tool of acceptanceTools) {
    if (!('required' in tool.inputSchema)) continue;
    assert.equal(byName[tool.name]({}), false, tool.name);
    if ('chart_ref' in tool.inputSchema.properties) assert.ok(tool.inputSchema.required.includes('chart_ref'), tool.name);
  }
});

// Members go out in byte order of their names and whole bounds without a
// fraction; check the bytes on the wire, before any client parses them.
test('tools/list is written with byte-ordered members', async () => {
  const child = spawn(binary, ['--mcp'], {
    env: { ...process.env, HOME: home, QUILLFRAME_MCP_NO_AUTOLAUNCH: '1' },
    stdio: ['pipe', 'pipe', 'ignore'],
  });
  const lines = createInterface({ input: child.stdout });
  const replies = lines[Symbol.asyncIterator]();
  const send = (message) => child.stdin.write(`${JSON.stringify(message)}\n`);
  try {
    send({ jsonrpc: '2.0', id: 1, method: 'initialize',
      params: { protocolVersion: '2024-11-05', capabilities: {}, clientInfo: { name: 'raw', version: '1' } } });
    await replies.next();
    send({ jsonrpc: '2.0', method: 'notifications/initialized' });
    send({ jsonrpc: '2.0', id: 2, method: 'tools/list' });
    const { value: text } = await replies.next();
    assert.ok(text.includes(
      '{"annotations":{"destructiveHint":false,"idempotentHint":true,"openWorldHint":false,'
      + '"readOnlyHint":true,"title":"List Charts"},"description":"List open charts on both surfaces: '));
    assert.ok(text.includes(
      '"inputSchema":{"additionalProperties":false,"properties":{"limit":{"description":'
      + '"Max charts to return (default 20).","minimum":1,"type":"integer"}},"type":"object"},'
      + '"name":"list_charts","title":"List Charts"}'));
    assert.ok(text.includes('"required":["chart_ref","chart_data"]'));
  } finally {
    child.stdin.end();
    lines.close();
    child.kill();
  }
});
