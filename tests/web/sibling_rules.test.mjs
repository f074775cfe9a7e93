// One give-way rule across families. A thin part of a mekko keeps its value
// against a reference line through it as a 100 % stack's part does: at an
// end of its part, over the line, which is broken under it. Series side by
// side in a crowded row each keep their own first, last, largest and
// smallest (where they share a category, one above the other on leaders),
// and a line over crowded bars keeps its own ends and extremes. Upright and
// turned; the rules are worked out here from the values.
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
const ORIENTATIONS = ['vertical', 'horizontal'];

function draw(doc) {
  const { scene, svg } = e.renderChart(doc, e.measurer);
  return { scene, svg, issues: ops.runChartOp('check_chart', doc, {}, { scene }).details.issues };
}
const shown = (issues, kinds) => issues.filter((i) => kinds.includes(i.kind)).map((i) => i.message);

// Five regions whose middle series takes 8-10 % of each column, across the
// 50 % line: [family, its series, the line's level].
const TOTALS = [450, 380, 300, 110, 70];
const THIN = [0.08, 0.09, 0.1, 0.09, 0.08];
const shares = [TOTALS.map((t) => Math.round(t * 0.45)), TOTALS.map((t, c) => Math.round(t * THIN[c])), TOTALS.map((t, c) => t - Math.round(t * 0.45) - Math.round(t * THIN[c]))];
const PARTS = [
  ['mekko', shares, 0.5],
  ['stackedBar100', shares, 0.5],
  ['barMekko', [TOTALS, ...shares.map((row) => row.map((v, c) => (100 * v) / TOTALS[c]))], 50],
];

test('a thin part crossed by a reference line keeps its value on every share family, upright and turned, the line broken under it', () => {
  for (const [type, series, level] of PARTS) {
    for (const orientation of ORIENTATIONS) {
      const name = `${type} ${orientation}`;
      const doc = chartDoc(e, type, ['Europe', 'North America', 'Asia', 'Latin America', 'Africa'], series, (d) => {
        d.data.series = d.data.series.map((s, k) => ({ ...s, name: type === 'barMekko' && k === 0 ? 'Revenue' : ['Rivals', 'Us', 'Others'][type === 'barMekko' ? k - 1 : k] }));
        d.dataLabels.visible = true;
        d.layout.orientation = orientation;
        d.annotations = [{ id: 'half', kind: 'horizontalLine', value: level }];
      });
      const { scene, issues } = draw(doc);
      const us = type === 'barMekko' ? 2 : 1;
      const parts = scene.labels.filter((l) => new RegExp(`^label:\\d+:${us}$`).test(l.id));
      assert.equal(parts.length, 5, name);
      assert.deepEqual(parts.filter((l) => !l.placed).map((l) => `${l.id} ${l.reason}`), [], name);
      // Each stands inside its own part, and the line is broken where it
      // crosses one: check_chart finds nothing covered and no label astray.
      for (const l of parts) {
        const text = scene.nodes.find((node) => node.id === l.id);
        const part = scene.nodes.find((node) => node.id === `seg:${l.id.split(':')[1]}:${us}`);
        const inside = text.box.x >= part.box.x - 0.5 && text.box.y >= part.box.y - 0.5 && text.box.x + text.box.w <= part.box.x + part.box.w + 0.5 && text.box.y + text.box.h <= part.box.y + part.box.h + 0.5;
        assert.ok(inside, `${name}: ${l.id} ${JSON.stringify(text.box)} leaves its part ${JSON.stringify(part.box)}`);
      }
      assert.deepEqual(shown(issues, ['hiddenLabel', 'collision', 'wrongMark', 'clipped']), [], name);
      // The line covers no value (its level's own box over the bars is
      // the level's place where no gap between columns is left).
      assert.deepEqual(issues.filter((i) => i.kind === 'covering' && i.ids.some((id) => id.startsWith('label:'))).map((i) => i.message), [], name);
    }
  }
});

// A series' rule from its values: first and last, every largest and smallest.
function rule(values) {
  const max = Math.max(...values);
  const min = Math.min(...values);
  return new Set([0, values.length - 1, ...n(values.length, (i) => i).filter((i) => values[i] === max || values[i] === min)]);
}

