#!/usr/bin/env node
// POST /mcp/apply of whole documents just under 1 MiB and 15% larger, sent
// side by side (one of each in turn) to one chart window, each waited for
// until the page has drawn it: the Hub's own CPU time for each (its process
// alone, the apply and the page's report of it) and the apply's answer time.
// What the Hub does for a document should grow with its size: the ratios of
// the larger to the smaller are printed beside the ratio of their sizes.
// QUILLFRAME_BENCH_APPLY_ROUNDS sets the number of each (20). Needs a
// display: runs itself under Xvfb when DISPLAY is unset.
import { readFileSync } from 'node:fs';
import { hubRequester, requireHub, startHub } from './hub.mjs';

requireHub('apply sizes', import.meta.url);

const rounds = Number(process.env.QUILLFRAME_BENCH_APPLY_ROUNDS ?? 20);
const ticksPerSecond = 100;

// The Hub process's user and system time so far, in ms.
function cpuMs(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return ((Number(fields[11]) + Number(fields[12])) * 1000) / ticksPerSecond;
}

// A stacked bar of four series whose JSON text is about `bytes` long.
function documentOf(base, bytes) {
  const build = (count) => ({
    ...base,
    chartType: 'stackedBar',
    data: {
      ...base.data,
      categories: Array.from({ length: count }, (_, c) => `Category ${c + 1}`),
      series: Array.from({ length: 4 }, (_, s) => ({ name: `S${s + 1}`, values: Array.from({ length: count }, (_, c) => ((c * 31 + s * 17) % 97) + 0.5) })),
    },
  });
  let low = 1;
  let high = 200000;
  while (low < high) {
    const middle = Math.ceil((low + high) / 2);
    if (JSON.stringify(build(middle)).length <= bytes) low = middle;
    else high = middle - 1;
  }
  return build(low);
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const sum = (values) => values.reduce((a, b) => a + b, 0);

const hub = await startHub({ prefix: 'quillframe-bench-apply-sizes-' });
const call = hubRequester(hub);
try {
  const { window_label: label } = await call('POST', '/mcp/create_async', {});
  const ready = () => call('GET', `/mcp/wait_ready?window_label=${label}&timeout_ms=120000`);
  await ready();
  const base = (await call('POST', '/mcp/op', { window_label: label, op: 'get_chart_data' })).details.chart_data;
  const sizes = [
    { name: '1.0 MiB', document: documentOf(base, 1024 * 1024 - 4096), cpu: [], answer: [] },
    { name: '1.15 MiB', document: documentOf(base, Math.round(1.15 * 1024 * 1024)), cpu: [], answer: [] },
  ];
  for (const size of sizes) size.bytes = JSON.stringify(size.document).length;
  // Two of each first, for what the Hub keeps anyway (its heap, the page's
  // first large report).
  for (let round = -2; round < rounds; round++) {
    for (const size of sizes) {
      const document = { ...size.document, texts: { ...size.document.texts, title: `${size.name} ${round}` } };
      const before = cpuMs(hub.pid);
      const started = process.hrtime.bigint();
      await call('POST', '/mcp/apply', { window_label: label, chart_data: document });
      const answered = Number(process.hrtime.bigint() - started) / 1e6;
      await ready();
      if (round < 0) continue;
      size.cpu.push(cpuMs(hub.pid) - before);
      size.answer.push(answered);
    }
  }
  const [small, large] = sizes;
  const sizeRatio = large.bytes / small.bytes;
  for (const size of sizes) {
    console.log(`apply sizes: ${size.name} (${size.bytes} bytes) Hub CPU ${(sum(size.cpu) / rounds).toFixed(1)} ms an apply, answer median ${median(size.answer).toFixed(1)} ms over ${rounds}`);
  }
  const cpuRatio = sum(large.cpu) / Math.max(1, sum(small.cpu));
  const answerRatio = median(large.answer) / median(small.answer);
  console.log(`apply sizes: size ratio ${sizeRatio.toFixed(2)}; Hub CPU ratio ${cpuRatio.toFixed(2)} (${(cpuRatio / sizeRatio).toFixed(2)}x the size ratio); answer ratio ${answerRatio.toFixed(2)} (${(answerRatio / sizeRatio).toFixed(2)}x the size ratio)`);
} catch (error) {
  console.log(`apply sizes: ${error.message}`);
} finally {
  call.close();
  await hub.stop();
}
