// Chart changes sent together, and a crafted chart file, against the real Hub
// and its chart pages over HTTP (token and a signed-in session), bounded in
// count and time. Two hundred operations sent at once, to one window or
// spread over five, must all be in the documents read back afterwards, each
// one undo step; a chart file whose few kilobytes inflate to a 60 MiB title
// must be refused with a text naming what is too large, and the page's web
// process must stay near its idle memory.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { deflateSync } from 'node:zlib';
import { openReadyChart, skip, startSignedInHub, waitFor, withHome } from './support/hub.mjs';
import { descendantsOf, processName } from './support/processes.mjs';

const megabyte = 1024 * 1024;

function withSignedInHub(body) {
  return withHome(async (scratch) => {
    const hub = await startSignedInHub(scratch);
    let code;
    try {
      await body(hub);
    } finally {
      code = await hub.stop();
    }
    assert.equal(code, 0, hub.output.stderr);
  }, 'quillframe-concurrency-');
}

async function chartData(call, label) {
  const read = await call('POST', '/mcp/op', { window_label: label, op: 'get_chart_data', args: {} });
  assert.equal(read.status, 200, read.text);
  return read.json.details.chart_data;
}

function sendAll(call, requests) {
  return Promise.all(requests.map(({ label, op, args }) => call('POST', '/mcp/op', { window_label: label, op, args })));
}

test('200 operations sent together to one window all land, one undo step each', { skip, timeout: 240000 },
  withSignedInHub(async (hub) => {
    const { call } = hub;
    const label = await openReadyChart(call);
    const requests = [
      { label, op: 'style_series', args: { series: [{ index: 0, color: '#AA0000' }] } },
      { label, op: 'set_layout', args: { backgroundColor: '#00BB00' } },
    ];
    for (let i = 0; i < 99; i++) {
      requests.push({ label, op: 'manage_text_boxes', args: { action: 'add', text: `box ${i}` } });
      requests.push({ label, op: 'manage_annotations', args: { action: 'add', kind: 'horizontalLine', value: i, rangeAxis: 'primaryRange' } });
    }
    assert.equal(requests.length, 200);
    const answers = await sendAll(call, requests);
    for (const answer of answers) assert.equal(answer.status, 200, answer.text);

    const doc = await chartData(call, label);
    assert.equal(doc.data.series[0].color, '#AA0000', 'the series colour sent beside the background colour');
    assert.equal(doc.layout.backgroundColor, '#00BB00');
    assert.deepEqual(doc.textBoxes.map((box) => box.text).sort(), requests.filter((r) => r.op === 'manage_text_boxes').map((r) => r.args.text).sort());
    assert.deepEqual(doc.annotations.map((a) => a.value).sort((a, b) => a - b), [...Array(99).keys()]);
    const answeredIds = answers.map((answer) => answer.json.details?.id).filter(Boolean);
    assert.equal(answeredIds.length, 198);
    assert.deepEqual(answeredIds.sort(), [...doc.textBoxes.map((box) => box.id), ...doc.annotations.map((a) => a.id)].sort(),
      'every id answered is in the chart');

    // The test hook sends "menu:undo", as the Edit menu does: one step takes
    // back exactly one of the 200 changes.
    const changes = (d) => d.textBoxes.length + d.annotations.length + (d.data.series[0].color === '#AA0000') + (d.layout.backgroundColor === '#00BB00');
    hub.child.kill('SIGURG');
    await waitFor('one undo step', async () => changes(await chartData(call, label)) === 199, 30000, 100);
  }));

test('200 operations sent together over five windows all land', { skip, timeout: 240000 },
  withSignedInHub(async ({ call }) => {
    const labels = [];
    for (let i = 0; i < 5; i++) labels.push(await openReadyChart(call));
    const requests = [];
    for (let i = 0; i < 40; i++) {
      for (const label of labels) requests.push({ label, op: 'manage_text_boxes', args: { action: 'add', text: `${label.slice(-4)} ${i}` } });
    }
    const answers = await sendAll(call, requests);
    for (const answer of answers) assert.equal(answer.status, 200, answer.text);
    for (const label of labels) {
      const doc = await chartData(call, label);
      const sent = requests.filter((r) => r.label === label).map((r) => r.args.text);
      assert.deepEqual(doc.textBoxes.map((box) => box.text).sort(), sent.sort(), label);
    }
  }));

// ---- a crafted chart file ---------------------------------------------------

function crc32(bytes) {
  let crc = ~0;
  for (const byte of bytes) {
    crc ^= byte;
    for (let k = 0; k < 8; k++) crc = crc & 1 ? 0xedb88320 ^ (crc >>> 1) : crc >>> 1;
  }
  return ~crc >>> 0;
}

function chunk(type, data) {
  const out = Buffer.alloc(12 + data.length);
  out.writeUInt32BE(data.length, 0);
  out.write(type, 4, 'latin1');
  data.copy(out, 8);
  out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
  return out;
}

// A 1 x 1 PNG whose chart chunk holds `doc`, deflated as the chart files are.
function chartFile(doc) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(1, 0);
  header.writeUInt32BE(1, 4);
  header[8] = 8; // bit depth
  header[9] = 0; // greyscale
  const chart = Buffer.concat([Buffer.from([0x01]), deflateSync(Buffer.from(JSON.stringify(doc)), { level: 9 })]);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('prIv', chart),
    chunk('IDAT', deflateSync(Buffer.from([0, 0]))),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

// The resident memory of each web process under the Hub, in megabytes.
function webProcessMegabytes(hubPid) {
  const sizes = [];
  for (const pid of descendantsOf(hubPid)) {
    if (!processName(pid).startsWith('WebKitWebProc')) continue;
    try {
      sizes.push(Number(/^VmRSS:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) / 1024);
    } catch {
      // gone meanwhile
    }
  }
  return sizes;
}

test('a chart file whose title inflates to 60 MiB is refused and the page stays near idle memory', { skip, timeout: 180000 },
  withSignedInHub(async ({ home, call, child }) => {
    const path = join(home, 'crafted.png');
    writeFileSync(path, chartFile({ version: 2, chartType: 'clusteredBar', texts: { title: 'A'.repeat(60 * megabyte) } }));
    assert.ok(readFileSync(path).length < 70 * 1024, 'a small file');

    // Idle: a web process drawing an ordinary chart.
    await openReadyChart(call);
    const idle = Math.max(...webProcessMegabytes(child.pid));
    assert.ok(idle > 0, 'a web process is running');

    const opened = await call('POST', '/mcp/open_async', { file_path: path });
    if (opened.status === 200) {
      // The page is the last line: its window shows the refusal instead of
      // a chart, and operations on it answer with that refusal.
      const label = opened.json.window_label;
      const read = await call('POST', '/mcp/op', { window_label: label, op: 'get_chart_data', args: {} });
      assert.equal(read.status, 500, read.text.slice(0, 200));
      assert.equal(read.text, 'chart document is too large: texts.title has 62,914,560 characters (at most 10,000)');
    } else {
      // Refused before a window opened, by the file's reader.
      assert.ok(opened.status >= 400 && opened.status < 600, `${opened.status}`);
      assert.match(opened.text, /too (large|long|deep|many)|more than|at most|exceed|longer than|limit/i);
    }
    await waitFor('the web processes to settle within 100 MB of idle', () => {
      const sizes = webProcessMegabytes(child.pid);
      return sizes.every((size) => size < idle + 100);
    }, 60000, 250);
  }));
