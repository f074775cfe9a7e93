#!/usr/bin/env node
// create_chart with a full exhibit and export_chart_png, end to end through
// the official MCP SDK client, the adapter, a real Hub and its chart page
// (median of 10 each). Needs a display: runs itself under Xvfb when DISPLAY
// is unset.
import { join } from 'node:path';
import { connectClient, requireHub, startHub } from './hub.mjs';

requireHub('chart_tools', import.meta.url);

const runs = 10;
const exhibit = {
  type: 'stackedBar',
  title: 'Revenue by region and quarter',
  subtitle: 'EUR m',
  footnote: 'Source: internal reporting',
  categories: ['Q1', 'Q2', 'Q3', 'Q4', 'Q1 25', 'Q2 25'],
  series: ['Europe', 'Americas', 'Asia'].map((name, s) => ({ name, values: [0, 1, 2, 3, 4, 5].map((c) => 20 + ((c * 17 + s * 29) % 40)) })),
  house_style: { title: { fontSize: 18 }, axisLabels: { fontSize: 11 } },
  furniture: { legendPosition: 'bottom' },
  number_formats: [{ decimals: 1 }],
  annotations: [{ kind: 'cagr', startCategory: 'Q1', endCategory: 'Q2 25', seriesIndex: 0 }],
  text_boxes: [{ text: 'Preliminary', leftXPercentage: 0.8, topYPercentage: 0.05 }],
  layout: { aspectPreset: '16:9' },
};

const hub = await startHub({ args: ['--silent-boot'] });
let client;
try {
  client = await connectClient(hub, 'chart-tools-bench');

  const createTimes = [];
  let chartRef = null;
  for (let i = 0; i < runs; i++) {
    const { elapsed, text } = await timed('create_chart', exhibit);
    createTimes.push(elapsed);
    if (chartRef) await client.callTool({ name: 'close_chart', arguments: { chart_ref: chartRef } });
    chartRef = /^chart_ref: (.*)$/m.exec(text)[1];
  }
  const exportTimes = [];
  for (let i = 0; i < runs; i++) {
    const { elapsed } = await timed('export_chart_png', { chart_ref: chartRef, file_path: join(hub.home, `bench-${i}.png`) });
    exportTimes.push(elapsed);
  }
  report('create_chart, full exhibit', createTimes);
  report('export_chart_png', exportTimes);
} catch (error) {
  console.log(`chart_tools: ${error.message}`);
  // A measurement that could not be taken is a failure, not a quiet line.
  process.exitCode = 1;
} finally {
  await client?.close();
  await hub.stop();
}

async function timed(name, args) {
  const result = await client.timedCall(name, args, 120000);
  if (result.failed) throw new Error(`${name} failed: ${result.text}`);
  return result;
}

function report(label, samples) {
  samples.sort((a, b) => a - b);
  console.log(`chart_tools: ${label} through the SDK client: median ${samples[Math.floor(samples.length / 2)].toFixed(1)} ms over ${samples.length} calls`);
}
