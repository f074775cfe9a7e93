// Rows of periods and pinned ends, through the official MCP SDK client, the
// built `quillframe --mcp` and a real Hub, read back from export_chart_svg,
// get_chart_layout and check_chart: months written "Jan-28".."Dec-31"
// (two-digit years across 2030), Chinese months and quarters, Korean months
// and calendar weeks "CW 1".."CW 52" are time rows named at one step from
// the first with the last named, nothing reported left out; a bridge
// pinned at 140 draws its fall wholly past the top as a marked stub
// carrying "−30", upright and turned; pinning the axis under a reference
// line, alone or as a step of a run, is answered with the line not drawn.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { skip } from './support/hub.mjs';
import { created, field, named, ready, toolAnswer as call, uprightThenTurned, withHubAndClient } from './support/sdk.mjs';

const n = (count, f) => Array.from({ length: count }, (_, i) => f(i));
const MON = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

const ROWS = [
  ['months across 2030', n(48, (i) => `${MON[i % 12]}-${28 + Math.floor(i / 12)}`)],
  ['Chinese months', n(48, (i) => `${2022 + Math.floor(i / 12)}年${(i % 12) + 1}月`)],
  ['Chinese quarters', n(40, (i) => `${2015 + Math.floor(i / 4)}年第${(i % 4) + 1}季度`)],
  ['Korean months', n(48, (i) => `${2022 + Math.floor(i / 12)}년 ${(i % 12) + 1}월`)],
  ['calendar weeks', n(52, (i) => `CW ${i + 1}`)],
];

// Advice to turn the chart or give it a larger canvas, as the answers word it.
const TURN = /horizontal|has a row for every name/;

test('rows of periods across 2030 and in Chinese and Korean, and calendar weeks, are time rows named from the first to the last', { skip, timeout: 600000 }, () =>
  withHubAndClient('period-ends-e2e', async (client) => {
    for (const [what, categories] of ROWS) {
      const chartRef = await created(client, {
        type: 'clusteredBar', title: 'Orders by period', categories,
        series: [{ name: 'Orders', values: categories.map((_, i) => 50 + ((i * 7) % 30)) }],
      });
      await uprightThenTurned(client, chartRef, async (orientation) => {
        const at = `${what}, ${orientation}`;
        const { names: shown, svg } = await named(client, chartRef);
        const last = categories.length - 1;
        assert.ok(shown.length >= 3 && shown.length < categories.length, `${at}: ${shown.join(',')}`);
        assert.equal(shown[0], 0, `${at}: the first is named`);
        assert.equal(shown.at(-1), last, `${at}: ${shown.join(',')} leaves out the last`);
        // The last's own name is drawn, whole (its text in the faces that
        // hold its characters, one piece each).
        const group = new RegExp(`<g id="axis:domain:label:${last}">(.*?)</g>`).exec(svg);
        assert.ok(group && group[1].replace(/<[^>]+>/g, '').includes(categories[last]), `${at}: ${group?.[0]}`);
        // One step from the first up to the names before the last.
        const k = shown[1];
        shown.slice(0, -1).forEach((c, i) => assert.equal(c, i * k, `${at}: ${shown.join(',')} is not every ${k}-th`));
        assert.ok(!svg.split('---')[0].split('\n').some((line) => line.startsWith('note: ') && TURN.test(line)), `${at}: ${svg.split('---')[0]}`);
        const report = await call(client, 'check_chart', { chart_ref: chartRef });
        assert.deepEqual(report.issues.filter((i) => i.kind === 'nameLeftOut' || TURN.test(i.message ?? '')), [], `${at}: ${JSON.stringify(report.issues)}`);
      });
    }
  }));

