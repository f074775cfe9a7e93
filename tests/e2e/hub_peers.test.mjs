// Who may talk to the Hub, tried on loopback against the real executable and
// bounded in count and time: a process of another user is dropped before any
// route or socket answers it, the bridge token's holders cannot fill the
// Hub's connections with add-in sockets, and bodies sent without the bridge
// token to the upload routes are never read.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import net from 'node:net';
import WebSocket from 'ws';
import {
  hubAddress, skip, startHub, stopHub, waitFor, withHome as withTempHome,
} from './support/hub.mjs';

const withHome = (body) => withTempHome(body, 'quillframe-peers-');

const silentHub = (home) => startHub(home, { env: { QUILLFRAME_SILENT_BOOT: '1' } });

async function getJson(port, path, headers = {}) {
  const response = await fetch(`http://127.0.0.1:${port}${path}`, { headers, signal: AbortSignal.timeout(10000) });
  assert.equal(response.status, 200, `${path} answered ${response.status}`);
  return response.json();
}

// Sends `request` on a raw connection and reports what came back before the
// connection closed (or `waitMs` passed): { received, closed }. Run as a
// separate node process so it can be started as another user.
const rawClientScript = `
const net = require('node:net');
const [port, request, waitMs] = [Number(process.argv[1]), Buffer.from(process.argv[2], 'base64'), Number(process.argv[3])];
const socket = net.connect(port, '127.0.0.1');
let received = '';
let closed = false;
const report = () => { process.stdout.write(JSON.stringify({ received, closed })); process.exit(0); };
const timer = setTimeout(() => { socket.destroy(); report(); }, waitMs);
socket.on('connect', () => socket.write(request));
socket.on('data', (chunk) => { received += chunk; });
socket.on('error', () => {});
socket.on('close', () => { closed = true; clearTimeout(timer); report(); });
`;

function rawRequest(port, request, { asNobody = false, waitMs = 5000 } = {}) {
  const encoded = Buffer.from(request, 'latin1').toString('base64');
  const node = [process.execPath, '-e', rawClientScript, String(port), encoded, String(waitMs)];
  const [command, ...args] = asNobody
    ? ['setpriv', '--reuid=nobody', '--regid=nogroup', '--clear-groups', ...node]
    : node;
  return new Promise((resolve, reject) => {
    const child = spawn(command, args, { stdio: ['ignore', 'pipe', 'pipe'] });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (chunk) => { stdout += chunk; });
    child.stderr.on('data', (chunk) => { stderr += chunk; });
    child.on('error', reject);
    child.on('exit', (code) => {
      if (code !== 0) reject(new Error(`raw client exited with ${code}: ${stderr}`));
      else resolve(JSON.parse(stdout));
    });
  });
}

const notRoot = process.getuid?.() !== 0 ? 'needs root to start a client as the user nobody' : false;

test('a process of another user is dropped before any route or WebSocket answers it', { skip: skip || notRoot }, withHome(async (home) => {
  const hub = silentHub(home);
  try {
    const { port } = await hubAddress(home, 30000);
    const requests = {
      // The route that hands out the bridge token.
      config: `GET /mcp/browser/config HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n\r\n`,
      port: `GET /mcp/port HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n\r\n`,
      websocket: `GET /mcp/pptx/ws HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n`
        + 'Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n',
      http2: 'PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n\x00\x00\x00\x04\x00\x00\x00\x00\x00',
    };
    for (const [name, request] of Object.entries(requests)) {
      const stranger = await rawRequest(port, request, { asNobody: true });
      assert.deepEqual(stranger, { received: '', closed: true }, `${name} as nobody`);
    }
    // The same requests from the Hub's own user are answered.
    const own = await rawRequest(port, requests.config, { waitMs: 2000 });
    assert.match(own.received, /^HTTP\/1\.1 200 /);
    const upgrade = await rawRequest(port, requests.websocket, { waitMs: 2000 });
    assert.match(upgrade.received, /^HTTP\/1\.1 101 /);
  } finally {
    await stopHub(hub);
  }
}));

