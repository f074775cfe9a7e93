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
import { removeHome } from './support/hub.mjs';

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
  if (home) await removeHome(home);
});

// The fixed text, line by line as clients have been told it.
const describeChartTypesLines = [
  "Supported chart types (pass as `type` to create_chart / edit_chart):",
  "",
  "- clusteredBar: Side-by-side bars comparing series within each category. Data: header row + >=1 series row. (No 'bar' alias — pass clusteredBar.)",
  "- stackedBar: Bars stacked to show composition and category totals.",
  "- stackedBar100: Stacked bars normalized to 100% — compares mix, not size.",
  "- line: Trends over an ordered domain, one line per series.",
  "- stackedArea / stackedArea100: Filled lines; stackedArea100 normalizes to 100% to show changing mix.",
  "- pie (alias: donut): Share of a single total across categories. Data: [Category, Value] rows.",
  "- scatter (alias: bubble): Points positioned by two metrics, optionally sized. MAPS DIFFERENTLY from every other type: `categories` names one POINT each, and the series are metric columns in order — series[0] on x, series[1] on y, optional series[2] sizing the bubbles. Example: categories [\"Germany\",\"Spain\",\"UK\"] with series [{name:\"Growth %\",values:[14,9,6]},{name:\"Margin %\",values:[3.1,1.4,5.2]},{name:\"GMV\",values:[8.2,2.1,6.4]}] gives three labeled bubbles. All points land in one group, so the legend starts hidden; get_chart_state.structure.scatter lists the resolved points.",
  "- waterfall: Running total showing how contributions bridge two values. Pass ONE series for a classic bridge. Passing MORE than one series is supported and gives a stacked waterfall: each column stacks its series, colored by the series palette (style_series). Bars are colored by SERIES, never by the sign of their value — to make one bar a different color use style_series.categoryColors. Total columns draw as one solid bar unless you set showSegments on them.",
  "- mekko (Marimekko): Variable-width stacked bars where BOTH axes are percentages.",
  "- barMekko (Bar Mekko): Bars whose WIDTH encodes one metric and HEIGHT another. series[0] = bar widths (e.g. revenue) and is NOT drawn; series[1..] = stacked height segments. Requires >=2 series.",
  "- combo: Mixed bar and line series on shared or dual axes (configure with setup_chart_type.combo). seriesTypes marks each series as bar or line. barLayout is shared by every bar series: stacked (default) or clustered. Use barLayout=clustered for clustered bars plus a line; stacked and clustered cannot be mixed in one combo.",
  "",
  "Choosing between look-alikes:",
  "- Uniform-width bars, absolute values -> clusteredBar or stackedBar.",
  "- Uniform-width bars, only the mix matters -> stackedBar100.",
  "- Bars with NON-UNIFORM widths, or an x-axis caption naming a second metric (e.g. 'Revenues, 2025') -> mekko (both axes %) or barMekko (one value per bar, width from a second series).",
  "- Wanting a different color per bar is NOT a chart type: keep one series and set colors via style_series.",
];

test('describe_chart_types answers its fixed text with the elapsed time', async () => {
  const result = await client.callTool({ name: 'describe_chart_types', arguments: {} });
  assert.equal(result.isError, false);
  const text = onlyText(result);
  assert.match(text, durationLine);
  const fixed = text.replace(durationLine, '');
  assert.equal(fixed, describeChartTypesLines.join('\n'));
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
    // A loaded machine may answer the health probe late and get probed again:
    // how many probes there were is the adapter's business, not the contract.
    const probes = seen.filter(({ method, url }) => method === 'GET' && url === '/mcp/port');
    const calls = seen.filter((request) => !probes.includes(request));
    assert.ok(probes.length >= 1, 'the Hub is probed before the call');
    for (const probe of probes) assert.equal(probe.token, undefined, 'a health probe carries no token');
    assert.deepEqual(
      calls.map(({ method, url, token }) => `${method} ${url} token=${token}`),
      ['GET /mcp/get?window_label=chart%201 token=e2e-token', 'POST /mcp/export_png token=e2e-token'],
    );
    assert.deepEqual(JSON.parse(calls[1].body), {
      dimensions: { height: 360, width: 640 },
      scale_factor: 1,
      window_label: 'chart 1',
    });
  } finally {
    hub.close();
    rmSync(join(home, '.quillframe', 'mcp-port'), { force: true });
  }
});
