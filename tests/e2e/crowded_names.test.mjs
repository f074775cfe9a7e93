// Crowded category names and values through the real Hub and the official
// MCP client: the 50 states ranked, three of them given a colour of their
// own. As columns, the export's answer and check_chart say how many names
// are left out and name the layout and canvas that hold them all, and the
// three coloured states are named; drawn so, every name is there. As
// horizontal bars on a portrait canvas every value is drawn. A run of 36
// months stays thinned as a time axis is, every k-th from the first, with
// nothing to report.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { skip } from './support/hub.mjs';
import { toolAnswer, withHubAndClient } from './support/sdk.mjs';
import { decodePng } from '../../web/tools/png-node.mjs';
import { STATES } from '../web/chart_docs.mjs';

const call = toolAnswer;
const COLOURED = [12, 14, 40];

function field(text, key) {
  return text.split('\n').find((line) => line.startsWith(`${key}: `))?.slice(key.length + 2);
}

function ranked(categories, layout, file, colours = true) {
  return {
    type: 'clusteredBar', title: 'Revenue by state, ranked', categories,
    series: [{ name: 'Revenue', values: categories.map((_, i) => Math.round(412 - i * 6.5)) }],
    ...(colours ? { style_series: [{ index: 0, categoryColors: COLOURED.map((c) => ({ categoryIndex: c, color: '#C00000' })) }] } : {}),
    furniture: { dataLabels: true }, layout, file_path: file, scale_factor: 1,
  };
}

// The categories whose names and whose values the chart draws, read from
// its SVG.
async function drawn(client, chartRef) {
  const svg = await call(client, 'export_chart_svg', { chart_ref: chartRef, inline: true });
  const ids = (pattern) => new Set([...svg.matchAll(pattern)].map((m) => Number(m[1])));
  return { names: ids(/<g id="axis:domain:label:(\d+)">/g), values: ids(/<g id="label:(\d+):0">/g) };
}

const issuesOf = async (client, chartRef) => (await call(client, 'check_chart', { chart_ref: chartRef })).issues;

test('crowded column names: the answer and check_chart count those left out and name the layout that holds them, the coloured states named; so drawn, every name and value is there', { skip, timeout: 300000 }, () =>
  withHubAndClient('crowded-names-e2e', async (client, hub) => {
    for (const [width, height] of [[1920, 1080], [1280, 720]]) {
      const size = `${width} x ${height}`;
      const file = join(hub.home, `states-${width}.png`);
      const answer = await call(client, 'create_and_export_chart_png', ranked(STATES, { canvas: { width, height } }, file));
      assert.equal(field(answer, 'png_path'), file);
      assert.deepEqual([decodePng(readFileSync(file)).width, decodePng(readFileSync(file)).height], [width, height]);
      const chartRef = field(answer, 'chart_ref');
      const said = /^note: (\d+) of the 50 column names are left out, too many to stand side by side under their columns: drawn horizontally \(layout orientation "horizontal"\), a (\d+) x (\d+) canvas has a row for every name$/m.exec(answer);
      assert.ok(said, `${size}: ${answer}`);
      const [left, hintWidth, hintHeight] = said.slice(1).map(Number);

      const { names } = await drawn(client, chartRef);
      assert.equal(names.size, 50 - left, size);
      for (const c of COLOURED) assert.ok(names.has(c), `${size}: ${STATES[c]} is named`);
      const leftOut = (await issuesOf(client, chartRef)).find((i) => i.kind === 'nameLeftOut');
      assert.equal(leftOut?.count, left, size);
      assert.ok(leftOut.message.endsWith(`a ${hintWidth} x ${hintHeight} canvas has a row for every name`), leftOut.message);

      // Laid out as the answer says: every name whole, every value drawn.
      await call(client, 'set_layout', { chart_ref: chartRef, orientation: 'horizontal', canvas: { width: hintWidth, height: hintHeight } });
      const there = await drawn(client, chartRef);
      assert.equal(there.names.size, 50, `${size}: at ${hintWidth} x ${hintHeight}`);
      assert.equal(there.values.size, 50, `${size}: at ${hintWidth} x ${hintHeight}`);
      const issues = await issuesOf(client, chartRef);
      assert.deepEqual(issues.filter((i) => ['nameLeftOut', 'truncated', 'hiddenLabel', 'collision', 'note'].includes(i.kind)), [], JSON.stringify(issues));
    }
  }));

test('horizontal bars whose rows hold a name hold its value: every value drawn at 1080 x 1920; a run of months stays thinned with nothing to report', { skip, timeout: 300000 }, () =>
  withHubAndClient('crowded-values-e2e', async (client, hub) => {
    const rows = await call(client, 'create_and_export_chart_png', ranked(STATES, { orientation: 'horizontal', canvas: { width: 1080, height: 1920 } }, join(hub.home, 'rows.png')));
    const rowsRef = field(rows, 'chart_ref');
    const { names, values } = await drawn(client, rowsRef);
    assert.deepEqual([names.size, values.size], [50, 50]);
    assert.ok(!/\nnote: /.test(rows), rows);
    const issues = await issuesOf(client, rowsRef);
    assert.deepEqual(issues.filter((i) => ['hiddenLabel', 'collision', 'nameLeftOut'].includes(i.kind)), [], JSON.stringify(issues));

    const months = Array.from({ length: 36 }, (_, i) => `${2022 + Math.floor(i / 12)}-${String((i % 12) + 1).padStart(2, '0')}-01`);
    const dated = await call(client, 'create_and_export_chart_png', ranked(months, { canvas: { width: 1920, height: 1080 } }, join(hub.home, 'months.png'), false));
    assert.ok(!/\nnote: /.test(dated), dated);
    const monthsRef = field(dated, 'chart_ref');
    const shown = (await drawn(client, monthsRef)).names;
    // Every k-th from the first, the last where it clears the one before.
    const order = [...shown].sort((x, y) => x - y);
    const k = order[1] - order[0];
    assert.ok(shown.size > 4 && shown.size < 36 && order[0] === 0, order.join(','));
    assert.ok(order.every((c, i) => c === i * k || (i === order.length - 1 && c === 35)) && 35 - order.at(-1) < 2 * k, order.join(','));
    assert.deepEqual((await issuesOf(client, monthsRef)).filter((i) => ['nameLeftOut', 'clipped', 'note'].includes(i.kind)), []);
  }));