const weekly = n(26, (i) => 10000 + ((i * 53) % 26) * 1731);
// [case, series]: a taller series beside a shorter one, whose values found
// no room beside its neighbour's bars, and two series crossing.
const ROWS = [
  ['26 weeks, a taller series beside a shorter one', [weekly.map((v) => v + 30000), weekly.map((v) => Math.round(v * 0.5))]],
  ['26 weeks, two series crossing', [weekly, n(26, (i) => 12000 + ((i * 31) % 26) * 1231)]],
];

test('each series of a crowded row keeps its own first, last, largest and smallest, upright and turned', () => {
  let crowded = 0;
  for (const [what, series] of ROWS) {
    for (const type of ['clusteredBar', 'combo']) {
      for (const orientation of ORIENTATIONS) {
        const name = `${what}, ${type} ${orientation}`;
        const doc = chartDoc(e, type, n(26, (i) => `W${i + 1}`), series, (d) => {
          d.dataLabels.visible = true;
          d.layout.orientation = orientation;
          if (type === 'combo') Object.assign(d.setup.combo, { seriesTypes: [{ index: 0, type: 'bar' }, { index: 1, type: 'bar' }], barLayout: 'clustered' });
        });
        const { scene, issues } = draw(doc);
        const drawn = series.map((_, s) => scene.labels.filter((l) => l.placed && new RegExp(`^label:\\d+:${s}$`).test(l.id)).map((l) => Number(l.id.split(':')[1])));
        if (drawn.every((d) => d.length === 26)) continue;
        crowded++;
        series.forEach((values, s) => {
          const own = rule(values);
          for (const c of drawn[s]) assert.ok(own.has(c), `${name} s${s}: value ${c} drawn outside its rule ${[...own]} (${drawn[s]})`);
          // Upright, each keeps its whole rule; turned, a value taller than
          // its bar's row has no place along it.
          const hidden = scene.labels.filter((l) => !l.placed && own.has(Number(l.id.split(':')[1])) && l.id.endsWith(`:${s}`));
          for (const l of hidden) assert.ok(orientation === 'horizontal' && /taller than its row/.test(l.reason), `${name}: ${l.id} ${l.reason}`);
        });
        assert.deepEqual(shown(issues, ['collision', 'wrongMark', 'clipped', 'crossingLeaders']), [], name);
      }
    }
  }
  assert.ok(crowded >= 8, `crowded rows met: ${crowded}`);
});

const quarterly = n(40, (i) => 12000 + ((i * 37) % 500) * 13.7);

test('a line over a crowded row of bars keeps its own last, highest and lowest values, upright and turned', () => {
  for (const orientation of ORIENTATIONS) {
    const doc = chartDoc(e, 'combo', n(40, (i) => `Q${(i % 4) + 1} ${2015 + Math.floor(i / 4)}`), [quarterly, quarterly.map((v) => v * 0.8)], (d) => {
      Object.assign(d.setup.combo, { seriesTypes: [{ index: 0, type: 'bar' }, { index: 1, type: 'line' }], barLayout: 'clustered' });
      d.dataLabels.visible = true;
      d.layout.orientation = orientation;
    });
    const { scene, issues } = draw(doc);
    const line = quarterly.map((v) => v * 0.8);
    const keys = new Set([39, line.indexOf(Math.max(...line)), line.indexOf(Math.min(...line))]);
    const labels = scene.labels.filter((l) => l.id.endsWith(':1'));
    assert.deepEqual(labels.filter((l) => !l.placed).map((l) => `${l.id} ${l.reason}`), [], orientation);
    assert.deepEqual(new Set(labels.map((l) => Number(l.id.split(':')[1]))), keys, orientation);
    // Each within a line of its own marker.
    for (const l of labels) {
      const text = scene.nodes.find((node) => node.id === l.id).box;
      const marker = scene.nodes.find((node) => node.id === `point:${l.id.split(':')[1]}:1`);
      const gap = Math.max(text.x - (marker.cx), marker.cx - (text.x + text.w), text.y - marker.cy, marker.cy - (text.y + text.h));
      assert.ok(gap <= 19 * 1.2 + 5, `${orientation} ${l.id}: ${gap} px from its marker`);
      // On its box, the text keeps room from the box's edges: the box is
      // taller than the text's line (1.2 x its size) by some pixels.
      if (/on a box/.test(l.candidate)) assert.ok(text.h >= l.fontSize * 1.2 + 4, `${orientation} ${l.id}: its box is ${text.h} px tall for ${l.fontSize} px text`);
    }
    assert.deepEqual(shown(issues, ['collision', 'wrongMark', 'clipped']), [], orientation);
  }
});
