// Applies to chart windows whose pages do not take them at once, on the real
// Hub and its web processes: what the Hub holds for stopped pages costs
// about what was sent and is bounded across windows, and is given back once
// the pages take them; and a stream of patches never holds a live window.
// Memory is read from /proc; nothing here is timed, and the figures
// printed are for the reader.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { op, openReadyChart, skip, waitFor, withHome, withHub } from './support/hub.mjs';
import { webProcesses } from './support/processes.mjs';

const appliedText = '{"applied":true,"ok":true,"status":"unsaved"}';

function residentMegabytes(pid) {
  return Number(/^VmRSS:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) / 1024;
}

const chartOf = async (call, label) => (await op(call, label, 'get_chart_data')).details.chart_data;

// The window's chart with about 2 MiB of JSON as 80,000 small values, the
// shape that costs a parsed document ten times its text (the page drops the
// member), and its length.
async function largeDocument(call, label) {
  const document = await chartOf(call, label);
  document.notes = Array.from({ length: 80000 }, (_, i) => ({ c: `n${i}`, v: i }));
  return { document, bytes: JSON.stringify(document).length };
}

const titled = (document, title) => ({ ...document, texts: { ...document.texts, title } });

// A chart window and its web process.
async function chartWindow(hub) {
  const known = new Set(webProcesses(hub));
  const label = await openReadyChart(hub.call);
  const pid = await waitFor("the window's web process", () => webProcesses(hub).find((one) => !known.has(one)) ?? null);
  return { label, pid };
}

// Ten stopped windows hold at most the bound across windows; two hold their
// own bounds. The Hub's growth at the bound is held to twice the JSON it
// accepted (plus each window's copy of its chart), and once the pages run
// again and take their applies it comes back near where it started.
// What the Hub held for each count of stopped windows, for the memory
// checks below.
const heldMemory = new Map();

for (const count of [2, 10]) {
  test(`applies held for ${count} stopped windows are bounded across windows and all taken once the pages run`,
    { skip, timeout: 600000 }, withHome((scratch) => withHub(scratch, async (hub) => {
      const { call } = hub;
      const windows = [];
      for (let i = 0; i < count; i++) windows.push(await chartWindow(hub));
      const { document, bytes } = await largeDocument(call, windows[0].label);
      const before = residentMegabytes(hub.child.pid);
      for (const { pid } of windows) process.kill(pid, 'SIGSTOP');
      let accepted = 0;
      const refusals = new Set();
      try {
        for (const { label } of windows) {
          for (let i = 0; i < 40; i++) {
            const answer = await call('POST', '/mcp/apply', { window_label: label, chart_data: titled(document, `${label} ${i}`) });
            if (answer.status === 503) {
              refusals.add(answer.text.replace(/\d+/g, 'N'));
              break;
            }
            assert.equal(answer.text, appliedText);
            accepted += bytes;
          }
        }
      } finally {
        for (const { pid } of windows) process.kill(pid, 'SIGCONT');
      }
      const atBound = residentMegabytes(hub.child.pid);
      const acceptedMegabytes = accepted / 1024 / 1024;
      for (const { label } of windows) {
        const ready = await call('GET', `/mcp/wait_ready?window_label=${label}&timeout_ms=120000`);
        assert.equal(ready.status, 200, ready.text);
      }
      const readAfter = async () => residentMegabytes(hub.child.pid);
      const after = await readAfter();
      console.log(`[held applies] ${count} stopped windows: ${acceptedMegabytes.toFixed(1)} MB of JSON held; Hub ${before.toFixed(0)} MB before, `
        + `${atBound.toFixed(0)} MB at the bound, ${after.toFixed(0)} MB once taken; refusals: ${[...refusals].join(' | ')}`);
      assert.ok(refusals.size > 0, 'the bound was reached');
      if (count === 10) {
        assert.ok(acceptedMegabytes <= 128 + 32 + count * bytes / 1024 / 1024, `${acceptedMegabytes} MB held across windows`);
        assert.ok([...refusals].some((text) => text.includes("across the Hub's windows")), [...refusals].join(' | '));
      }
      heldMemory.set(count, { before, atBound, after, acceptedMegabytes });
      for (const { label } of windows) assert.match((await chartOf(call, label)).texts.title, new RegExp(`^${label} \\d+$`));
    }), 'quillframe-held-'));

  // A stopped page is handed no apply while it does not take them (what its
  // web process would not read stays queued in the Hub, several copies of
  // each), and the Hub holds each apply's text once, cut to its length.
  test(`the Hub's memory for ${count} stopped windows stays within twice the JSON held, and comes back once taken`,
    { skip }, () => {
      const held = heldMemory.get(count);
      assert.ok(held, 'the windows above were filled to their bound');
      const { before, atBound, after, acceptedMegabytes } = held;
      assert.ok(atBound - before <= 2 * acceptedMegabytes,
        `the Hub grew by ${(atBound - before).toFixed(0)} MB for ${acceptedMegabytes.toFixed(1)} MB of JSON`);
      assert.ok(after - before < 200, `the Hub stayed ${(after - before).toFixed(0)} MB above where it started`);
    });
}

