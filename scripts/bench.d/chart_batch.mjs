#!/usr/bin/env node
// A batch of steps on the largest chart the limits accept (a stacked bar of
// 10,000 x 20), through the official MCP SDK client and a real Hub: fifty
// reference lines in one apply_chart_ops against one line alone, and a
// create_chart of 10,000 bars with fifty lines against the same create
// without, each as a ratio of the two in the same run (goals: 2.5x and 2x).
// Three runs of each, medians. Needs a display: runs itself under Xvfb when
// DISPLAY is unset.
import { loadavg } from 'node:os';
import { largeValues } from '../../web/tools/large-docs.mjs';
import { connectClient, requireHub, startHub } from './hub.mjs';

requireHub('chart_batch', import.meta.url);

const RUNS = 3;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const lines = (count, from = 0) => Array.from({ length: count }, (_, i) => ({ kind: 'horizontalLine', value: from + i }));

const hub = await startHub({ args: ['--silent-boot'] });
let client;
try {
  client = await connectClient(hub, 'chart-batch-bench');
  const call = async (name, args) => {
    const result = await client.timedCall(name, args);
    if (result.failed) throw new Error(`${name}: ${result.failed}`);
    return result;
  };
  const categories = Array.from({ length: 10_000 }, (_, c) => `Day ${c + 1}`);
  const stack = { type: 'stackedBar', categories, series: Array.from({ length: 20 }, (_, k) => ({ name: `Series ${k + 1}`, values: largeValues(10_000, k) })) };
  const bars = { type: 'clusteredBar', categories, series: [{ name: 'Series 1', values: largeValues(10_000, 0) }] };
  const refOf = (text) => /^chart_ref: (.*)$/m.exec(text)?.[1];
  const ready = (ref) => call('wait_for_chart_ready', { chart_ref: ref, timeout_ms: 120000 });

  const one = [];
  const fifty = [];
  const plain = [];
  const annotated = [];
  for (let run = 0; run < RUNS; run++) {
    const created = await call('create_chart', { ...stack, title: `batch ${run}` });
    const ref = refOf(created.text);
    await ready(ref);
    const batch = (items) => call('apply_chart_ops', { chart_ref: ref, ops: items.map((args) => ({ tool: 'manage_annotations', args: { action: 'add', ...args } })) });
    one.push((await batch(lines(1))).elapsed);
    await ready(ref);
    fifty.push((await batch(lines(50, 10))).elapsed);
    await ready(ref);
    await call('close_chart', { chart_ref: ref });

    for (const [list, args] of [[plain, bars], [annotated, { ...bars, annotations: lines(50) }]]) {
      const made = await call('create_chart', { ...args, title: `create ${run}` });
      list.push(made.elapsed);
      await call('close_chart', { chart_ref: refOf(made.text) });
    }
  }
  const row = (what, value, reference, goal) =>
    console.log(`chart_batch: ${what.padEnd(52)} | ${(value / 1000).toFixed(2)} s against ${(reference / 1000).toFixed(2)} s: ${(value / reference).toFixed(2)}x (goal < ${goal}x) | load ${loadavg()[0].toFixed(1)}`);
  row('apply_chart_ops of 50 lines on 10,000 x 20 / 1 line', median(fifty), median(one), 2.5);
  row('create_chart of 10,000 bars with 50 lines / without', median(annotated), median(plain), 2);
} catch (error) {
  console.log(`chart_batch: ${error.message}`);
  process.exitCode = 1;
} finally {
  await client?.close().catch(() => {});
  await hub.stop();
}
