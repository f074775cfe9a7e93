// HTTP/1.1 clients that hang up, against the real Hub and its chart pages:
// a client that goes while its export waits ends its request, so its raster
// leaves the queue and nothing is drawn or written for it, and another
// window's small export is not kept waiting behind it; a file written for a
// request that has ended never takes its path, an SVG export's included,
// and a file already there is left as it was. Clients that stay are never
// taken for gone, however fast they send. An image at the limit whose
// client goes once the page has begun to draw it is stopped there, and a
// client that only half-closes still gets the Hub's own answers. Nothing
// here is timed: the answers, the files and the bands the pages drew say
// what happened.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import net from 'node:net';
import tls from 'node:tls';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { halfClosedRequest, makeDevCertificate, openReadyChart, readJson, skip, tlsPort, waitFor, withHome, withHub } from './support/hub.mjs';
import { descendantsOf, processName, webProcesses } from './support/processes.mjs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const small = { dimensions: { width: 1280, height: 720 }, scale_factor: 1 };

// Sends a request on a connection of its own and hangs up once `before`
// has settled (it is started once the request is sent), before any answer:
// the socket closes with nothing left unread. The status of an answer that
// came first, or null.
async function hangUpWhen(port, token, path, body, before) {
  const payload = JSON.stringify(body);
  const request = http.request({
    host: '127.0.0.1', port, path, method: 'POST', agent: false,
    headers: { 'x-quillframe-token': token, 'content-type': 'application/json', 'content-length': Buffer.byteLength(payload) },
  });
  let answered = null;
  request.on('response', (response) => { answered = response.statusCode; response.resume(); });
  request.on('error', () => {});
  const sent = new Promise((resolve) => request.once('finish', resolve));
  request.end(payload);
  await sent;
  await before();
  request.destroy();
  return answered;
}

// The test hooks' record of the window (a Hub started with them).
const windowRecord = (hub, label) => (readJson(join(hub.home, '.quillframe', 'test-windows.json'))?.windows ?? [])
  .find((window) => window.label === label);

const hangUpAfter = (port, token, path, body, ms) => hangUpWhen(port, token, path, body, () => sleep(ms));

// The same over TLS (HTTP/1.1, as the presentation add-in speaks it): the
// client closes as TLS clients do, with its close_notify alert and then the
// end of its connection, whose alert bytes wait unread at the Hub.
async function closeTlsAfter(port, token, path, body, ms) {
  const payload = JSON.stringify(body);
  const socket = tls.connect({ host: '127.0.0.1', port, rejectUnauthorized: false, ALPNProtocols: ['http/1.1'] });
  await new Promise((resolve, reject) => {
    socket.once('secureConnect', resolve);
    socket.once('error', reject);
  });
  assert.equal(socket.alpnProtocol, 'http/1.1');
  let answered = null;
  socket.on('data', (chunk) => { answered ??= Number(chunk.toString('latin1').split(' ')[1]); });
  socket.on('error', () => {});
  socket.write(`POST ${path} HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nx-quillframe-token: ${token}\r\n`
    + `content-type: application/json\r\ncontent-length: ${Buffer.byteLength(payload)}\r\n\r\n${payload}`);
  await sleep(ms);
  socket.end();
  return answered;
}

// Every turn taken before now has ended once a small export in `label` is
// drawn: turns go in order of arrival. Tried again while the limit is too
// short for the wait.
async function drawingEnded(call, label, file) {
  await waitFor('the pages to end their drawing', async () => {
    const answer = await call('POST', '/mcp/export_png', { window_label: label, file_path: file, ...small });
    return answer.status === 200;
  }, 240000, 500);
}

// 8,972 x 8,972: 60% of the 134,217,728 pixels drawn at once; 8,192 x 8,192:
// half of them. One of each does not fit, two halves do, and a small export
// fits beside the larger one.
const larger = { dimensions: { width: 8972, height: 8972 }, scale_factor: 1 };
const half = { dimensions: { width: 8192, height: 8192 }, scale_factor: 1 };

