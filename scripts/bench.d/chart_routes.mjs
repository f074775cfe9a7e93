#!/usr/bin/env node
// Round trips to a chart window over HTTP: the latency of POST /mcp/op
// get_chart_data on one window (median and p95 over 200 calls on one
// keep-alive connection), the time of a PNG export at scale 2 (median of
// 5), and of a style_series edit with its re-render on a 12-category,
// 4-series chart (median of 20). Needs a display: runs itself under Xvfb when DISPLAY is unset.
import { join } from 'node:path';
import { hubRequester, requireHub, startHub } from './hub.mjs';

requireHub('chart routes', import.meta.url);

const calls = 200;
const percentile = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.ceil(p * sorted.length) - 1)];

const hub = await startHub({ prefix: 'quillframe-bench-routes-' });
const call = hubRequester(hub);
try {
  const { window_label: label } = await call('POST', '/mcp/create_async', {});
  await call('GET', `/mcp/wait_ready?window_label=${label}&timeout_ms=30000`);

  const times = [];
  for (let i = 0; i < calls; i++) {
    const start = process.hrtime.bigint();
    await call('POST', '/mcp/op', { window_label: label, op: 'get_chart_data' });
    times.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  times.sort((a, b) => a - b);
  console.log(`chart routes: POST /mcp/op get_chart_data median ${percentile(times, 0.5).toFixed(2)} ms, p95 ${percentile(times, 0.95).toFixed(2)} ms over ${calls} calls (keep-alive)`);

  const exports = [];
  for (let i = 0; i < 5; i++) {
    const start = process.hrtime.bigint();
    await call('POST', '/mcp/export_png', { window_label: label, file_path: join(hub.scratch, `export-${i}.png`), scale_factor: 2 });
    exports.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  exports.sort((a, b) => a - b);
  console.log(`chart routes: POST /mcp/export_png at scale 2 median ${percentile(exports, 0.5).toFixed(1)} ms over 5 exports`);

  const categories = Array.from({ length: 12 }, (_, i) => `M${i + 1}`);
  const series = Array.from({ length: 4 }, (_, s) => ({ name: `S${s + 1}`, values: categories.map((_, c) => 10 + ((c * 7 + s * 13) % 40)) }));
  await call('POST', '/mcp/op', { window_label: label, op: 'create', args: { type: 'bar', categories, series } });
  const styles = [];
  for (let i = 0; i < 20; i++) {
    // Alternating colours, so that every call changes the chart.
    const args = { series: [{ index: i % 4, color: Math.floor(i / 4) % 2 ? '#1F77B4' : '#D62728' }] };
    const start = process.hrtime.bigint();
    await call('POST', '/mcp/op', { window_label: label, op: 'style_series', args });
    styles.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  styles.sort((a, b) => a - b);
  console.log(`chart routes: POST /mcp/op style_series (12 categories, 4 series) median ${percentile(styles, 0.5).toFixed(1)} ms over 20 edits`);
} catch (error) {
  console.log(`chart routes: ${error.message}`);
} finally {
  call.close();
  await hub.stop();
}
