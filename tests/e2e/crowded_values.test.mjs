// Crowded rows of values through the real Hub and the official MCP client:
// 48 store columns coloured by region, one far above the rest, and 26 weeks
// of two series. Where most of a series' values are hidden, those drawn are
// its first and last, largest and smallest (worked out here from the values),
// never one alone; check_chart names the remedy, and the canvas it names,
// tried, draws every value; the values turned off, none is reported.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { skip } from './support/hub.mjs';
import { toolAnswer, withHubAndClient } from './support/sdk.mjs';

const call = toolAnswer;
const n = (count, f) => Array.from({ length: count }, (_, i) => f(i));
const REGIONS = ['#12436D', '#28A197', '#801650', '#F46A25'];
const REMEDY = /turn the values off \(set_chart_furniture with dataLabels false\)(?: or draw on a (\d+) x (\d+) canvas, where every value has room)?/;

function field(text, key) {
  return text.split('\n').find((line) => line.startsWith(`${key}: `))?.slice(key.length + 2);
}

// The values drawn of each series, from the SVG and from the layout's label
// regions, which must agree.
async function drawn(client, chartRef, count) {
  const svg = await call(client, 'export_chart_svg', { chart_ref: chartRef, inline: true });
  const layout = await call(client, 'get_chart_layout', { chart_ref: chartRef, include_labels: true });
  const out = [];
  for (let s = 0; s < count; s++) {
    const fromSvg = [...svg.matchAll(new RegExp(`<g id="label:(\\d+):${s}">`, 'g'))].map((m) => Number(m[1])).sort((a, b) => a - b);
    const fromLayout = layout.regions.filter((r) => new RegExp(`^label:\\d+:${s}$`).test(r.id)).map((r) => Number(r.id.split(':')[1])).sort((a, b) => a - b);
    assert.deepEqual(fromLayout, fromSvg, `series ${s}: layout and SVG`);
    out.push(fromSvg);
  }
  return out;
}

// First and last, every largest and smallest.
function rule(values) {
  const max = Math.max(...values);
  const min = Math.min(...values);
  return new Set([0, values.length - 1, ...n(values.length, (i) => i).filter((i) => values[i] === max || values[i] === min)]);
}

const CASES = [
  ['48 stores coloured by region', n(48, (i) => `Store ${101 + i}`), [n(48, (i) => 400000 + ((i * 7919 + 13) % 600000) + (i === 20 ? 563000 : 0))],
    [{ index: 0, categoryColors: n(48, (i) => ({ categoryIndex: i, color: REGIONS[Math.floor(i / 12)] })) }]],
  ['20 quarters of revenue', n(20, (i) => `Q${(i % 4) + 1} ${2020 + Math.floor(i / 4)}`), [n(20, (i) => 1200000 + ((i * 7) % 20) * 41300 + (i % 3) * 9100)], undefined],
  ['26 weeks of two series', n(26, (i) => `W${i + 1}`), [n(26, (i) => 10000 + ((i * 53) % 26) * 1731), n(26, (i) => 12000 + ((i * 31) % 26) * 1231)], undefined],
];

test('a crowded row of values draws its first and last, largest and smallest, never one alone; check_chart names the canvas that holds them all, and there every value is drawn', { skip, timeout: 300000 }, () =>
  withHubAndClient('crowded-values-rule-e2e', async (client, hub) => {
    for (const [what, categories, values, styles] of CASES) {
      const answer = await call(client, 'create_and_export_chart_png', {
        type: 'clusteredBar', title: 'Sales by store', categories,
        series: values.map((v, s) => ({ name: `S${s}`, values: v })),
        ...(styles ? { style_series: styles } : {}),
        furniture: { dataLabels: true }, file_path: join(hub.home, `${what.length}.png`), scale_factor: 1,
      });
      const chartRef = field(answer, 'chart_ref');
      const rows = await drawn(client, chartRef, values.length);
      let crowded = 0;
      rows.forEach((shown, s) => {
        if (shown.length * 2 >= values[s].length) return;
        crowded++;
        const kept = rule(values[s]);
        for (const c of shown) assert.ok(kept.has(c), `${what} s${s}: value ${c} drawn outside the rule (${shown})`);
        assert.notEqual(shown.length, 1, `${what} s${s}: a lone value drawn (${shown})`);
        // A single series' rule is drawn whole: a value its taller
        // neighbours crowd rises above them on a leader.
        if (values.length === 1) assert.deepEqual(shown, [...kept].sort((a, b) => a - b), `${what}: the rule's values drawn`);
      });
      assert.ok(crowded > 0, `${what}: ${rows.map((r) => r.length)}`);
      const hidden = (await call(client, 'check_chart', { chart_ref: chartRef })).issues.filter((i) => i.kind === 'hiddenLabel');
      assert.ok(hidden.length > 0, what);
      for (const i of hidden) assert.match(i.message, REMEDY, what);
      const hint = hidden.map((i) => REMEDY.exec(i.message)).find((m) => m?.[1]);
      assert.ok(hint, `${what}: ${hidden[0].message}`);
      // The canvas named, tried: every value drawn, none reported hidden.
      await call(client, 'set_layout', { chart_ref: chartRef, canvas: { width: Number(hint[1]), height: Number(hint[2]) } });
      const there = await drawn(client, chartRef, values.length);
      there.forEach((shown, s) => assert.equal(shown.length, values[s].length, `${what} s${s} at ${hint[1]} x ${hint[2]}`));
      const after = (await call(client, 'check_chart', { chart_ref: chartRef })).issues;
      assert.deepEqual(after.filter((i) => i.kind === 'hiddenLabel'), [], `${what} at ${hint[1]} x ${hint[2]}`);
      // The other remedy named: the values off, none drawn and none reported.
      await call(client, 'set_chart_furniture', { chart_ref: chartRef, dataLabels: false });
      (await drawn(client, chartRef, values.length)).forEach((shown, s) => assert.deepEqual(shown, [], `${what} s${s}: values off`));
      const off = (await call(client, 'check_chart', { chart_ref: chartRef })).issues;
      assert.deepEqual(off.filter((i) => i.kind === 'hiddenLabel'), [], `${what}: values off`);
    }
  }));