test('clients that hang up while their exports wait are not drawn for, and do not delay another window\'s small export',
  { skip, timeout: 420000 }, withHome((scratch) => withHub(scratch, async ({ call, home, port, token }) => {
    const [drawing, waiting, gone1, gone2, gone3] = [await openReadyChart(call), await openReadyChart(call),
      await openReadyChart(call), await openReadyChart(call), await openReadyChart(call)];
    // A larger export draws first; the exports of the clients that hang up
    // do not fit beside it, queue behind it and go while they wait.
    const first = call('POST', '/mcp/export_png', { window_label: drawing, file_path: join(home, 'first.png'), ...larger });
    await sleep(300);
    const goneFiles = [];
    const hangUps = [];
    for (let round = 0; round < 3; round++) {
      for (const label of [gone1, gone2, gone3]) {
        const file = join(home, `gone-${round}-${label}.png`);
        goneFiles.push(file);
        hangUps.push(hangUpAfter(port, token, '/mcp/export_png', { window_label: label, file_path: file, ...half }, 400));
      }
      await sleep(150);
    }
    const answersSeen = await Promise.all(hangUps);
    assert.deepEqual(answersSeen.filter((status) => status !== null), [], 'a client had its answer before it hung up');
    // Another window's small export fits beside the one drawing: it waits
    // for nobody once the queue has let the clients that went go.
    const asked = Date.now();
    const after = await call('POST', '/mcp/export_png', { window_label: waiting, file_path: join(home, 'small.png'), ...small });
    console.log(`[hang-ups] the small export behind nine clients that hung up: ${after.status} in ${Date.now() - asked} ms`);
    const firstAnswer = await first;
    console.log(`[hang-ups] the larger export: ${firstAnswer.status}`);

    // Whatever still waited has had its turn now: none was drawn to a file.
    await drawingEnded(call, waiting, join(home, 'barrier.png'));
    const written = goneFiles.filter((file) => existsSync(file));
    assert.deepEqual(written, [], 'exports whose clients had gone were written');
    assert.equal(after.status, 200, `the small export: ${after.status} ${after.text}`);
    assert.ok(existsSync(join(home, 'small.png')));
    assert.ok([200, 408].includes(firstAnswer.status), firstAnswer.text);
  }, { QUILLFRAME_TEST_PAGE_ANSWER_MS: '60000' }), 'quillframe-hang-ups-'));

// A line chart of 200,000 values: its SVG takes the page a while to build.
async function largeChart(call, label) {
  const read = await call('POST', '/mcp/op', { window_label: label, op: 'get_chart_data' });
  assert.equal(read.status, 200, read.text);
  const document = read.json.details.chart_data;
  document.chartType = 'line';
  document.data.categories = Array.from({ length: 10_000 }, (_, i) => `C${i}`);
  document.data.series = Array.from({ length: 20 }, (_, s) => ({
    name: `S${s}`,
    values: Array.from({ length: 10_000 }, (_, i) => Math.round(((s + 1) * 100 + Math.sin(i / 7) * 50) * 100) / 100),
  }));
  const applied = await call('POST', '/mcp/apply', { window_label: label, chart_data: document });
  assert.equal(applied.status, 200, applied.text);
  const ready = await call('GET', `/mcp/wait_ready?window_label=${label}&timeout_ms=120000`);
  assert.equal(ready.status, 200, ready.text);
}

