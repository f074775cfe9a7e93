// Hostile clients on loopback against the real Hub, bounded in count and
// time: header blocks that decode to hundreds of megabytes, bodies sent
// without the token, and more idle connections than the Hub may hold
// descriptors for. The Hub's memory must stay near its idle figure and
// GET /mcp/port must keep answering.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import net from 'node:net';
import tls from 'node:tls';
import http2 from 'node:http2';
import { hubAddress, makeDevCertificate, skip, startHub, stopHub, tlsPort, waitFor, withHome } from './support/hub.mjs';

const megabyte = 1024 * 1024;
const silent = { QUILLFRAME_SILENT_BOOT: '1' };

async function hubPort(home) {
  return (await hubAddress(home)).port;
}

// The most resident memory the process has had so far (VmHWM): a peak that
// was freed again still counts.
function peakResidentMegabytes(pid) {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  return Number(/^VmHWM:\s+(\d+) kB/m.exec(status)[1]) / 1024;
}

// The idle figure, once the Hub has settled: its port answers early in its
// start-up, while it still grows (its page assets, the TLS listener), so the
// peak must have held still for a second before it counts as idle.
async function idleResidentMegabytes(pid) {
  const samples = [];
  return waitFor('the Hub\'s memory to settle', () => {
    samples.push(peakResidentMegabytes(pid));
    const recent = samples.slice(-5);
    return recent.length === 5 && recent.every((sample) => sample === recent[0]) ? recent[0] : null;
  }, 30000, 250);
}

// GET /mcp/port must answer within `milliseconds`.
async function portAnswers(port, milliseconds = 5000) {
  const response = await fetch(`http://127.0.0.1:${port}/mcp/port`, { signal: AbortSignal.timeout(milliseconds) });
  return { status: response.status, body: await response.text() };
}

// ---- raw HTTP/2 frames --------------------------------------------------

function frame(type, flags, streamId, payload) {
  const header = Buffer.alloc(9);
  header.writeUIntBE(payload.length, 0, 3);
  header[3] = type;
  header[4] = flags;
  header.writeUInt32BE(streamId, 5);
  return Buffer.concat([header, payload]);
}

// An HPACK integer with an n-bit prefix; `high` holds the bits above it.
function hpackInteger(value, prefixBits, high) {
  const limit = (1 << prefixBits) - 1;
  if (value < limit) return Buffer.from([high | value]);
  const bytes = [high | limit];
  let rest = value - limit;
  while (rest >= 128) {
    bytes.push((rest % 128) | 0x80);
    rest = Math.floor(rest / 128);
  }
  bytes.push(rest);
  return Buffer.from(bytes);
}

function hpackString(text) {
  const bytes = Buffer.from(text);
  return Buffer.concat([hpackInteger(bytes.length, 7, 0), bytes]);
}

// One request whose header block puts a 4,000-byte field into the dynamic
// table and then names it once per byte, across HEADERS and CONTINUATION
// frames: about 48 KB on the wire, about 200 MB once decoded.
function headerBomb(authority, streamId) {
  const opening = Buffer.concat([
    Buffer.from([0x82, 0x84, 0x86]), // :method GET, :path /, :scheme http
    Buffer.from([0x01]), hpackString(authority), // :authority, not indexed
    Buffer.from([0x40]), hpackString('x-big'), hpackString('a'.repeat(4000)), // into the dynamic table
  ]);
  const frameSize = 16384;
  const frames = [frame(0x1, 0x1, streamId, Buffer.concat([opening, Buffer.alloc(frameSize - opening.length, 0xbe)]))];
  const continuations = 2;
  for (let i = 0; i < continuations; ++i) {
    const last = i === continuations - 1;
    frames.push(frame(0x9, last ? 0x4 : 0x0, streamId, Buffer.alloc(frameSize, 0xbe))); // index 62: the big field
  }
  return Buffer.concat(frames);
}

const preface = Buffer.from('PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n');

// Sends the bomb and a PING; resolves once the PING's answer shows the Hub
// has processed everything before it.
function sendHeaderBomb(socket, authority) {
  return new Promise((resolve, reject) => {
    let received = Buffer.alloc(0);
    const pingData = Buffer.from('attack!!');
    socket.on('data', (chunk) => {
      received = Buffer.concat([received, chunk]);
      while (received.length >= 9) {
        const length = received.readUIntBE(0, 3);
        if (received.length < 9 + length) break;
        const type = received[3];
        const flags = received[4];
        if (type === 0x6 && (flags & 0x1)) resolve();
        received = received.subarray(9 + length);
      }
    });
    socket.on('error', reject);
    socket.on('close', () => reject(new Error('the Hub closed the connection before answering the PING')));
    socket.write(Buffer.concat([preface, frame(0x4, 0, 0, Buffer.alloc(0)), headerBomb(authority, 1), frame(0x6, 0, 0, pingData)]));
  });
}

function connected(socket, event = 'connect') {
  return new Promise((resolve, reject) => {
    socket.once(event, resolve);
    socket.once('error', reject);
  });
}

