// Crowded rows of values: where most values of a series are hidden, those
// drawn follow a rule a reader can see (its first and last, its largest and
// smallest, those singled out), never a lone value the caller did not
// single out; each value hidden there names the remedy, and a canvas it
// names draws every value when tried. The rule is worked out here from the
// values, apart from the engine's own.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { loadEngine } from '../../web/tools/node-engine.mjs';
import { loadPageModule } from '../../web/tools/node-module.mjs';
import { chartDoc } from './chart_docs.mjs';

let e, ops;
before(async () => {
  e = await loadEngine();
  ops = await loadPageModule('web/src/chart/ops/registry.ts');
});

const n = (count, f) => Array.from({ length: count }, (_, i) => f(i));
const REGIONS = ['#12436D', '#28A197', '#801650', '#F46A25'];
// Stores rising along the row, one far above the rest (the 21st).
const stores = n(48, (i) => 400000 + ((i * 7919 + 13) % 600000) + (i === 20 ? 563000 : 0));
const weekly = n(26, (i) => 10000 + ((i * 53) % 26) * 1731);
const quarterly = n(40, (i) => 12000 + ((i * 37) % 500) * 13.7);
// Twenty quarters of revenue, up and down, each value wider than its column.
const revenue = n(20, (i) => 1200000 + ((i * 7) % 20) * 41300 + (i % 3) * 9100);
const byRegion = Object.fromEntries(n(48, (i) => [String(i), REGIONS[Math.floor(i / 12)]]));
const REMEDY = /turn the values off \(set_chart_furniture with dataLabels false\)(?: or draw on a (\d+) x (\d+) canvas, where every value has room)?/;

// [case, chart type, categories, series, what else it sets, the series whose row is of bars]
const CASES = [
  ['48 stores coloured by region', 'clusteredBar', n(48, (i) => `Store ${101 + i}`), [stores], (d) => (d.data.series[0].categoryColors = byRegion), [0]],
  ['48 stores, two singled out', 'clusteredBar', n(48, (i) => `Store ${101 + i}`), [stores], (d) => (d.data.series[0].categoryColors = { 7: '#C00000', 33: '#C00000' }), [0]],
  ['26 weeks', 'clusteredBar', n(26, (i) => `W${i + 1}`), [weekly], null, [0]],
  ['26 weeks of two series', 'clusteredBar', n(26, (i) => `W${i + 1}`), [weekly, n(26, (i) => 12000 + ((i * 31) % 26) * 1231)], null, [0, 1]],
  ['20 quarters of revenue', 'clusteredBar', n(20, (i) => `Q${(i % 4) + 1} ${2020 + Math.floor(i / 4)}`), [revenue], null, [0]],
  ['20 quarters of losses', 'clusteredBar', n(20, (i) => `Q${(i % 4) + 1} ${2020 + Math.floor(i / 4)}`), [revenue.map((v) => -v)], null, [0]],
  ['40 quarters', 'clusteredBar', n(40, (i) => `Q${(i % 4) + 1} ${2015 + Math.floor(i / 4)}`), [quarterly], null, [0]],
  ['40 quarters, a line over the bars', 'combo', n(40, (i) => `Q${(i % 4) + 1} ${2015 + Math.floor(i / 4)}`), [quarterly, quarterly.map((v) => v * 0.8)], (d) => { d.setup.combo.seriesTypes = [{ index: 0, type: 'bar' }, { index: 1, type: 'line' }]; d.setup.combo.barLayout = 'clustered'; }, [0]],
  ['40 steps of a bridge', 'waterfall', n(40, (i) => `Step ${i + 1}`), [n(40, (i) => ((i * 37) % 23) * 1370 - 12000)], null, [0]],
  ['60 weeks of a line', 'line', n(60, (i) => `W${i + 1}`), [n(60, (i) => 100000 + ((i * 53) % 60) * 1731)], null, []],
  ['30 weeks stacked', 'stackedBar', n(30, (i) => `W${i + 1}`), [n(30, (i) => 100000 + ((i * 53) % 30) * 1731), n(30, (i) => 5000 + i * 300)], null, []],
];

function render(type, categories, series, orientation, f, canvas) {
  const d = chartDoc(e, type, categories, series, (d) => {
    d.dataLabels.visible = true;
    d.layout.orientation = orientation;
    if (canvas) d.canvas = canvas;
    f?.(d);
  });
  return { d, scene: e.renderChart(d, e.measurer).scene };
}

const valuesOf = (scene, s) => scene.labels.filter((l) => new RegExp(`^label:\\d+:${s}$`).test(l.id));
const category = (l) => Number(l.id.split(':')[1]);

// The rule, from the values: first and last, every largest and smallest,
// and the categories given a colour of their own (a few of them).
// A bridge's first column is its start, a total and not of the row.
function reference(values, colours, from = 0) {
  const row = values.slice(from);
  const max = Math.max(...row);
  const min = Math.min(...row);
  const coloured = Object.keys(colours ?? {}).map(Number);
  const singled = coloured.length <= 3 ? coloured : [];
  return new Set([from, values.length - 1, ...singled, ...n(values.length, (i) => i).filter((i) => i >= from && (values[i] === max || values[i] === min))]);
}