test('a TLS client that closes while its export waits is not drawn for',
  { skip, timeout: 300000 }, withHome((scratch) => {
    makeDevCertificate(join(scratch, 'home'));
    return withHub(scratch, async (hub) => {
      const { call, home, port, token } = hub;
      const secure = await tlsPort(hub, port);
      const drawing = await openReadyChart(call);
      const leaving = await openReadyChart(call);
      // How long the page takes for the export whose client will close,
      // measured once.
      const started = Date.now();
      const measured = await call('POST', '/mcp/export_png', { window_label: leaving, file_path: join(home, 'measured.png'), ...half });
      assert.equal(measured.status, 200, measured.text);
      const took = Date.now() - started;
      // The larger export draws; the one whose client closes does not fit
      // beside it and waits.
      const first = call('POST', '/mcp/export_png', { window_label: drawing, file_path: join(home, 'first.png'), ...larger });
      await sleep(300);
      const goneFile = join(home, 'gone-over-tls.png');
      const answered = await closeTlsAfter(secure, token, '/mcp/export_png', { window_label: leaving, file_path: goneFile, ...half }, 400);
      assert.equal(answered, null, 'the export was answered before its client closed');
      const firstAnswer = await first;
      assert.ok([200, 408].includes(firstAnswer.status), firstAnswer.text);
      // Whatever still waited has had its turn now, and as long again as
      // the export takes has passed.
      await drawingEnded(call, drawing, join(home, 'barrier.png'));
      await sleep(took);
      assert.equal(existsSync(goneFile), false, 'the export of a TLS client that had closed was written');
    }, { QUILLFRAME_TEST_PAGE_ANSWER_MS: '60000' });
  }, 'quillframe-hang-ups-'));

test('an SVG export whose client hangs up while the page builds it writes nothing, and the file at its path is kept',
  { skip, timeout: 300000 }, withHome((scratch) => withHub(scratch, async (hub) => {
    const { call, home, port, token } = hub;
    const known = new Set(webProcesses(hub));
    const label = await openReadyChart(call);
    const page = await waitFor("the window's web process", () => webProcesses(hub).find((one) => !known.has(one)) ?? null);
    await largeChart(call, label);
    const whole = await call('POST', '/mcp/export_svg', { window_label: label, file_path: join(home, 'whole.svg') });
    assert.equal(whole.status, 200, whole.text);

    const mine = join(home, 'mine.svg');
    writeFileSync(mine, 'the user\'s own');
    // The page is held (its process stopped) from before the request until
    // its client has gone: it builds the image only once nobody waits for
    // it, and the Hub refuses its file.
    process.kill(page, 'SIGSTOP');
    let answered;
    try {
      // Gone once the Hub has handed the export to the page.
      answered = await hangUpWhen(port, token, '/mcp/export_svg', { window_label: label, file_path: mine },
        () => waitFor('the export to reach the page', () => windowRecord(hub, label)?.sentRequests === 1));
    } finally {
      process.kill(page, 'SIGCONT');
    }
    assert.equal(answered, null, 'the export was answered before its client hung up');
    // A later export of the same page answered: the page takes its exports
    // in turn, so it has long been done with the earlier one.
    const later = await call('POST', '/mcp/export_svg', { window_label: label, file_path: join(home, 'later.svg') });
    assert.equal(later.status, 200, later.text);
    const now = readFileSync(mine, 'utf8');
    assert.ok(now === 'the user\'s own', `an export whose client had gone replaced the file (${now.length} bytes now)`);
  }), 'quillframe-hang-ups-'));

test('1,600 requests over keep-alive connections, sent as fast as they are answered, are all answered',
  { skip, timeout: 300000 }, withHome((scratch) => withHub(scratch, async ({ port, token, call }) => {
    const label = await openReadyChart(call);
    const agent = new http.Agent({ keepAlive: true, maxSockets: 16 });
    const ask = (path) => new Promise((resolve) => {
      const request = http.request({ host: '127.0.0.1', port, path, agent, headers: { 'x-quillframe-token': token } }, (response) => {
        let text = '';
        response.on('data', (chunk) => { text += chunk; });
        response.on('end', () => resolve({ status: response.statusCode, text }));
      });
      request.on('error', (error) => resolve({ status: 0, text: error.message }));
      request.end();
    });
    try {
      const answers = await Promise.all(Array.from({ length: 16 }, async (_, client) => {
        const statuses = [];
        for (let n = 0; n < 100; n++) {
          const path = (n + client) % 2 === 0 ? `/mcp/wait_ready?window_label=${label}&timeout_ms=30000` : '/mcp/port';
          statuses.push((await ask(path)).status);
        }
        return statuses;
      }));
      const all = answers.flat();
      assert.equal(all.length, 1600);
      assert.deepEqual(all.filter((status) => status !== 200), [], 'requests of clients that stayed were dropped');
    } finally {
      agent.destroy();
    }
  }), 'quillframe-hang-ups-'));

