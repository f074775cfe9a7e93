// The developer route that runs script in a window's page, end to end: with
// QUILLFRAME_DEV_TOOLS on, POST /mcp/eval hands the script to the real page
// and the change it makes to the chart is read back through the chart API;
// a script that throws has its error reported to /mcp/eval_result; switched
// off, the route refuses before looking for a window.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { skip, startSignedInHub, waitFor, withHome, openReadyChart } from './support/hub.mjs';

test('POST /mcp/eval runs the script in the window and its change is seen', { skip, timeout: 120000 },
  withHome(async (scratch) => {
    const hub = await startSignedInHub(scratch, { QUILLFRAME_DEV_TOOLS: '1' });
    let code;
    try {
      const { call } = hub;
      const label = await openReadyChart(call);

      const script = "window.__quillframeChartOp('edit', { title: 'Set by a script' }, 'eval-probe');";
      const evaluated = await call('POST', '/mcp/eval', { window_label: label, script });
      assert.equal(evaluated.status, 200, evaluated.text);
      assert.equal(evaluated.text, '{"ok":true}');
      await waitFor('the script to change the chart title', async () => {
        const read = await call('POST', '/mcp/op', { window_label: label, op: 'get_chart_data', args: {} });
        assert.equal(read.status, 200, read.text);
        return read.json.details.chart_data.texts.title === 'Set by a script';
      }, 30000);

      // A script that throws has its error reported past the page's content
      // policy, which lets it reach no HTTP server.
      const before = await call('GET', '/mcp/eval_result');
      assert.equal(before.text, '{"ok":true,"result":null}');
      const thrown = await call('POST', '/mcp/eval', { window_label: label, script: "throw 'probe failure';" });
      assert.equal(thrown.status, 200, thrown.text);
      let reported;
      await waitFor('the thrown error to be reported', async () => {
        reported = (await call('GET', '/mcp/eval_result')).json.result;
        return reported !== null;
      }, 30000);
      // A thrown value without a stack is reported as its text (WebKit's
      // stacks name the frames only, not the message).
      assert.deepEqual(reported, { error: 'probe failure' });

      const missing = await call('POST', '/mcp/eval', { window_label: 'chart-none', script: '1' });
      assert.equal(missing.status, 404);
      assert.equal(missing.text, 'window not found');
    } finally {
      code = await hub.stop();
    }
    assert.equal(code, 0, hub.output.stderr);
  }, 'quillframe-eval-'));

test('POST /mcp/eval is refused while the developer switch is off', { skip, timeout: 120000 },
  withHome(async (scratch) => {
    const hub = await startSignedInHub(scratch, { QUILLFRAME_DEV_TOOLS: 'yes' });
    try {
      const refused = await hub.call('POST', '/mcp/eval', { window_label: 'chart-1', script: '1' });
      assert.equal(refused.status, 403);
      assert.equal(refused.text, 'eval is dev-only; launch with QUILLFRAME_DEV_TOOLS=1');
    } finally {
      await hub.stop();
    }
  }, 'quillframe-eval-off-'));
