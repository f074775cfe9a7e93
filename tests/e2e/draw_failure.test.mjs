// A chart whose draw throws, end to end on a real Hub with the official MCP
// SDK client: the window says why it shows no chart, the page is not ready,
// a wait for the chart ends 408 at its limit, the reads that need the drawn
// chart fail with their own answers, and a change still reaches the page and
// mends it. The draw is made to throw through the developer route that runs
// script in a page (QUILLFRAME_DEV_TOOLS=1), which no MCP tool or ordinary
// route can reach.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { skip, waitFor } from './support/hub.mjs';
import { withHubAndClient } from './support/sdk.mjs';

const durationLine = /\nduration_ms: \d+$/;

async function call(client, name, args) {
  const result = await client.callTool({ name, arguments: args }, undefined, { timeout: 120000 });
  return { error: result.isError === true, text: result.content[0].text.replace(durationLine, '') };
}

// Every SVG element the page makes, and every text of an SVG it changes,
// throws from now on while the switch is on: the chart's draw fails as any
// fault inside it would, whether it builds the chart anew or changes the one
// drawn in place.
const breakDraws = `
  window.__drawsThrow = true;
  if (!window.__textData) {
    window.__textData = Object.getOwnPropertyDescriptor(CharacterData.prototype, 'data');
    Object.defineProperty(CharacterData.prototype, 'data', {
      configurable: true,
      enumerable: window.__textData.enumerable,
      get() { return window.__textData.get.call(this); },
      set(value) {
        if (window.__drawsThrow && this.parentNode?.namespaceURI === 'http://www.w3.org/2000/svg') throw new Error('drawing was made to fail');
        window.__textData.set.call(this, value);
      },
    });
  }
  if (!window.__createElementNS) {
    window.__createElementNS = Document.prototype.createElementNS;
    Document.prototype.createElementNS = function (ns, tag) {
      if (window.__drawsThrow && tag === 'svg') throw new Error('drawing was made to fail');
      return window.__createElementNS.call(this, ns, tag);
    };
  }`;

test('a draw that throws is shown in the window and reported not ready, and a change mends it', { skip, timeout: 240000 }, () =>
  withHubAndClient('draw-failure-e2e', async (client, hub) => {
    const created = await call(client, 'create_chart', { type: 'clusteredBar', title: 'Before', categories: ['A', 'B'], series: [{ name: 'S', values: [1, 2] }] });
    assert.equal(created.error, false, created.text);
    const chartRef = /^chart_ref: (\S+)/m.exec(created.text)[1];
    assert.equal((await call(client, 'wait_for_chart_ready', { chart_ref: chartRef, timeout_ms: 30000 })).error, false);

    const evaluate = async (script) => {
      const sent = await hub.call('POST', '/mcp/eval', { window_label: chartRef, script });
      assert.equal(sent.status, 200, sent.text);
    };
    // What the window shows instead of a chart, read through a thrown value
    // (the eval route reports errors only).
    const shown = async () => {
      const before = (await hub.call('GET', '/mcp/eval_result')).text;
      await evaluate("throw document.querySelector('.qf-chart-refused')?.textContent ?? 'no note shown';");
      let result;
      await waitFor('the window\'s note to be read', async () => {
        const read = await hub.call('GET', '/mcp/eval_result');
        result = read.json?.result;
        return read.text !== before && result !== null;
      }, 30000);
      return result.error;
    };

    await evaluate(breakDraws);
    const broken = await call(client, 'edit_chart', { chart_ref: chartRef, title: 'Drawn by no one' });
    assert.equal(broken.error, false, broken.text);
    assert.match(broken.text, /ready: false|"ready":false/, broken.text);
    assert.equal(await shown(), 'The chart could not be drawn: drawing was made to fail');

    // Not ready, however long the wait: its document is known, but it was never drawn.
    const waited = await hub.call('GET', `/mcp/wait_ready?window_label=${chartRef}&timeout_ms=1500`);
    assert.equal(waited.status, 408, waited.text);
    assert.equal(waited.text, 'chart did not become ready in time');
    const tool = await call(client, 'wait_for_chart_ready', { chart_ref: chartRef, timeout_ms: 1500 });
    assert.equal(tool.error, true, tool.text);
    assert.match(tool.text, /chart did not become ready in time/);

    // Reads that need the drawn chart fail as they do before any draw, at once.
    const checked = await call(client, 'check_chart', { chart_ref: chartRef });
    assert.equal(checked.error, true, checked.text);
    assert.match(checked.text, /the chart has not been rendered yet/);
    const read = await call(client, 'get_chart_data', { chart_ref: chartRef });
    assert.equal(read.error, false, read.text);
    assert.equal(JSON.parse(read.text).chart_data.texts.title, 'Drawn by no one');

    // The fault gone, the next change is drawn and the chart is ready again.
    await evaluate('window.__drawsThrow = false;');
    const mended = await call(client, 'edit_chart', { chart_ref: chartRef, title: 'After' });
    assert.equal(mended.error, false, mended.text);
    const ready = await hub.call('GET', `/mcp/wait_ready?window_label=${chartRef}&timeout_ms=30000`);
    assert.equal(ready.status, 200, ready.text);
    assert.equal(await shown(), 'no note shown');
    const rechecked = await call(client, 'check_chart', { chart_ref: chartRef });
    assert.equal(rechecked.error, false, rechecked.text);
  }, { QUILLFRAME_DEV_TOOLS: '1' }));