// The highest resident size a process has reached, in MB: an image drawn at
// 60% of the pixel budget raises it by hundreds of MB, and it never falls.
function peakMegabytes(pid) {
  try {
    return Number(/^VmHWM:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) / 1024;
  } catch {
    return 0;
  }
}

// A chart window and the web process it brought.
async function chartWithProcess(hub) {
  const before = new Set(descendantsOf(hub.child.pid).filter((pid) => processName(pid) === 'WebKitWebProces'));
  const label = await openReadyChart(hub.call);
  const gained = descendantsOf(hub.child.pid).filter((pid) => processName(pid) === 'WebKitWebProces' && !before.has(pid));
  assert.equal(gained.length, 1, 'the window brought one web process');
  return { label, pid: gained[0] };
}

function exportRequest(port, token, body, behind = '') {
  const payload = JSON.stringify(body);
  return `POST /mcp/export_png HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nx-quillframe-token: ${token}\r\n`
    + `content-type: application/json\r\ncontent-length: ${Buffer.byteLength(payload)}\r\n\r\n${payload}${behind}`;
}

// Sends its request with `behind` in the same write and goes after `ms`:
// over plain TCP with its end of stream, over TLS with or without its
// close_notify first.
async function goAfter({ port, secure, tlsClose }, token, body, behind, ms) {
  const socket = secure
    ? tls.connect({ host: '127.0.0.1', port, rejectUnauthorized: false, ALPNProtocols: ['http/1.1'] })
    : net.connect({ host: '127.0.0.1', port });
  await new Promise((resolve, reject) => {
    socket.once(secure ? 'secureConnect' : 'connect', resolve);
    socket.once('error', reject);
  });
  let answered = null;
  socket.on('data', (chunk) => { answered ??= Number(chunk.toString('latin1').split(' ')[1]); });
  socket.on('error', () => {});
  socket.write(exportRequest(port, token, body, behind));
  await sleep(ms);
  if (tlsClose === 'without close_notify') socket.destroy();
  else socket.end();
  return answered;
}

// `rounds` times, three requests in one write on one keep-alive connection,
// each round sent once the three before are answered: the 200s counted.
async function pipelinedClient(port, token, label, rounds) {
  const socket = net.connect({ host: '127.0.0.1', port });
  await new Promise((resolve, reject) => {
    socket.once('connect', resolve);
    socket.once('error', reject);
  });
  let received = '';
  let wake = () => {};
  socket.on('data', (chunk) => { received += chunk.toString('latin1'); wake(); });
  socket.on('close', () => wake());
  socket.on('error', () => {});
  const ask = (path) => `GET ${path} HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nx-quillframe-token: ${token}\r\n\r\n`;
  const answers = () => received.split('HTTP/1.1 200 OK').length - 1;
  for (let round = 0; round < rounds && !socket.destroyed; round++) {
    socket.write(ask('/mcp/port') + ask(`/mcp/wait_ready?window_label=${label}&timeout_ms=30000`) + ask('/mcp/windows'));
    while (answers() < 3 * (round + 1) && !socket.destroyed && !socket.readableEnded)
      await new Promise((resolve) => { wake = resolve; });
  }
  socket.destroy();
  return answers();
}