test('a bridge pinned at 140 draws its fall wholly past the top as a marked stub carrying −30, and a pin under a reference line is answered with the line not drawn, alone or as a step', { skip, timeout: 600000 }, () =>
  withHubAndClient('pinned-bridge-e2e', async (client) => {
    const chartRef = await created(client, {
      type: 'waterfall', title: 'Bridge', categories: ['Start', 'Up', 'Down', 'End'],
      series: [{ name: 'Change', values: [100, 80, -30, 0] }], furniture: { dataLabels: true },
      setup: { waterfall: { totals: [{ columnIndex: 3, isTotal: true }] } },
    });
    const added = await call(client, 'manage_annotations', { chart_ref: chartRef, action: 'add', kind: 'horizontalLine', value: 150 });
    const id = typeof added === 'string' ? field(added, 'id') : added.id;
    assert.ok(id, JSON.stringify(added));
    const told = `not_drawn: annotation:${id} at 150 lies outside the primaryRange axis range -∞..140, so it is not drawn`;
    // The pin, alone: the line it leaves past the top is named.
    const pinned = await call(client, 'configure_axes', { chart_ref: chartRef, target: 'primaryRange', max: 140 });
    assert.ok(pinned.split('\n').includes(told), pinned);
    await ready(client, chartRef);

    await uprightThenTurned(client, chartRef, async (orientation) => {
      const at = orientation;
      const layout = await call(client, 'get_chart_layout', { chart_ref: chartRef, include_segments: true, include_labels: true });
      const step = layout.regions.find((r) => r.id === 'seg:2:0');
      const mark = layout.regions.find((r) => r.id === 'cut:2:0:max');
      assert.ok(step && mark, `${at}: ${JSON.stringify(layout.regions.map((r) => r.id))}`);
      // A stub of some length, the mark across it.
      const length = orientation === 'vertical' ? step.box.h : step.box.w;
      assert.ok(length >= 8, `${at}: the fall is ${length} px long`);
      const meets = Math.min(mark.box.x + mark.box.w, step.box.x + step.box.w) > Math.max(mark.box.x, step.box.x) && Math.min(mark.box.y + mark.box.h, step.box.y + step.box.h) > Math.max(mark.box.y, step.box.y);
      assert.ok(meets, `${at}: the mark ${JSON.stringify(mark.box)} is off the fall ${JSON.stringify(step.box)}`);
      const printed = layout.regions.filter((r) => r.role === 'dataLabel').map((r) => r.text).sort();
      assert.deepEqual(printed, ['+80', '100', '150', '−30'].sort(), at);
      const svg = await call(client, 'export_chart_svg', { chart_ref: chartRef, inline: true });
      assert.match(svg, /<path id="cut:2:0:max"[^>]*fill="#FFFFFF"/, at);
      assert.match(svg, /<rect id="seg:2:0"/, at);
      assert.ok(!svg.includes(`id="annotation:${id}"`), `${at}: the line is drawn`);
      const report = await call(client, 'check_chart', { chart_ref: chartRef });
      assert.deepEqual(report.issues.filter((i) => ['acrossEdge', 'collision', 'clipped', 'hiddenLabel'].includes(i.kind)), [], `${at}: ${JSON.stringify(report.issues)}`);
      assert.equal(report.issues.find((i) => i.kind === 'undrawnLine')?.message, told.slice('not_drawn: '.length), at);
    });

    // The pin as a step of a run: its step says the line is not drawn.
    const run = await call(client, 'apply_chart_ops', { chart_ref: chartRef, ops: [{ tool: 'configure_axes', args: { target: 'primaryRange', max: 120 } }, { tool: 'edit_chart', args: { title: 'Bridge, pinned' } }] });
    const lines = run.split('\n');
    const stepLine = lines.find((line) => line.startsWith('  0:configure_axes: applied'));
    assert.ok(stepLine?.includes(`[not_drawn: annotation:${id} at 150 lies outside the primaryRange axis range -∞..120, so it is not drawn]`), run);
    assert.ok(!lines.find((line) => line.startsWith('  1:edit_chart'))?.includes('not_drawn'), run);
  }));
