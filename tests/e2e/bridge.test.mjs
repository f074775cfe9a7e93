// The bridges to slides end to end: a fake browser extension and a fake
// presentation add-in, written from the bridge's message format (protocol
// version 4) with the `ws` client, talk to the real Hub; HTTP routes and the
// MCP adapter (`quillframe --mcp`, driven by the official SDK client) then
// work on their `ce:` and `pptx:` charts.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join } from 'node:path';
import WebSocket from 'ws';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import {
  baseEnvironment, binary, makeDevCertificate, offlineSession, skip, startSignedInHub, tlsPort, waitFor, withHome,
  openReadyChart,
} from './support/hub.mjs';
import { pageProbe } from './support/page.mjs';

// One peer socket: every message it receives is queued; `next(type)` waits
// for the next one of that type, and `on(type, reply)` answers requests.
class FakePeer {
  constructor(url, options = {}) {
    this.socket = new WebSocket(url, options);
    this.received = [];
    this.handlers = new Map();
    this.closed = new Promise((resolve) => this.socket.on('close', (code) => resolve(code)));
    this.socket.on('message', (data, isBinary) => {
      if (isBinary) return;
      const message = JSON.parse(data.toString());
      const handler = this.handlers.get(message.type);
      if (handler) handler(message.payload);
      else this.received.push(message);
    });
  }
  opened() {
    return new Promise((resolve, reject) => {
      this.socket.once('open', resolve);
      this.socket.once('error', reject);
    });
  }
  send(type, payload) {
    this.socket.send(JSON.stringify({ type, payload }));
  }
  on(type, reply) {
    this.handlers.set(type, reply);
  }
  async next(type) {
    return waitFor(`a ${type} message`, () => {
      const at = this.received.findIndex((message) => message.type === type);
      return at < 0 ? null : this.received.splice(at, 1)[0].payload;
    }, 30000);
  }
  close() {
    this.socket.close();
    return this.closed;
  }
}

function bridgeToken(home) {
  return readFileSync(join(home, '.quillframe', 'browser-bridge-token'), 'utf8').trim();
}

const pngBytes = Buffer.from(
  '89504e470d0a1a0a0000000d4948445200000001000000010806000000'
  + '1f15c4890000000d49444154789c6360f8cf00000301010018dd8db40000000049454e44ae426082', 'hex');

async function mcpClient(home, extraEnv = {}) {
  const env = baseEnvironment(home, { QUILLFRAME_MCP_NO_AUTOLAUNCH: '1', ...offlineSession, ...extraEnv });
  const transport = new StdioClientTransport({ command: binary, args: ['--mcp'], env, stderr: 'pipe' });
  const client = new Client({ name: 'bridge-e2e', version: '1.0.0' });
  await client.connect(transport);
  return client;
}

async function callTool(client, name, args) {
  const result = await client.callTool({ name, arguments: args }, undefined, { timeout: 120000 });
  return { isError: result.isError, text: result.content.map((part) => part.text).join('\n') };
}