// Runs the process a tenth of the time, in slices, until the returned
// function is called: a live page on a machine far busier than this one,
// which takes seconds for what takes it a fraction of one here.
function runATenthOfTheTime(pid) {
  let timer;
  const pause = () => {
    process.kill(pid, 'SIGSTOP');
    timer = setTimeout(resume, 360);
  };
  const resume = () => {
    process.kill(pid, 'SIGCONT');
    timer = setTimeout(pause, 40);
  };
  pause();
  return () => {
    clearTimeout(timer);
    process.kill(pid, 'SIGCONT');
  };
}

// Five stopped windows fill the bound across windows; a window whose page
// runs, slowly (a tenth of the time), is sent documents and patches one
// after another, far faster than its page takes the documents: each is
// answered applied (none refused for what the stopped windows hold), and
// the chart ends as the last ones sent.
test('a live window\'s applies are all answered applied while stopped windows fill the bound across windows',
  { skip, timeout: 600000 }, withHome((scratch) => withHub(scratch, async (hub) => {
    const { call } = hub;
    const stopped = [];
    for (let i = 0; i < 5; i++) stopped.push(await chartWindow(hub));
    const live = await chartWindow(hub);
    const { document } = await largeDocument(call, live.label);
    for (const { pid } of stopped) process.kill(pid, 'SIGSTOP');
    const refusals = [];
    const answers = [];
    try {
      for (const { label } of stopped) {
        for (let i = 0; i < 40; i++) {
          const answer = await call('POST', '/mcp/apply', { window_label: label, chart_data: titled(document, `${label} ${i}`) });
          if (answer.status === 503) {
            refusals.push(answer.text);
            break;
          }
          assert.equal(answer.text, appliedText);
        }
      }
      assert.ok(refusals.some((text) => text.includes("across the Hub's windows")), refusals.join(' | '));
      // Two documents, then a patch, eight times over.
      const slowed = runATenthOfTheTime(live.pid);
      try {
        for (let i = 0; i < 24; i++) {
          const body = i % 3 === 2
            ? { window_label: live.label, chart_patch: { texts: { subtitle: `Patch ${i}` } } }
            : { window_label: live.label, chart_data: titled(document, `Live ${i}`) };
          const answer = await call('POST', '/mcp/apply', body);
          answers.push(`${i}: ${answer.status} ${answer.status === 200 ? '' : answer.text}`);
        }
      } finally {
        slowed();
      }
    } finally {
      for (const { pid } of stopped) process.kill(pid, 'SIGCONT');
    }
    console.log(`[held applies] a live window beside five stopped ones: ${answers.filter((one) => !one.includes(' 200 ')).length} of 24 refused`);
    assert.deepEqual(answers.filter((one) => !one.includes(' 200 ')), [], 'applies to the live window were refused');
    const ready = await call('GET', `/mcp/wait_ready?window_label=${live.label}&timeout_ms=120000`);
    assert.equal(ready.status, 200, ready.text);
    const shown = await chartOf(call, live.label);
    assert.equal(shown.texts.title, 'Live 22');
    assert.equal(shown.texts.subtitle, 'Patch 23');
  }), 'quillframe-held-'));

