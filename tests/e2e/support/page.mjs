// Reading a chart window's page from outside, for the end-to-end tests that
// need to know what the page shows before they act as a user would.

import assert from 'node:assert/strict';
import { waitFor } from './hub.mjs';

// Runs `body` (the body of an async function) in the page of window `label`
// through the developer route (the Hub started with QUILLFRAME_DEV_TOOLS=1)
// and answers what it returns. The page can only speak to the Hub through
// its chart, so the answer is written into the chart's title and read back
// through GET /mcp/get, which needs no session. `call(method, path, body)`
// sends the Hub's token.
export async function pageProbe(call, label, body) {
  const marker = `probe-${Math.random().toString(16).slice(2)}`;
  const script = `(async () => { let said; try { said = await (async () => { ${body} })(); } catch (e) { said = 'threw ' + e; }
    await window.__quillframeChartOp('edit', { title: '${marker} ' + said }, '${marker}'); })();`;
  const evaluated = await call('POST', '/mcp/eval', { window_label: label, script });
  assert.equal(evaluated.status, 200, evaluated.text);
  return waitFor('the page probe to answer', async () => {
    const read = await call('GET', `/mcp/get?window_label=${encodeURIComponent(label)}`);
    const title = read.json?.chart_data?.texts?.title ?? '';
    return title.startsWith(`${marker} `) ? title.slice(marker.length + 1) : null;
  }, 30000);
}
