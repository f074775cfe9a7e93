// The routes the browser extension and the presentation add-in read over
// HTTP, end to end: the real Hub with one real chart window, called with the
// bridge token the Hub wrote to ~/.quillframe/browser-bridge-token. Raw
// requests (node:http) where the test must choose the Host header or send a
// byte fetch would refuse.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { request as httpRequest } from 'node:http';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { skip, startSignedInHub, withHome } from './support/hub.mjs';

const uuid = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

// One GET with exactly these headers; the body as bytes.
function rawGet(port, path, headers) {
  return new Promise((resolve, reject) => {
    const req = httpRequest({ host: '127.0.0.1', port, path, method: 'GET', headers, setHost: !('Host' in headers) }, (res) => {
      const chunks = [];
      res.on('data', (chunk) => chunks.push(chunk));
      res.on('end', () => {
        const body = Buffer.concat(chunks);
        resolve({ status: res.statusCode, headers: res.headers, body, text: body.toString('utf8') });
      });
    });
    req.on('error', reject);
    req.end();
  });
}

// The width and height in a PNG's IHDR.
function pngSize(bytes) {
  assert.deepEqual([...bytes.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a], 'PNG signature');
  assert.equal(bytes.toString('latin1', 12, 16), 'IHDR');
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
}