// Documents a running page takes one after another leave nothing behind in
// the Hub: what each call into the page was handed is freed once the call
// has read it (40 such documents kept would be 160 MB or more).
test('documents a running page takes leave no copy in the Hub', { skip, timeout: 600000 },
  withHome((scratch) => withHub(scratch, async (hub) => {
    const { call } = hub;
    const { label } = await chartWindow(hub);
    const { document, bytes } = await largeDocument(call, label);
    const megabytes = bytes / 1024 / 1024;
    const send = async (i) => {
      const answer = await call('POST', '/mcp/apply', { window_label: label, chart_data: titled(document, `Taken ${i}`) });
      assert.equal(answer.text, appliedText);
      const ready = await call('GET', `/mcp/wait_ready?window_label=${label}&timeout_ms=120000`);
      assert.equal(ready.status, 200, ready.text);
    };
    // The first few settle what the Hub keeps anyway (its heap, the page's
    // first large report).
    for (let i = 0; i < 4; i++) await send(i);
    const before = residentMegabytes(hub.child.pid);
    const count = 40;
    for (let i = 4; i < 4 + count; i++) await send(i);
    const after = residentMegabytes(hub.child.pid);
    console.log(`[held applies] ${count} documents of ${megabytes.toFixed(1)} MB taken: Hub ${before.toFixed(0)} MB before, ${after.toFixed(0)} MB after`);
    assert.equal((await chartOf(call, label)).texts.title, `Taken ${count + 3}`);
    assert.ok(after - before < count * megabytes, `the Hub grew by ${(after - before).toFixed(0)} MB`);
  }), 'quillframe-held-'));

// Patches sent one after another for 10 s to a live window, each answered
// applied at once: the window's next operation is answered, with the last
// patch in its chart.
test('a window sent patches for 10 s answers its next operation with the last patch',
  { skip, timeout: 300000 }, withHome((scratch) => withHub(scratch, async (hub) => {
    const { call } = hub;
    const { label } = await chartWindow(hub);
    const started = Date.now();
    let sent = 0;
    while (Date.now() - started < 10000 && sent < 20000) {
      sent += 1;
      const answer = await call('POST', '/mcp/apply', { window_label: label, chart_patch: { texts: { subtitle: `Patch ${sent}` } } });
      assert.equal(answer.text, appliedText);
    }
    const asked = Date.now();
    const read = await call('POST', '/mcp/op', { window_label: label, op: 'get_chart_data' });
    const answeredIn = Date.now() - asked;
    console.log(`[held applies] ${sent} patches in ${Date.now() - started - answeredIn} ms; the next operation answered ${read.status} in ${answeredIn} ms`);
    assert.equal(read.status, 200, read.text);
    assert.equal(read.json.details.chart_data.texts.subtitle, `Patch ${sent}`);
  }), 'quillframe-held-'));

// GET /mcp/get asked five times, one after another, while a page that keeps
// up is sent a stream of patches: each is answered while the stream goes on
// (it waits for the page to answer the patches sent before it, not for a
// window the stream keeps from being ready), and shows the last of them or a
// later one. The stream ends once the five are answered, or after 60 s.
test('GET /mcp/get during a stream of patches shows the chart of the patches sent before it while the stream goes on',
  { skip, timeout: 300000 }, withHome((scratch) => withHub(scratch, async (hub) => {
    const { call } = hub;
    const { label } = await chartWindow(hub);
    let sent = 0;
    let streaming = true;
    const stream = (async () => {
      const end = Date.now() + 60000;
      while (streaming && Date.now() < end) {
        const answer = await call('POST', '/mcp/apply', { window_label: label, chart_patch: { texts: { subtitle: `Patch ${sent + 1}` } } });
        assert.equal(answer.text, appliedText);
        sent += 1;
      }
      streaming = false;
    })();
    const reads = [];
    try {
      while (streaming && reads.length < 5) {
        const before = sent;
        const read = await call('GET', `/mcp/get?window_label=${label}`);
        const subtitle = read.json?.chart_data?.texts?.subtitle ?? '';
        reads.push({ status: read.status, text: read.status === 200 ? '' : read.text, before, shown: Number(subtitle.replace('Patch ', '')), duringStream: streaming });
      }
    } finally {
      streaming = false;
      await stream;
    }
    console.log(`[held applies] GET /mcp/get during ${sent} patches: ${reads.map((one) => `${one.status} after ${one.before} showing ${one.shown}`).join('; ')}`);
    assert.equal(reads.length, 5, 'the stream ended before five reads were answered');
    for (const one of reads) {
      assert.equal(one.status, 200, one.text);
      assert.ok(one.duringStream, 'answered only once the stream ended');
      assert.ok(one.shown >= one.before, `showed patch ${one.shown} after ${one.before} were answered applied`);
    }
  }), 'quillframe-held-'));
