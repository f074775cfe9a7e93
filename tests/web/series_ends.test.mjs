// The values a reader takes for a series' start and end are its first and
// last values: on lines and areas, upright and turned, with the type's
// default labels, each series draws its first and last values (an area's
// layer both or neither), and no other value of the series stands nearer
// the plot's start or end than they do.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { loadEngine } from '../../web/tools/node-engine.mjs';
import { chartDoc } from './chart_docs.mjs';

let e;
before(async () => {
  e = await loadEngine();
});

const MONTHS = Array.from({ length: 24 }, (_, i) => `${['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'][i % 12]} ${23 + Math.floor(i / 12)}`);
// Stores lose share to online over two years; wholesale stays near a
// tenth, its highest and lowest months next to the ends.
const STORES = MONTHS.map((_, i) => Math.round(670 - i * 9.5 + (i % 3) * 4));
const ONLINE = MONTHS.map((_, i) => Math.round(230 + i * 8 + (i % 2) * 5));
const WHOLESALE = MONTHS.map((_, i) => 1000 - STORES[i] - ONLINE[i]);
const WEEKS = Array.from({ length: 52 }, (_, i) => `W${i + 1}`);
// A line whose highest and lowest weeks stand one week in from its ends.
const ORDERS = WEEKS.map((_, i) => (i === 1 ? 160 : i === 50 ? 40 : Math.round(100 + 20 * Math.sin(i / 3))));

function cases() {
  const out = [];
  for (const [type, series, cats] of [['stackedArea100', [STORES, ONLINE, WHOLESALE], MONTHS], ['stackedArea', [STORES, ONLINE, WHOLESALE], MONTHS], ['line', [ORDERS, ORDERS.map((v) => Math.round(v / 4))], WEEKS]]) {
    for (const orientation of ['vertical', 'horizontal']) {
      out.push([`${type}, ${orientation}`, chartDoc(e, type, cats, series, (d) => {
        d.dataLabels.visible = true;
        d.layout.orientation = orientation;
      })]);
    }
  }
  return out;
}

test('lines and areas with default labels draw each series\' first and last values, and none nearer the ends', () => {
  for (const [name, d] of cases()) {
    const { scene } = e.renderChart(d, e.measurer);
    const horizontal = d.layout.orientation === 'horizontal';
    const n = d.data.categories.length;
    d.data.series.forEach((_, s) => {
      const drawn = scene.nodes.filter((t) => t.kind === 'text' && t.role === 'dataLabel' && t.data?.series === s);
      const cats = drawn.map((t) => t.data.category);
      const area = d.chartType !== 'line';
      if (area && !cats.includes(0) && !cats.includes(n - 1)) {
        // Neither end: then no value of the layer at all stands for one.
        assert.deepEqual(cats, [], `${name}: series ${s} draws neither end, yet ${cats.join(',')}`);
        return;
      }
      assert.ok(cats.includes(0), `${name}: series ${s} draws its first value (${scene.labels.find((l) => l.id === `label:0:${s}`)?.reason})`);
      assert.ok(cats.includes(n - 1), `${name}: series ${s} draws its last value (${scene.labels.find((l) => l.id === `label:${n - 1}:${s}`)?.reason})`);
      // Along the categories, the first value's label starts the series'
      // row of labels and the last one's ends it.
      const along = (t) => (horizontal ? t.box.y + t.box.h / 2 : t.box.x + t.box.w / 2);
      const first = drawn.find((t) => t.data.category === 0);
      const last = drawn.find((t) => t.data.category === n - 1);
      for (const t of drawn) {
        if (t === first || t === last) continue;
        assert.ok(along(t) > along(first) && along(t) < along(last), `${name}: series ${s}'s ${t.id} "${t.text}" stands nearer an end than the end's own value`);
      }
    });
  }
});
