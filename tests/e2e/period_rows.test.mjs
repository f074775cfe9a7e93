// Rows of periods read by their shape, through the official MCP SDK client,
// the built `quillframe --mcp` and a real Hub: crowded columns of broker
// quarters, fiscal halves, weeks of a date, dotted dates, fiscal years and
// years ending in forecasts are named at one step from the first (the last
// where it clears the one before), with no name reported left out and no
// advice to turn the chart on its side, in the export's answer or
// check_chart. "P1".."P60" is a counted
// row and reads the same; "Tier 1".."Tier 40" is a row of names, whose
// names left out are reported as before. Read back from export_chart_svg,
// get_chart_layout and check_chart.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { skip } from './support/hub.mjs';
import { field, named, toolAnswer as call, withHubAndClient } from './support/sdk.mjs';

const n = (count, f) => Array.from({ length: count }, (_, i) => f(i));
const MON = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
const pad = (x) => String(x).padStart(2, '0');

// [what, categories]: rows as spreadsheets write them, too many to name
// every column of at the default canvas.
const PERIOD_ROWS = [
  ['broker quarters', n(40, (i) => `${(i % 4) + 1}Q${pad(15 + Math.floor(i / 4))}`)],
  ['fiscal halves', n(40, (i) => `H${(i % 2) + 1} FY${pad(5 + Math.floor(i / 2))}`)],
  ['weeks of a date', n(40, (i) => { const d = new Date(Date.UTC(2025, 0, 6 + 7 * i)); return `Week of ${d.getUTCDate()} ${MON[d.getUTCMonth()]}`; })],
  ['dotted dates', n(48, (i) => `01.${pad((i % 12) + 1)}.${2025 + Math.floor(i / 12)}`)],
  ['fiscal years', n(40, (i) => `${1990 + i}/${pad((91 + i) % 100)}`)],
  ['years ending in forecasts', n(40, (i) => (i < 30 ? String(1995 + i) : `${1995 + i}E`))],
  ['counted periods', n(60, (i) => `P${i + 1}`)],
];

// Advice to turn the chart or give it a larger canvas, as the answers word it.
const TURN = /horizontal|has a row for every name/;

function columns(categories, file) {
  return {
    type: 'clusteredBar', title: 'Orders by period', categories,
    series: [{ name: 'Orders', values: categories.map((_, i) => 50 + ((i * 7) % 30)) }],
    file_path: file, scale_factor: 1,
  };
}

test('crowded rows of periods are named at one step from the first, with nothing reported left out and no advice to turn; "Tier 1".."Tier 40" reports its names left out', { skip, timeout: 600000 }, () =>
  withHubAndClient('period-rows-e2e', async (client, hub) => {
    for (const [what, categories] of PERIOD_ROWS) {
      const answer = await call(client, 'create_and_export_chart_png', columns(categories, join(hub.home, `${categories[0].replace(/\W/g, '')}.png`)));
      assert.ok(!answer.split('\n').some((line) => line.startsWith('note: ') && TURN.test(line)), `${what}: ${answer}`);
      const chartRef = field(answer, 'chart_ref');
      const { names: shown, svg } = await named(client, chartRef);
      assert.ok(!svg.split('---')[0].split('\n').some((line) => line.startsWith('note: ') && TURN.test(line)), `${what}: ${svg.split('---')[0]}`);
      // Every k-th from the first, and the last where it clears the one
      // before: a row that stops short of the last stops less than a step
      // short of it.
      const last = categories.length - 1;
      assert.ok(shown.length >= 3 && shown.length < categories.length, `${what}: ${shown.join(',')} of ${categories.length}`);
      assert.equal(shown[0], 0, `${what}: the first is named`);
      const k = shown[1] - shown[0];
      const run = shown.at(-1) === last && last % k !== 0 ? shown.slice(0, -1) : shown;
      run.forEach((c, i) => assert.equal(c, i * k, `${what}: ${shown.join(',')} is not every ${k}-th from the first`));
      if (shown.at(-1) !== last) assert.ok(last - run.at(-1) < k, `${what}: ${shown.join(',')} stops a step or more short of ${last}`);
      const report = await call(client, 'check_chart', { chart_ref: chartRef });
      assert.deepEqual(report.issues.filter((i) => i.kind === 'nameLeftOut' || TURN.test(i.message ?? '')), [], `${what}: ${JSON.stringify(report)}`);
    }

    // A word with a running number that is not a counted period: names.
    const tiers = n(40, (i) => `Tier ${i + 1}`);
    const answer = await call(client, 'create_and_export_chart_png', columns(tiers, join(hub.home, 'tiers.png')));
    const said = /^note: (\d+) of the 40 column names are left out, .*horizontal.*$/m.exec(answer);
    assert.ok(said, answer);
    const chartRef = field(answer, 'chart_ref');
    const { names: shown, svg } = await named(client, chartRef);
    assert.equal(shown.length, 40 - Number(said[1]));
    assert.ok(svg.split('---')[0].split('\n').includes(said[0]), `the SVG export notes the same: ${svg.split('---')[0]}`);
    const leftOut = (await call(client, 'check_chart', { chart_ref: chartRef })).issues.find((i) => i.kind === 'nameLeftOut');
    assert.equal(leftOut?.count, 40 - shown.length, JSON.stringify(leftOut));
  }));