// Opens an add-in socket and says hello: resolves with the socket once the
// Hub accepted it, or null when the Hub closed it instead.
function openAddIn(port, token, index) {
  return new Promise((resolve) => {
    const socket = new WebSocket(`ws://127.0.0.1:${port}/mcp/pptx/ws`);
    let settled = false;
    const settle = (value) => {
      if (!settled) {
        settled = true;
        resolve(value);
      }
    };
    socket.on('open', () => {
      socket.send(JSON.stringify({ type: 'hello', payload: { token, bridgeId: `bridge-${index}`, protocolVersion: 4 } }));
    });
    socket.on('message', (data) => {
      if (JSON.parse(String(data)).type === 'hello_ok') settle(socket);
    });
    socket.on('error', () => settle(null));
    socket.on('close', () => settle(null));
  });
}

test('300 add-in sockets holding the bridge token leave GET /mcp/port answering', { skip }, withHome(async (home) => {
  const hub = silentHub(home);
  const sockets = [];
  try {
    const { port } = await hubAddress(home, 30000);
    const { token } = await getJson(port, '/mcp/pptx/config');
    for (let batch = 0; batch < 300; batch += 25) {
      const accepted = await Promise.all(Array.from({ length: 25 }, (_, offset) => openAddIn(port, token, batch + offset)));
      sockets.push(...accepted.filter(Boolean));
    }
    // The oldest sockets that no longer hold the bridge are closed as new
    // ones arrive; the add-in that said hello last stays connected.
    const stillOpen = () => sockets.filter((socket) => socket.readyState !== WebSocket.CLOSED).length;
    await waitFor('the Hub to close the surplus add-in sockets', () => stillOpen() <= 16, 20000);
    const sessions = await getJson(port, '/mcp/pptx/sessions');
    assert.equal(sessions.connected, true);
    for (let round = 0; round < 20; ++round) {
      const { port: answered } = await getJson(port, '/mcp/port');
      assert.equal(answered, port);
    }
  } finally {
    for (const socket of sockets) socket.terminate();
    await stopHub(hub);
  }
}));

test('bodies sent to the upload routes without the bridge token are refused from the head', { skip }, withHome(async (home) => {
  const hub = silentHub(home);
  const attackers = [];
  try {
    const { port } = await hubAddress(home, 30000);
    const { token, hubEpoch } = await getJson(port, '/mcp/pptx/config');
    const length = 2 * 1024 * 1024;

    // 40 connections announce a 2 MiB body without the token; half ask for
    // "100 Continue" first, half start sending at once and never finish.
    const firstLines = await Promise.all(Array.from({ length: 40 }, (_, index) => new Promise((resolve) => {
      const socket = net.connect(port, '127.0.0.1');
      attackers.push(socket);
      const path = index % 2 ? '/mcp/pptx/export_upload' : '/mcp/browser/export_upload';
      const expect = index % 4 < 2 ? 'expect: 100-continue\r\n' : '';
      let answer = '';
      setTimeout(() => resolve('no answer within 10 s'), 10000).unref();
      socket.on('error', () => {});
      socket.on('data', (chunk) => {
        answer += chunk;
        if (answer.includes('\r\n')) resolve(answer.slice(0, answer.indexOf('\r\n')));
      });
      socket.on('close', () => resolve(answer.slice(0, answer.indexOf('\r\n'))));
      socket.write(`POST ${path} HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\ncontent-type: image/png\r\n`
        + `content-length: ${length}\r\n${expect}\r\n`);
      if (!expect) socket.write(Buffer.alloc(length - 1, 0x20));
    })));
    assert.deepEqual(new Set(firstLines), new Set(['HTTP/1.1 401 Unauthorized']));

    // With those connections still open, a peer with the token is served: its
    // body is read and the route itself answers.
    const upload = await fetch(`http://127.0.0.1:${port}/mcp/pptx/export_upload`, {
      method: 'POST',
      headers: {
        'content-type': 'image/png',
        'x-quillframe-bridge-token': token,
        'x-quillframe-hub-epoch': hubEpoch,
        'x-quillframe-request-id': 'no-such-export',
      },
      body: Buffer.alloc(length, 0x20),
      signal: AbortSignal.timeout(10000),
    });
    assert.deepEqual({ status: upload.status, body: await upload.text() },
      { status: 404, body: 'unknown or completed CE export request' });
  } finally {
    for (const socket of attackers) socket.destroy();
    await stopHub(hub);
  }
}));
