// A pie names every slice, through the real Hub and the official MCP
// client: a donut of 120 thin slices at 1280 x 720 cannot name them all by
// labels and its legend, and check_chart and the export's notes say so and
// name the canvas that can; set to that canvas, every slice is named and
// check_chart finds nothing hidden.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { skip } from './support/hub.mjs';
import { withHubAndClient } from './support/sdk.mjs';

async function call(client, name, args) {
  const result = await client.callTool({ name, arguments: args }, undefined, { timeout: 120000 });
  const text = result.content.map((item) => item.text ?? '').join('\n');
  assert.equal(result.isError, false, `${name}: ${text.slice(0, 2000)}`);
  return text;
}

const ready = (client, ref) => call(client, 'wait_for_chart_ready', { chart_ref: ref, timeout_ms: 45000 });

test('a donut of 120 slices names the canvas whose legend names every slice, and on it names them all', { skip, timeout: 240000 }, () =>
  withHubAndClient('pie-naming-e2e', async (client) => {
    const n = 120;
    const created = await call(client, 'create_chart', {
      type: 'donut', title: 'Revenue by unit',
      categories: Array.from({ length: n }, (_, c) => `Business unit ${c + 1}`),
      series: [{ name: 'Revenue', values: Array.from({ length: n }, (_, c) => (c < 6 ? 300 - c * 40 : 2 + (c % 5))) }],
      furniture: { dataLabels: true },
    });
    const ref = /^chart_ref: (.*)$/m.exec(created)?.[1];
    assert.ok(ref, created);
    assert.match(await ready(client, ref), /^status: ready$/m);

    const said = /(\d+) of the 120 slices are named neither by a label nor in the legend, which has no room left for them: a (\d+) x (\d+) canvas names every slice in its legend/;
    const report = JSON.parse(await call(client, 'check_chart', { chart_ref: ref }));
    const note = report.issues.find((i) => i.kind === 'note' && said.test(i.message));
    assert.ok(note, JSON.stringify(report.issues));
    const [, left, width, height] = said.exec(note.message);
    assert.ok(Number(left) > 0 && Number(width) > 1280 && Number(height) === 720, note.message);
    // The slices left out are the labels check_chart finds hidden.
    assert.equal(report.issues.find((i) => i.kind === 'hiddenLabel')?.count, Number(left), JSON.stringify(report.issues));
    // The export says it too.
    const svg = await call(client, 'export_chart_svg', { chart_ref: ref, inline: true });
    assert.ok(svg.split('\n---\n')[0].includes(`a ${width} x ${height} canvas names every slice in its legend`), svg.slice(0, 800));

    await call(client, 'set_layout', { chart_ref: ref, canvas: { width: Number(width), height: Number(height) } });
    assert.match(await ready(client, ref), /^status: ready$/m);
    const there = JSON.parse(await call(client, 'check_chart', { chart_ref: ref }));
    assert.ok(!there.issues.some((i) => i.kind === 'hiddenLabel' || (i.kind === 'note' && /slices are named neither/.test(i.message))), JSON.stringify(there.issues));
    // Read from the drawing itself: each slice's label or legend entry.
    const drawn = await call(client, 'export_chart_svg', { chart_ref: ref, inline: true });
    const ids = [...drawn.matchAll(/<g id="(legend:c\d+|label:\d+:0)">/g)].map((m) => m[1]);
    const legend = new Set(ids.filter((id) => id.startsWith('legend:')).map((id) => id.slice('legend:c'.length)));
    const labelled = new Set(ids.filter((id) => id.startsWith('label:')).map((id) => id.split(':')[1]));
    const unnamed = Array.from({ length: n }, (_, c) => String(c)).filter((c) => !legend.has(c) && !labelled.has(c));
    assert.deepEqual(unnamed, [], `${legend.size} in the legend, ${labelled.size} labelled`);
  }));