test('HPACK header bombs over cleartext and TLS HTTP/2 never take the Hub far above its idle memory', { skip }, withHome(async (home) => {
  makeDevCertificate(home);
  const hub = startHub(home, { env: silent });
  const sockets = [];
  try {
    const port = await hubPort(home);
    assert.equal((await portAnswers(port)).status, 200);
    const secure = await tlsPort(hub, port);
    const idle = await idleResidentMegabytes(hub.child.pid);

    for (let round = 0; round < 2; ++round) {
      const plain = net.connect(port, '127.0.0.1');
      sockets.push(plain);
      await connected(plain);
      await sendHeaderBomb(plain, `127.0.0.1:${port}`);
    }
    const encrypted = tls.connect({ host: '127.0.0.1', port: secure, ALPNProtocols: ['h2'], rejectUnauthorized: false });
    sockets.push(encrypted);
    await connected(encrypted, 'secureConnect');
    assert.equal(encrypted.alpnProtocol, 'h2');
    await sendHeaderBomb(encrypted, `127.0.0.1:${secure}`);

    const after = peakResidentMegabytes(hub.child.pid);
    assert.ok(after - idle < 100, `peak resident memory went from ${idle.toFixed(0)} MB to ${after.toFixed(0)} MB`);
    assert.equal((await portAnswers(port)).status, 200);
  } finally {
    for (const socket of sockets) socket.destroy();
    await stopHub(hub);
  }
}, 'quillframe-attack-'));

test('bodies sent without the token over HTTP/1.1 and HTTP/2 are not buffered', { skip }, withHome(async (home) => {
  const hub = startHub(home, { env: silent });
  const clients = [];
  try {
    const port = await hubPort(home);
    assert.equal((await portAnswers(port)).status, 200);
    const idle = await idleResidentMegabytes(hub.child.pid);
    const body = Buffer.alloc(2 * megabyte, 0x20); // exactly the largest body a route reads

    // 100 connections, each with a whole 2 MiB body and no token.
    const plainStatuses = await Promise.all(Array.from({ length: 100 }, () => new Promise((resolve) => {
      const socket = net.connect(port, '127.0.0.1');
      clients.push(socket);
      let answer = '';
      socket.on('data', (chunk) => { answer += chunk; });
      socket.on('error', () => {});
      socket.on('close', () => resolve(answer.slice(0, answer.indexOf('\r\n'))));
      socket.write(`POST /mcp/op HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\ncontent-type: application/json\r\n`
        + `content-length: ${body.length}\r\n\r\n`);
      socket.end(body);
    })));
    assert.deepEqual(new Set(plainStatuses), new Set(['HTTP/1.1 401 Unauthorized']));

    // Two HTTP/2 connections with 50 such streams each.
    const streamStatuses = [];
    for (let round = 0; round < 2; ++round) {
      // The client's own session memory must hold 50 bodies in flight.
      const session = http2.connect(`http://127.0.0.1:${port}`, { maxSessionMemory: 512 });
      clients.push(session);
      session.on('error', () => {});
      streamStatuses.push(...await Promise.all(Array.from({ length: 50 }, () => new Promise((resolve) => {
        const stream = session.request({ ':method': 'POST', ':path': '/mcp/op', 'content-type': 'application/json' });
        let status = 0;
        stream.on('response', (headers) => { status = headers[':status']; });
        stream.on('error', () => {});
        stream.on('close', () => resolve(status));
        stream.resume();
        stream.end(body);
      }))));
    }
    assert.deepEqual(new Set(streamStatuses), new Set([401]));

    const after = peakResidentMegabytes(hub.child.pid);
    assert.ok(after - idle < 100, `peak resident memory went from ${idle.toFixed(0)} MB to ${after.toFixed(0)} MB`);
    assert.equal((await portAnswers(port)).status, 200);
  } finally {
    for (const client of clients) client.destroy();
    await stopHub(hub);
  }
}, 'quillframe-attack-'));

test('with more idle connections than the Hub has descriptors, GET /mcp/port still answers', { skip }, withHome(async (home) => {
  // 400 descriptors: the Hub's cap of 256 connections fits; 500 idle
  // connections would not.
  // `exec` keeps the Hub's process id the shell's.
  const hub = startHub(home, { env: silent, launcher: ['/bin/sh', '-c', 'ulimit -n 400 && exec "$0" "$@"'] });
  const sockets = [];
  try {
    const port = await hubPort(home);
    assert.equal((await portAnswers(port)).status, 200);
    let closedByHub = 0;
    await Promise.all(Array.from({ length: 500 }, () => {
      const socket = net.connect(port, '127.0.0.1');
      socket.on('error', () => {});
      socket.on('close', () => { closedByHub += 1; });
      sockets.push(socket);
      return connected(socket).catch(() => {});
    }));
    // The Hub has taken them all in once it has shed all but its cap.
    await waitFor('the Hub to shed the idle connections beyond its cap', () => closedByHub >= 500 - 256);
    assert.equal(hub.child.exitCode, null, hub.output.stderr);
    const answer = await portAnswers(port);
    assert.deepEqual(answer, { status: 200, body: `{"port":${port}}` });
    assert.equal(hub.child.exitCode, null);
  } finally {
    for (const socket of sockets) socket.destroy();
    await stopHub(hub);
  }
}, 'quillframe-attack-'));
