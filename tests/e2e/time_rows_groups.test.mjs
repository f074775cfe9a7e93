// Time rows and grouping colours through the real Hub and the official MCP
// client. A 120-month line and a horizontal bar chart of 40 quarters are
// named every k-th from the first: the export says nothing is left out and
// check_chart finds nothing. 60 ranked bars in two alternating colours read
// as the same bars uncoloured; three singled-out bars beside each other
// and beside the ends leave the first and the last named and each of them
// named or reported.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { skip } from './support/hub.mjs';
import { named, toolAnswer, withHubAndClient } from './support/sdk.mjs';
import { STATES } from '../web/chart_docs.mjs';

const call = toolAnswer;
const MON = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

function field(text, key) {
  return text.split('\n').find((line) => line.startsWith(`${key}: `))?.slice(key.length + 2);
}

// Every k-th from the first at one step, then the last where it stands clear.
function assertEveryKth(shown, n, what) {
  assert.equal(shown[0], 0, what);
  const k = shown[1] - shown[0];
  assert.ok(k > 1, `${what}: thinned`);
  const run = shown.at(-1) === n - 1 && (n - 1) % k !== 0 ? shown.slice(0, -1) : shown;
  run.forEach((c, i) => assert.equal(c, i * k, `${what}: ${shown.join(',')}`));
  assert.ok(n - 1 - run.at(-1) < 2 * k, `${what}: ${shown.join(',')}`);
}

test('a 120-month line and 40 quarters on bars are named every k-th from the first; the export notes nothing and check_chart is ok', { skip, timeout: 300000 }, () =>
  withHubAndClient('time-rows-e2e', async (client, hub) => {
    const months = Array.from({ length: 120 }, (_, i) => `${MON[i % 12]} ${2021 + Math.floor(i / 12)}`);
    const quarters = Array.from({ length: 40 }, (_, i) => `${2015 + Math.floor(i / 4)} Q${(i % 4) + 1}`);
    for (const [what, type, categories, layout] of [
      ['120 months', 'line', months, { canvas: { width: 1280, height: 720 } }],
      ['40 quarters', 'stackedBar', quarters, { orientation: 'horizontal', canvas: { width: 1280, height: 720 } }],
    ]) {
      const answer = await call(client, 'create_and_export_chart_png', {
        type, title: 'Orders', categories,
        series: [{ name: 'Orders', values: categories.map((_, i) => 100 + ((i * 7) % 40)) }, { name: 'Returns', values: categories.map((_, i) => 20 + ((i * 3) % 9)) }],
        layout, file_path: join(hub.home, `${type}.png`), scale_factor: 1,
      });
      assert.ok(!/\nnote: /.test(answer), `${what}: ${answer}`);
      const chartRef = field(answer, 'chart_ref');
      const { names } = await named(client, chartRef);
      assertEveryKth(names, categories.length, what);
      const report = await call(client, 'check_chart', { chart_ref: chartRef });
      // Names are never reported on a time row; 40 rows of stacked values
      // at 720 px are too thin for their values, which check_chart says.
      assert.deepEqual(report.issues.filter((i) => i.kind !== 'hiddenLabel' || /horizontal|canvas/.test(i.message)), [], `${what}: ${JSON.stringify(report)}`);
      if (type === 'line') assert.equal(report.ok, true, `${what}: ${JSON.stringify(report)}`);
    }
  }));

const RANKED = Array.from({ length: 60 }, (_, i) => `${STATES[i % 50]}${i >= 50 ? ' II' : ''}`);
const ranked = (colours, file) => ({
  type: 'clusteredBar', title: 'Revenue by branch, ranked', categories: RANKED,
  series: [{ name: 'Revenue', values: RANKED.map((_, i) => 900 - i * 13) }],
  ...(colours ? { style_series: [{ index: 0, categoryColors: colours }] } : {}),
  furniture: { dataLabels: true }, layout: { canvas: { width: 1280, height: 720 } }, file_path: file, scale_factor: 1,
});
// The values drawn and the leaders drawn, read from the SVG.
const values = (svg) => [...svg.matchAll(/<g id="(label:\d+:0|leader:label:[^"]+)">/g)].map((m) => m[1]).sort();

test('60 bars in two alternating colours read as the uncoloured bars; singled-out bars beside each other and the ends leave the ends named and are each named or reported', { skip, timeout: 300000 }, () =>
  withHubAndClient('group-colours-e2e', async (client, hub) => {
    const plain = field(await call(client, 'create_and_export_chart_png', ranked(null, join(hub.home, 'plain.png'))), 'chart_ref');
    const alternating = RANKED.map((_, c) => ({ categoryIndex: c, color: c % 2 ? '#C00000' : '#12436D' }));
    const grouped = field(await call(client, 'create_and_export_chart_png', ranked(alternating, join(hub.home, 'grouped.png'))), 'chart_ref');
    const [a, b] = [await named(client, plain), await named(client, grouped)];
    assert.deepEqual(b.names, a.names);
    assert.ok(b.names.includes(0) && b.names.includes(59), b.names.join(','));
    assert.deepEqual(values(b.svg), values(a.svg));
    const report = await call(client, 'check_chart', { chart_ref: grouped });
    assert.deepEqual(report.issues.filter((i) => /singled/.test(i.message) || ['collision', 'acrossEdge'].includes(i.kind)), [], JSON.stringify(report));
    // Its names left out are reported as those of the uncoloured bars.
    const plainReport = await call(client, 'check_chart', { chart_ref: plain });
    assert.equal(report.issues.find((i) => i.kind === 'nameLeftOut')?.count, plainReport.issues.find((i) => i.kind === 'nameLeftOut')?.count);

    const singled = [1, 2, 3, 57, 58];
    const answer = await call(client, 'create_and_export_chart_png', ranked(singled.map((c) => ({ categoryIndex: c, color: '#C00000' })), join(hub.home, 'singled.png')));
    const chartRef = field(answer, 'chart_ref');
    const { names } = await named(client, chartRef);
    assert.ok(names.includes(0) && names.includes(59), `the first and the last are named: ${names.join(',')}`);
    const leftOut = (await call(client, 'check_chart', { chart_ref: chartRef })).issues.find((i) => i.kind === 'nameLeftOut');
    const missing = singled.filter((c) => !names.includes(c));
    for (const c of missing) assert.ok(leftOut.ids.includes(`axis:domain:label:${c}`), `${RANKED[c]} is named or reported: ${JSON.stringify(leftOut)}`);
    if (missing.length) assert.match(leftOut.message, /though the caller singled it out/);
  }));