test('a crowded row draws its rule and never a lone value, on every family, upright and turned; each hidden value names the remedy', () => {
  let crowded = 0;
  let reported = 0;
  for (const [what, type, categories, series, f, barRows] of CASES) {
    for (const orientation of ['vertical', 'horizontal']) {
      const name = `${what} ${orientation}`;
      const { d, scene } = render(type, categories, series, orientation, f);
      const all = ops.runChartOp('check_chart', d, {}, { scene }).details.issues;
      const issues = all.filter((i) => i.kind === 'hiddenLabel');
      // The values kept stand clear of every other text.
      assert.deepEqual(all.filter((i) => i.kind === 'collision' && i.ids.some((id) => id.startsWith('label:'))).map((i) => i.message), [], name);
      for (let s = 0; s < series.length; s++) {
        const from = type === 'waterfall' ? 1 : 0;
        const labels = valuesOf(scene, s).filter((l) => category(l) >= from);
        if (!labels.length) continue;
        const drawn = labels.filter((l) => l.placed).map(category);
        const rule = reference(series[s], d.data.series[s].categoryColors, from);
        if (type === 'line' || (type === 'combo' && s === 1)) {
          // A line's own rule: its ends, its highest and lowest points.
          for (const c of drawn) assert.ok(rule.has(c), `${name} s${s}: point ${c} drawn outside the rule (${drawn})`);
          continue;
        }
        if (!barRows.includes(s)) {
          // Stacked parts: a value where it fits its part, never a row's rule.
          for (const l of labels) assert.doesNotMatch(l.reason, /crowded|turn the values off/, `${name} s${s}: ${l.id}`);
          continue;
        }
        if (drawn.length * 2 >= labels.length) {
          for (const l of labels.filter((x) => !x.placed)) assert.doesNotMatch(l.reason, REMEDY, `${name} s${s}: ${l.id} in a row drawn in half or more`);
          continue;
        }
        crowded++;
        for (const c of drawn) assert.ok(rule.has(c), `${name} s${s}: value ${c} drawn outside the rule ${[...rule]} (${drawn})`);
        // The rule's values of columns are drawn, on a leader where taller
        // neighbours take the place at their column's end (a turned bar's
        // value too tall for its row has no place along it).
        if (orientation === 'vertical' && barRows.length === 1) assert.deepEqual([...rule].filter((c) => !drawn.includes(c)).map((c) => `${c} ${labels.find((l) => category(l) === c)?.reason}`), [], `${name} s${s}: the rule's values drawn`);
        const singled = drawn.filter((c) => Object.keys(d.data.series[s].categoryColors ?? {}).length <= 3 && (d.data.series[s].categoryColors ?? {})[c]);
        assert.ok(drawn.length !== 1 || singled.length === 1, `${name} s${s}: one lone value drawn (${drawn})`);
        for (const l of labels.filter((x) => !x.placed)) {
          assert.match(l.reason, REMEDY, `${name} s${s}: ${l.id} names no remedy`);
          // A value of the rule hidden lost its place to something drawn, not to the rule.
          if (rule.has(category(l)) && drawn.length > 1) assert.doesNotMatch(l.reason, /left out: most of its row/, `${name} s${s}: ${l.id}`);
        }
        // The check reports the first few hidden values, with the remedy.
        const said = issues.filter((i) => labels.some((l) => !l.placed && l.id === i.ids[0]));
        for (const i of said) assert.match(i.message, REMEDY, `${name} s${s}: check_chart`);
        if (said.length) reported++;
      }
    }
  }
  assert.ok(crowded >= 8 && reported >= 6, `crowded rows met: ${crowded}, reported: ${reported}`);
});

test('the canvas a crowded row\'s hint names draws every value of its bars when tried', () => {
  let tried = 0;
  for (const [what, type, categories, series, f, barRows] of CASES) {
    if (!barRows.length) continue;
    for (const orientation of ['vertical', 'horizontal']) {
      const name = `${what} ${orientation}`;
      const { scene } = render(type, categories, series, orientation, f);
      const hint = scene.labels.map((l) => REMEDY.exec(l.reason)).find((m) => m?.[1]);
      if (!hint) continue;
      const canvas = { width: Number(hint[1]), height: Number(hint[2]) };
      const at = render(type, categories, series, orientation, f, canvas).scene;
      for (const s of barRows) {
        const hidden = valuesOf(at, s).filter((l) => !l.placed);
        assert.deepEqual(hidden.map((l) => `${l.id} ${l.reason}`), [], `${name} at ${canvas.width} x ${canvas.height}`);
      }
      tried++;
    }
  }
  assert.ok(tried >= 6, `canvases tried: ${tried}`);
});