test('bridge routes: configuration, session lists, window list, chart, PNG export and the refusals', { skip, timeout: 180000 }, withHome(async (scratch) => {
  const hub = await startSignedInHub(scratch);
  let code;
  try {
    const { call, home } = hub;
    const port = Number(readFileSync(join(home, '.quillframe', 'mcp-port'), 'utf8').trim());
    const bridgeToken = readFileSync(join(home, '.quillframe', 'browser-bridge-token'), 'utf8');
    assert.match(bridgeToken, /\n$/);
    const token = bridgeToken.trim();
    assert.match(token, uuid);
    const bridge = (path, extra = {}) => rawGet(port, path, { 'x-quillframe-bridge-token': token, ...extra });

    // What the peers read before they connect: no MCP token, no bridge token.
    const browserConfig = await rawGet(port, '/mcp/browser/config', {});
    assert.equal(browserConfig.status, 200);
    assert.equal(browserConfig.text, `{"heartbeatIntervalMs":25000,"protocolVersion":4,"token":"${token}","wsPath":"/mcp/browser/ws"}`);
    const pptxConfig = await rawGet(port, '/mcp/pptx/config', {});
    assert.equal(pptxConfig.status, 200);
    const pptx = JSON.parse(pptxConfig.text);
    assert.match(pptx.hubEpoch, uuid);
    assert.equal(pptxConfig.text,
      `{"heartbeatIntervalMs":25000,"hubEpoch":"${pptx.hubEpoch}","protocolVersion":4,"token":"${token}","wsPath":"/mcp/pptx/ws"}`);
    assert.equal(JSON.parse((await rawGet(port, '/mcp/pptx/config', {})).text).hubEpoch, pptx.hubEpoch, 'one epoch per run');

    // With no peer attached the lists are empty and the mirror not yet trusted.
    const browserSessions = await rawGet(port, '/mcp/browser/sessions', {});
    assert.equal(browserSessions.status, 200);
    assert.equal(browserSessions.text, `{"connected":false,"hubEpoch":"${pptx.hubEpoch}","sessions":[],"syncing":true}`);
    assert.deepEqual((await call('GET', '/mcp/sessions')).json, JSON.parse(browserSessions.text));
    assert.equal((await rawGet(port, '/mcp/pptx/sessions', {})).text, `{"connected":false,"hubEpoch":"${pptx.hubEpoch}","sessions":[]}`);
    const presentations = await call('GET', '/mcp/presentations');
    assert.equal(presentations.status, 404, 'served with its tool, which ordinary builds do not offer');
    assert.equal(presentations.text, 'Unknown tool: list_open_presentations');

    const created = await call('POST', '/mcp/create_async', {});
    assert.equal(created.status, 200, created.text);
    const label = created.json.window_label;
    const ready = await call('GET', `/mcp/wait_ready?window_label=${label}&timeout_ms=30000`);
    assert.equal(ready.status, 200, ready.text);

    // The window list is the MCP one.
    const windows = await bridge('/mcp/browser/windows');
    assert.equal(windows.status, 200, windows.text);
    assert.deepEqual(JSON.parse(windows.text), (await call('GET', '/mcp/windows')).json);
    assert.ok(JSON.parse(windows.text).windows.some((row) => row.window_label === label && row.kind === 'chart'));

    // The chart as the page holds it.
    const chart = await bridge(`/mcp/browser/chart?window_label=${label}`);
    assert.equal(chart.status, 200, chart.text);
    const pageData = (await call('POST', '/mcp/op', { window_label: label, op: 'get_chart_data' })).json.details.chart_data;
    assert.deepEqual(JSON.parse(chart.text), { ok: true, window_label: label, chart_data: pageData });

    // The refusals, route by route.
    const absent = 'chart-00000000-0000-4000-8000-000000000000';
    const routes = [
      { name: 'windows', path: '/mcp/browser/windows' },
      { name: 'chart', path: `/mcp/browser/chart?window_label=${label}` },
      { name: 'export_png', path: `/mcp/browser/export_png?window_label=${label}` },
    ];
    const tokenCases = [
      { name: 'token missing', headers: {} },
      { name: 'token wrong', headers: { 'x-quillframe-bridge-token': token.replace(/.$/, (c) => (c === '0' ? '1' : '0')) } },
      // (A space after the token never reaches the check: HTTP drops the white
      // space around a header's value. The unit tests compare such values.)
      { name: 'token cut short', headers: { 'x-quillframe-bridge-token': token.slice(0, -1) } },
      { name: 'token with a non-ASCII byte', headers: { 'x-quillframe-bridge-token': `${token}\u00e9` } },
      { name: 'the MCP token instead', headers: { 'x-quillframe-token': readFileSync(join(home, '.quillframe', 'mcp-token'), 'utf8').trim() } },
    ];
    for (const route of routes) {
      for (const c of tokenCases) {
        const reply = await rawGet(port, route.path, c.headers);
        assert.equal(reply.status, 401, `${route.name}, ${c.name}`);
        assert.equal(reply.text, 'invalid bridge token', `${route.name}, ${c.name}`);
        assert.match(reply.headers['content-type'], /^text\/plain/);
      }
      const foreignHost = await bridge(route.path, { Host: `evil.example:${port}` });
      assert.equal(foreignHost.status, 403, `${route.name}, foreign Host`);
      assert.equal(foreignHost.text, '', `${route.name}, foreign Host gets no body`);
      const webPage = await bridge(route.path, { Origin: 'https://evil.example' });
      assert.equal(webPage.status, 403, `${route.name}, a web page's origin`);
    }

    const cases = [
      { name: 'chart: popover label', path: '/mcp/browser/chart?window_label=popover-1', status: 400, text: 'window_label must be a chart window' },
      { name: 'chart: label in capitals', path: `/mcp/browser/chart?window_label=${label.toUpperCase()}`, status: 400, text: 'window_label must be a chart window' },
      { name: 'chart: no label', path: '/mcp/browser/chart', status: 400, prefix: 'Failed to deserialize query string: ' },
      { name: 'chart: no such window', path: `/mcp/browser/chart?window_label=${absent}`, status: 404, text: 'window not found' },
      { name: 'export: popover label', path: '/mcp/browser/export_png?window_label=popover-1', status: 400, text: 'window_label must be a chart window' },
      { name: 'export: no such window', path: `/mcp/browser/export_png?window_label=${absent}`, status: 404, text: 'window not found' },
      { name: 'export: scale 1.5', path: `/mcp/browser/export_png?window_label=${label}&scale_factor=1.5`, status: 400, prefix: 'Failed to deserialize query string: ' },
      { name: 'export: scale -1', path: `/mcp/browser/export_png?window_label=${label}&scale_factor=-1`, status: 400, prefix: 'Failed to deserialize query string: ' },
      { name: 'export: no label', path: '/mcp/browser/export_png?scale_factor=2', status: 400, prefix: 'Failed to deserialize query string: ' },
      // The query is read before the token is looked at.
      { name: 'export: bad query without a token', path: `/mcp/browser/export_png?window_label=${label}&scale_factor=x`, status: 400,
        prefix: 'Failed to deserialize query string: ', headers: {} },
    ];
    for (const c of cases) {
      const reply = c.headers ? await rawGet(port, c.path, c.headers) : await bridge(c.path);
      assert.equal(reply.status, c.status, `${c.name}: ${reply.text}`);
      if (c.text !== undefined) assert.equal(reply.text, c.text, c.name);
      else assert.ok(reply.text.startsWith(c.prefix) && reply.text.length > c.prefix.length, `${c.name}: ${reply.text}`);
    }

    // The PNG: its bytes, and the size headers the page's report carried.
    const scales = [
      { name: 'default scale', query: '', scale: 4 },
      { name: 'scale 0 renders at 1', query: '&scale_factor=0', scale: 1 },
      { name: 'scale 20 renders at 8', query: '&scale_factor=20', scale: 8 },
    ];
    for (const c of scales) {
      const reply = await bridge(`/mcp/browser/export_png?window_label=${label}${c.query}`);
      assert.equal(reply.status, 200, `${c.name}: ${reply.text}`);
      assert.equal(reply.headers['content-type'], 'image/png', c.name);
      const size = pngSize(reply.body);
      const header = (name) => Number(reply.headers[`x-quillframe-${name}`]);
      for (const name of ['width', 'height', 'canvas-width', 'canvas-height']) {
        assert.match(reply.headers[`x-quillframe-${name}`] ?? '', /^[0-9]+$/, `${c.name}: ${name} header`);
      }
      assert.equal(header('width'), size.width, c.name);
      assert.equal(header('height'), size.height, c.name);
      assert.equal(header('width'), header('canvas-width') * c.scale, `${c.name}: width is the canvas times the scale`);
      assert.equal(header('height'), header('canvas-height') * c.scale, c.name);
    }
  } finally {
    code = await hub.stop();
  }
  assert.equal(code, 0, hub.output.stderr);
}, 'quillframe-bridge-routes-'));