// An extension that has said hello, reconciled one Slides tab and registered
// one chart session; it answers operations and exports the way the real one
// does (an export's image goes up over HTTP under the call's request id).
async function connectExtension(home, port) {
  const extension = new FakePeer(`ws://127.0.0.1:${port}/mcp/browser/ws`);
  await extension.opened();
  extension.send('hello', { token: bridgeToken(home), bridgeId: 'profile-e2e', protocolVersion: 4, extensionVersion: '9.9.9' });
  const hello = await extension.next('hello_ok');
  assert.equal(hello.protocolVersion, 4);
  assert.equal(hello.heartbeatIntervalMs, 25000);
  assert.equal(hello.serverVersion, '0.1.0');
  assert.match(hello.connectionId, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  const request = await extension.next('reconcile_request');
  assert.equal(request.reason, 'hello');
  assert.equal(request.hubEpoch, hello.hubEpoch);
  extension.send('reconcile_snapshot', {
    hubEpoch: request.hubEpoch,
    nonce: request.nonce,
    complete: true,
    tabs: [{ tabId: 11, presentationId: 'deck-1', slideId: 'slide-1', title: 'Quarterly deck',
      url: 'https://docs.google.com/presentation/d/deck-1', isActive: true }],
  });
  assert.equal((await extension.next('reconcile_ack')).nonce, request.nonce);
  extension.send('session_register', { hubEpoch: hello.hubEpoch, sessionId: 'chart-a', tabId: 11,
    presentationId: 'deck-1', title: 'Revenue', chartType: 'bar', ready: true });
  const ack = await extension.next('session_register_ack');
  assert.deepEqual(ack, { chartRef: 'ce:chart-a', sessionId: 'chart-a' });

  extension.applied = [];
  extension.on('apply_op', (payload) => {
    extension.applied.push(payload);
    const details = payload.op === 'get_chart_data'
      ? { chartData: { type: 'bar', data: [['', 'Sales'], ['2024', 10]] } }
      : { applied: payload.op };
    extension.send('op_result', { requestId: payload.requestId, ok: true, sessionId: payload.sessionId, details });
  });
  extension.on('export_png', async (payload) => {
    const response = await fetch(`http://127.0.0.1:${port}/mcp/browser/export_upload`, {
      method: 'POST',
      headers: {
        'x-quillframe-bridge-token': bridgeToken(home),
        'x-quillframe-hub-epoch': hello.hubEpoch,
        'x-quillframe-request-id': payload.requestId,
        'x-quillframe-width': '640',
        'x-quillframe-height': 'abc',
        'content-type': 'image/png',
      },
      body: pngBytes,
    });
    extension.uploads = (extension.uploads ?? 0) + 1;
    assert.equal(response.status, 200, await response.clone().text());
    // The result message does not answer the call: the upload did.
    extension.send('export_png_result', { requestId: payload.requestId, ok: true, sessionId: payload.sessionId });
  });
  extension.hubEpoch = hello.hubEpoch;
  return extension;
}

test('a fake extension reconciles, registers a chart, answers an operation and uploads an export',
  { skip, timeout: 180000 }, withHome(async (scratch) => {
    const hub = await startSignedInHub(scratch);
    let extension;
    let client;
    try {
      const port = hub.port;
      extension = await connectExtension(hub.home, port);

      const op = await hub.call('POST', '/mcp/op', { window_label: 'ce:chart-a', op: 'style_series',
        args: { series: [{ name: 'Sales', color: '#336699' }] } });
      assert.equal(op.status, 200, op.text);
      assert.equal(op.json.surface, 'ce');
      assert.deepEqual(op.json.details, { applied: 'style_series' });
      const sent = extension.applied.at(-1);
      assert.equal(sent.sessionId, 'chart-a');
      assert.equal(sent.tabId, 11);
      assert.equal(sent.presentationId, 'deck-1');

      const exported = await hub.call('POST', '/mcp/export_png', { window_label: 'ce:chart-a' });
      assert.equal(exported.status, 200, exported.text);
      assert.equal(exported.json.surface, 'ce');
      assert.equal(exported.json.width, 640);
      assert.equal(exported.json.height, null, 'a size header that is no number is left out');
      assert.match(exported.json.png_path, /mcp-exports\/ce-export-[0-9a-f-]{36}\.png$/);
      assert.deepEqual(readFileSync(exported.json.png_path), pngBytes);
      // Exported charts are the user's: a private folder, private files.
      assert.equal(statSync(dirname(exported.json.png_path)).mode & 0o777, 0o700);
      assert.equal(statSync(exported.json.png_path).mode & 0o777, 0o600);

      // An upload for a call that is not waiting (or is no export) completes nothing.
      const stray = await fetch(`http://127.0.0.1:${port}/mcp/pptx/export_upload`, {
        method: 'POST',
        headers: { 'x-quillframe-bridge-token': bridgeToken(hub.home), 'x-quillframe-hub-epoch': extension.hubEpoch,
          'x-quillframe-request-id': 'not-pending' },
        body: pngBytes,
      });
      assert.equal(stray.status, 404);
      assert.equal(await stray.text(), 'unknown or completed CE export request');

      client = await mcpClient(hub.home);
      const data = await callTool(client, 'get_chart_data', { chart_ref: 'ce:chart-a' });
      assert.equal(data.isError, false, data.text);
      assert.match(data.text, /Sales/);
      const styled = await callTool(client, 'style_series', { chart_ref: 'ce:chart-a', series: [{ name: 'Sales', color: '#aa0000' }] });
      assert.equal(styled.isError, false, styled.text);
      assert.equal(extension.applied.at(-1).op, 'style_series');
      const png = await callTool(client, 'export_chart_png', { chart_ref: 'ce:chart-a' });
      assert.equal(png.isError, false, png.text);
      assert.match(png.text, /ce-export-/);

      // The extension goes away: its charts stop answering at once.
      await extension.close();
      await waitFor('the Hub to notice the extension left', async () => {
        const reply = await hub.call('POST', '/mcp/op', { window_label: 'ce:chart-a', op: 'get_chart_data' });
        return reply.status === 502 && reply.text === 'Chrome extension is not connected';
      });
      const gone = await callTool(client, 'get_chart_data', { chart_ref: 'ce:chart-a' });
      assert.equal(gone.isError, true);
      assert.match(gone.text, /Chrome extension is not connected/);
    } catch (error) {
      error.message += `\nHub exit: ${hub.child.exitCode} ${hub.child.signalCode}\nHub stderr:\n${hub.output.stderr}`;
      throw error;
    } finally {
      await client?.close();
      extension?.socket.terminate();
      await hub.stop();
    }
  }, 'quillframe-bridge-'));

// Clicks Send to Slides as the user would and answers with the toast it shows.
const clickSendToSlides = `
  const toast = document.getElementById('qf-toast');
  const button = document.getElementById('qf-send-slides');
  toast.textContent = '';
  button.click();
  for (let i = 0; i < 2400 && !toast.textContent; i++) await new Promise((r) => setTimeout(r, 25));
  return (button.hidden ? 'hidden: ' : 'shown: ') + toast.textContent;`;

test("the chart page's Send to Slides control places the chart through a connected extension",
  { skip, timeout: 180000 }, withHome(async (scratch) => {
    const hub = await startSignedInHub(scratch, { QUILLFRAME_DEV_TOOLS: '1' });
    let extension;
    try {
      const { call } = hub;
      const label = await openReadyChart(call);

      // No extension: the control is not offered, and a send says why.
      assert.equal(await pageProbe(call, label, clickSendToSlides), 'hidden: Chrome extension is not connected');

      extension = await connectExtension(hub.home, hub.port);
      const placements = [];
      extension.on('open_chart', (payload) => {
        placements.push(payload);
        extension.send('open_chart_result', { requestId: payload.requestId, ok: true, objectId: 'chart-object-1' });
      });
      await waitFor('the control to show for the connected extension', async () =>
        (await pageProbe(call, label, "return String(document.getElementById('qf-send-slides').hidden);")) === 'false',
      30000, 250);
      assert.equal(await pageProbe(call, label, clickSendToSlides), 'shown: Chart sent to Google Slides.');
      assert.equal(placements.length, 1);
      const [placement] = placements;
      assert.equal(placement.windowLabel, label);
      assert.equal(placement.presentationId, 'deck-1');
      assert.equal(placement.slideId, 'slide-1');
      assert.equal(placement.tabId, 11);
      // The answer reaches the page with its members in the order ok, error, objectId.
      const sendDirectly = `return JSON.stringify(await window.__quillframeIpc.invoke('hub_send_chart_to_slides', { windowLabel: ${JSON.stringify(label)} }));`;
      assert.equal(await pageProbe(call, label, sendDirectly), '{"ok":true,"objectId":"chart-object-1"}');

      // The extension's refusal reaches the user as it is.
      extension.on('open_chart', (payload) => {
        extension.send('open_chart_result', { requestId: payload.requestId, ok: false, error: 'The slide is locked' });
      });
      assert.equal(await pageProbe(call, label, clickSendToSlides), 'shown: The slide is locked');
      extension.on('open_chart', (payload) => {
        extension.send('open_chart_result', { requestId: payload.requestId, ok: false, error: 'The slide is locked', objectId: 'chart-object-2' });
      });
      assert.equal(await pageProbe(call, label, sendDirectly), '{"ok":false,"error":"The slide is locked","objectId":"chart-object-2"}');
    } catch (error) {
      error.message += `\nHub stderr:\n${hub.output.stderr}`;
      throw error;
    } finally {
      extension?.socket.terminate();
      await hub.stop();
    }
  }, 'quillframe-bridge-'));

test('a fake add-in over wss registers a chart, and a changing operation places it again',
  { skip, timeout: 180000 }, withHome(async (scratch) => {
    const home = join(scratch, 'home');
    mkdirSync(home, { recursive: true });
    const certificate = makeDevCertificate(home);
    const hub = await startSignedInHub(scratch);
    let addin;
    let extension;
    let client;
    try {
      const secure = await tlsPort(hub, hub.port);
      addin = new FakePeer(`wss://127.0.0.1:${secure}/mcp/pptx/ws`, { ca: certificate });
      await addin.opened();
      addin.send('hello', { token: bridgeToken(hub.home), bridgeId: 'addin-e2e', protocolVersion: 4 });
      const hello = await addin.next('hello_ok');
      assert.equal(hello.protocolVersion, 4);
      addin.send('session_register', { sessionId: 'pp-1', presentationId: 'Deck.pptx', title: 'Margins' });
      assert.deepEqual(await addin.next('session_register_ack'), { chartRef: 'pptx:pp-1', sessionId: 'pp-1' });

      const steps = [];
      addin.on('apply_op', (payload) => {
        steps.push(['apply_op', payload.op]);
        addin.send('op_result', { requestId: payload.requestId, ok: true, sessionId: 'pp-1', resize: { width: 800, height: 450 } });
      });
      addin.on('place_chart', (payload) => {
        steps.push(['place_chart', payload.sessionId]);
        addin.send('place_chart_result', { requestId: payload.requestId, ok: true, sessionId: 'pp-1', objectId: 'shape-7' });
      });

      const changed = await hub.call('POST', '/mcp/op', { window_label: 'pptx:pp-1', op: 'set_chart_furniture', args: { title: 'Margins 2024' } });
      assert.equal(changed.status, 200, changed.text);
      assert.equal(changed.json.status, 'placed');
      assert.deepEqual(changed.json.resized, { canvas_height: 450, canvas_width: 800, note: changed.json.resized.note });
      const read = await hub.call('POST', '/mcp/op', { window_label: 'pptx:pp-1', op: 'get_chart_state' });
      assert.equal(read.status, 200, read.text);
      assert.deepEqual(steps, [['apply_op', 'set_chart_furniture'], ['place_chart', 'pp-1'], ['apply_op', 'get_chart_state']],
        'placed again after the change only');

      extension = await connectExtension(hub.home, hub.port);
      const before = await hub.call('GET', '/mcp/pptx/sessions');
      assert.equal(before.json?.connected, true, before.text);
      assert.deepEqual(before.json.sessions.map((session) => session.sessionId), ['pp-1']);

      // The add-in leaving ends its sessions; the extension's stay. Our side
      // of the socket can report it closed a moment before the Hub has read
      // the end of it, and an operation sent in that moment is queued for the
      // add-in and waits out its whole time-out, so the wait only reads the
      // bridge state; the operation is sent once the Hub has seen the end.
      const closeCode = await addin.close();
      let last;
      await waitFor('the Hub to see the add-in gone', async () => {
        last = await hub.call('GET', '/mcp/pptx/sessions');
        return last.status === 200 && last.json.connected === false;
      }).catch((error) => {
        throw new Error(`${error.message}; the add-in's socket closed with ${closeCode}, the last answer was ${last?.status} ${last?.text}`);
      });
      assert.deepEqual(last.json.sessions, []);
      const gone = await hub.call('POST', '/mcp/op', { window_label: 'pptx:pp-1', op: 'get_chart_state' });
      assert.equal(gone.status, 502, gone.text);
      assert.equal(gone.text, 'PowerPoint add-in is not connected');
      const stillThere = await hub.call('POST', '/mcp/op', { window_label: 'ce:chart-a', op: 'get_chart_data' });
      assert.equal(stillThere.status, 200, stillThere.text);
    } finally {
      await client?.close();
      addin?.socket.terminate();
      extension?.socket.terminate();
      await hub.stop();
    }
  }, 'quillframe-bridge-'));

test('on an acceptance build the adapter lists the presentations the extension reports',
  { skip, timeout: 180000 }, withHome(async (scratch) => {
    const hub = await startSignedInHub(scratch, { QUILLFRAME_ENV: 'acceptance' });
    let extension;
    let client;
    try {
      extension = await connectExtension(hub.home, hub.port);
      client = await mcpClient(hub.home, { QUILLFRAME_ENV: 'acceptance' });
      const listed = await callTool(client, 'list_open_presentations', {});
      assert.equal(listed.isError, false, listed.text);
      assert.match(listed.text, /deck-1/);
    } finally {
      await client?.close();
      extension?.socket.terminate();
      await hub.stop();
    }
  }, 'quillframe-bridge-'));