test('clients that go with bytes behind their request, or over TLS, are not drawn for, while live pipelining clients are all answered',
  { skip, timeout: 420000 }, withHome((scratch) => {
    makeDevCertificate(join(scratch, 'home'));
    return withHub(scratch, async (hub) => {
      const { call, home, port, token } = hub;
      const secure = await tlsPort(hub, port);
      const drawing = await chartWithProcess(hub);
      const behind = await chartWithProcess(hub);
      const next = `GET /mcp/port HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n\r\n`;
      const leavers = [
        { name: 'a line end after its body', port, behind: '\r\n' },
        { name: 'a second request pipelined', port, behind: next },
        { name: 'TLS, closed with its close_notify', port: secure, secure: true, tlsClose: 'with close_notify', behind: '' },
        { name: 'TLS, closed without a close_notify', port: secure, secure: true, tlsClose: 'without close_notify', behind: '' },
      ];
      for (const leaver of leavers) leaver.window = await chartWithProcess(hub);
      const peaksBefore = new Map(leavers.map((leaver) => [leaver.name, peakMegabytes(leaver.window.pid)]));
      const drawingPeak = peakMegabytes(drawing.pid);

      // Live clients pipelining all along: 8 connections, 25 rounds each.
      const live = Promise.all(Array.from({ length: 8 }, () => pipelinedClient(port, token, behind.label, 25)));
      // A larger export draws; the exports of the clients that go do not
      // fit beside it, queue behind it and go while they wait.
      const first = call('POST', '/mcp/export_png', { window_label: drawing.label, file_path: join(home, 'first.png'), ...larger });
      await waitFor('the first export to draw', () => peakMegabytes(drawing.pid) > drawingPeak + 100, 120000, 50);
      const answers = await Promise.all(leavers.map((leaver) => goAfter(leaver, token,
        { window_label: leaver.window.label, file_path: join(home, `gone-${leaver.window.label}.png`), ...larger }, leaver.behind, 500)));
      assert.deepEqual(answers, leavers.map(() => null), 'a client had its answer before it went');
      const firstAnswer = await first;
      assert.equal(firstAnswer.status, 200, firstAnswer.text);

      // Turns go in order of arrival, and no two of these fit together: once
      // an export asked after the clients went is drawn, each of theirs has
      // been drawn or has left the queue.
      await waitFor('an export asked after the clients went', async () => {
        const answer = await call('POST', '/mcp/export_png', { window_label: behind.label, file_path: join(home, 'after.png'), ...larger });
        return answer.status === 200;
      }, 240000, 500);
      const liveAnswers = await live;
      assert.deepEqual(liveAnswers, liveAnswers.map(() => 75), 'requests of live pipelining clients went unanswered');
      const grown = leavers.map((leaver) => `${leaver.name}: +${Math.round(peakMegabytes(leaver.window.pid) - peaksBefore.get(leaver.name))} MB`);
      console.log(`[hang-ups] the leavers' web processes at their peaks: ${grown.join(', ')}`);
      const drawn = leavers.filter((leaver) => peakMegabytes(leaver.window.pid) > peaksBefore.get(leaver.name) + 100);
      assert.deepEqual(drawn.map((leaver) => leaver.name), [], 'exports of clients that had gone were drawn');
      assert.equal(leavers.some((leaver) => existsSync(join(home, `gone-${leaver.window.label}.png`))), false);
    }, { QUILLFRAME_TEST_PAGE_ANSWER_MS: '120000' });
  }, 'quillframe-hang-ups-'));

// The processor time a process has used, in seconds (user and system).
function processorSeconds(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return (Number(fields[11]) + Number(fields[12])) / 100;
  } catch {
    return 0;
  }
}

// What the page of `label` has drawn so far ({ bands, pixels }), read
// through the developer routes: the page hands it to /mcp/eval_result.
async function rasterWork(call, label) {
  const marker = `work-${Math.random().toString(16).slice(2)}`;
  const script = `window.__quillframeIpc.invoke('report_eval_result', { value: { marker: '${marker}', work: window.__quillframeRasterWork ?? null } });`;
  const evaluated = await call('POST', '/mcp/eval', { window_label: label, script });
  assert.equal(evaluated.status, 200, evaluated.text);
  return waitFor('the page to say what it has drawn', async () => {
    const read = await call('GET', '/mcp/eval_result');
    return read.json?.result?.marker === marker ? read.json.result.work : null;
  }, 60000, 50);
}

// 11,585 x 11,585: just under the limit of 134,217,728 pixels, so nothing
// else is drawn beside it.
const atLimit = { dimensions: { width: 11585, height: 11585 }, scale_factor: 1 };

