// A step of several series floats from the running total: its rises pile
// up from it and its falls hang down from it, so that where the series
// move apart no part lies over another, each is as long as its value, and
// the bridge goes on at the running total plus the step's sum.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { loadEngine } from '../../web/tools/node-engine.mjs';
import { chartDoc } from './chart_docs.mjs';

let e;
before(async () => {
  e = await loadEngine();
});

const overlapArea = (a, b) => Math.max(0, Math.min(a.x + a.w, b.x + b.w) - Math.max(a.x, b.x)) * Math.max(0, Math.min(a.y + a.h, b.y + b.h) - Math.max(a.y, b.y));

test('the parts of a step whose series move apart each show whole, from the running total', () => {
  const series = [[30, -45, 5, 14, 0], [20, 4, -30, 12, 0]];
  const cases = [
    ['upright', (d) => d],
    ['turned on its side', (d) => (d.layout.orientation = 'horizontal')],
  ];
  for (const [name, f] of cases) {
    const d = chartDoc(e, 'waterfall', ['Start', 'A', 'B', 'C', 'End'], series, (x) => {
      x.setup.waterfall.totals = [{ columnIndex: 4, isTotal: true, showSegments: true }];
      f(x);
    });
    const horizontal = name !== 'upright';
    const { scene } = e.renderChart(d, e.measurer);
    const node = (id) => scene.nodes.find((n) => n.id === id);
    const length = (b) => (horizontal ? b.w : b.h);
    const perUnit = length(node('seg:0:0').box) / 30;
    // Where a pile of parts starts: the rises' low end, the falls' high end.
    const start = (boxes, rise) => (horizontal
      ? rise ? Math.min(...boxes.map((b) => b.x)) : Math.max(...boxes.map((b) => b.x + b.w))
      : rise ? Math.max(...boxes.map((b) => b.y + b.h)) : Math.min(...boxes.map((b) => b.y)));
    for (const c of [1, 2, 3]) {
      const parts = [0, 1].map((s) => node(`seg:${c}:${s}`).box);
      assert.equal(overlapArea(parts[0], parts[1]), 0, `${name}: the parts of column ${c} lie apart`);
      parts.forEach((b, s) => assert.ok(Math.abs(length(b) - Math.abs(series[s][c]) * perUnit) < 0.5, `${name}: seg:${c}:${s} is as long as ${series[s][c]}`));
      // Rises and falls each start at the running total, where the connector comes in.
      const connector = node(`connector:${c - 1}`);
      for (const rise of [true, false]) {
        const pile = parts.filter((_, s) => series[s][c] >= 0 === rise);
        if (pile.length) assert.ok(Math.abs(start(pile, rise) - (horizontal ? connector.x1 : connector.y1)) < 0.5, `${name}: the ${rise ? 'rises' : 'falls'} of column ${c} start at the running total`);
      }
    }
    // The bridge lands on the end total: each series' own sum, and the
    // last connector at the height of the whole.
    const end = [0, 1].map((s) => node(`seg:4:${s}`));
    assert.deepEqual(end.map((n) => n.data.value), [4, 6], name);
    const top = horizontal ? Math.max(...end.map((n) => n.box.x + n.box.w)) : Math.min(...end.map((n) => n.box.y));
    const last = node('connector:3');
    assert.ok(Math.abs(top - (horizontal ? last.x1 : last.y1)) < 0.5, `${name}: the bridge lands on its total`);
  }
});