test('an export at the limit whose client goes once its raster has begun stops drawing, and another window\'s export is not kept behind it',
  { skip, timeout: 420000 }, withHome((scratch) => withHub(scratch, async (hub) => {
    const { call, home, port, token } = hub;
    const live = await chartWithProcess(hub);
    const leaving = await chartWithProcess(hub);
    const other = await chartWithProcess(hub);

    // The same export with its client there all along: the work it takes.
    const liveBefore = { peak: peakMegabytes(live.pid), cpu: processorSeconds(live.pid), work: await rasterWork(call, live.label) };
    const drawn = await call('POST', '/mcp/export_png', { window_label: live.label, file_path: join(home, 'live.png'), ...atLimit });
    assert.equal(drawn.status, 200, drawn.text);
    const liveWork = await rasterWork(call, live.label);
    const liveBands = liveWork.bands - liveBefore.work.bands;
    console.log(`[hang-ups] an export at the limit, its client there: ${liveBands} bands, `
      + `+${(processorSeconds(live.pid) - liveBefore.cpu).toFixed(1)} CPU s, +${Math.round(peakMegabytes(live.pid) - liveBefore.peak)} MB at its peak`);
    assert.ok(liveBands > 8, `the live export was drawn in ${liveBands} bands`);

    // Its client goes once the page has drawn a band of it.
    const before = { peak: peakMegabytes(leaving.pid), cpu: processorSeconds(leaving.pid), work: await rasterWork(call, leaving.label) };
    const goneFile = join(home, 'gone.png');
    const socket = net.connect({ host: '127.0.0.1', port });
    await new Promise((resolve, reject) => {
      socket.once('connect', resolve);
      socket.once('error', reject);
    });
    let answered = null;
    socket.on('data', (chunk) => { answered ??= Number(chunk.toString('latin1').split(' ')[1]); });
    socket.on('error', () => {});
    socket.write(exportRequest(port, token, { window_label: leaving.label, file_path: goneFile, ...atLimit }));
    await waitFor('the raster of the export to begin', async () => (await rasterWork(call, leaving.label)).bands > before.work.bands, 120000, 50);
    socket.destroy();
    assert.equal(answered, null, 'the export was answered before its client went');

    // Another window's small export, asked once the client has gone, fits
    // only once the image at the limit has given its pixels back.
    const asked = Date.now();
    const behind = await call('POST', '/mcp/export_png', { window_label: other.label, file_path: join(home, 'small.png'), ...small });
    assert.equal(behind.status, 200, behind.text);
    const goneBands = (await rasterWork(call, leaving.label)).bands - before.work.bands;
    console.log(`[hang-ups] the same export, its client gone after its first band: ${goneBands} bands, `
      + `+${(processorSeconds(leaving.pid) - before.cpu).toFixed(1)} CPU s, +${Math.round(peakMegabytes(leaving.pid) - before.peak)} MB at its peak; `
      + `another window's 1280 x 720 export answered in ${Date.now() - asked} ms`);
    assert.ok(goneBands < liveBands / 2, `the page drew ${goneBands} of ${liveBands} bands for a client that had gone`);
    assert.equal(existsSync(goneFile), false, 'the export of a client that had gone was written');
  }, { QUILLFRAME_DEV_TOOLS: '1', QUILLFRAME_TEST_PAGE_ANSWER_MS: '120000' }), 'quillframe-hang-ups-'));

// A client that stops sending after its request and waits for the answer
// (`nc -N`, a script's shutdown(SHUT_WR)): the Hub's own reads answer it.
test('a client that half-closes after its request gets the answer of work that needs no page',
  { skip, timeout: 120000 }, withHome((scratch) => withHub(scratch, async ({ call, port, token }) => {
    const label = await openReadyChart(call);
    const askHalfClosed = (path) => halfClosedRequest({ port, token }, 'GET', path);
    const portAnswer = await askHalfClosed('/mcp/port');
    assert.match(portAnswer, /^HTTP\/1\.1 200 OK\r\n/);
    assert.equal(JSON.parse(portAnswer.slice(portAnswer.indexOf('\r\n\r\n') + 4)).port, port);
    const windows = await askHalfClosed('/mcp/windows');
    assert.match(windows, /^HTTP\/1\.1 200 OK\r\n/);
    assert.ok(windows.includes(label), windows);
  }), 'quillframe-hang-ups-'));
