// Values a crowded row keeps stand as near their own columns as the bars
// beside them allow. A value wider than its column rises over the bars its
// text must cross; where several of one category rise together they stand
// one above the next. Each leader is worked out here from the drawn bars:
// it is no longer than the rise to clear the bars under the text on the
// lower of the column's two sides (where the text stays over the plot),
// or just above the raised values of its category standing below it. Upright and turned
// (turned, a value reads in its own row and needs no stair); every kept
// value (first, last, largest and smallest of each series) is drawn.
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
const weekly = n(26, (i) => 10000 + ((i * 53) % 26) * 1731);
// Two series whose smallest values share a week between a low week and
// the row's tallest one: a stair over the tall week lifts them 400 px.
const dip = (base, step, low, high) => n(26, (i) => (i === 9 ? low * 2 : i === 10 ? low : i === 11 ? high : base + ((i * step) % 13) * 900));
// Three series, each smallest in week 8 beside a tall week 9.
const three = [0, 1, 2].map((k) => n(20, (i) => (i === 7 ? 4000 + k * 500 : i === 8 ? 60000 - k * 4000 : i === 6 ? 18000 : 20000 + ((i * (7 + k * 2)) % 11) * 1500)));
// [case, series]
const ROWS = [
  ['a taller series beside a shorter one', [weekly.map((v) => v + 30000), weekly.map((v) => Math.round(v * 0.5))]],
  ['two series crossing', [weekly, n(26, (i) => 12000 + ((i * 31) % 26) * 1231)]],
  ['both smallest in a dip before the tallest week', [dip(30000, 7, 9500, 60800), dip(28000, 5, 8800, 50000)]],
  ['three series, each smallest beside the tallest week', three],
];

const LINE = 19 * 1.2;
const PAD = 4;
const LIFT = 8;

function keptOf(values) {
  const max = Math.max(...values);
  const min = Math.min(...values);
  return new Set([0, values.length - 1, ...n(values.length, (i) => i).filter((i) => values[i] === max || values[i] === min)]);
}

test('each raised value of a crowded row stands as near its own column as the bars beside it allow, upright and turned', () => {
  let stairs = 0;
  for (const [what, series] of ROWS) {
    for (const orientation of ['vertical', 'horizontal']) {
      const name = `${what}, ${orientation}`;
      const doc = chartDoc(e, 'clusteredBar', n(series[0].length, (i) => `W${i + 1}`), series, (d) => {
        d.dataLabels.visible = true;
        d.layout.orientation = orientation;
      });
      const { scene } = e.renderChart(doc, e.measurer);
      const node = (id) => scene.nodes.find((x) => x.id === id);
      // Nothing collides, no leader crosses another, no value reads as
      // another bar's.
      const issues = ops.runChartOp('check_chart', doc, {}, { scene }).details.issues;
      assert.deepEqual(issues.filter((i) => ['collision', 'wrongMark', 'clipped', 'crossingLeaders'].includes(i.kind)).map((i) => i.message), [], name);
      // Every value of each series' rule is drawn (turned, a value taller
      // than its bar's row has no place along it).
      series.forEach((values, s) => {
        for (const c of keptOf(values)) {
          const label = scene.labels.find((l) => l.id === `label:${c}:${s}`);
          assert.ok(label.placed || (orientation === 'horizontal' && /taller than its row/.test(label.reason)), `${name}: ${label.id} "${label.text}" ${label.reason}`);
        }
      });
      const bars = scene.nodes.filter((x) => x.id.startsWith('seg:')).map((x) => ({ id: x.id, c: Number(x.id.split(':')[1]), ...x.box }));
      const plot = scene.plot;
      const leaders = scene.labels.filter((l) => l.placed && node(`leader:${l.id}`));
      if (orientation === 'horizontal') {
        assert.deepEqual(leaders.filter((l) => /stair|raised/.test(l.candidate)).map((l) => l.id), [], `${name}: a turned value reads in its own row`);
        continue;
      }
      const raised = leaders.filter((l) => /stair|raised/.test(l.candidate));
      for (const l of raised) {
        const c = Number(l.id.split(':')[1]);
        const group = raised.filter((k) => Number(k.id.split(':')[1]) === c).map((k) => ({ own: node(`seg:${c}:${k.id.split(':')[2]}`).box, text: node(k.id).box }));
        const own = node(`seg:${c}:${l.id.split(':')[2]}`).box;
        const leader = own.y - (node(l.id).box.y + node(l.id).box.h);
        // The highest the category's raised texts must clear on one side
        // (each text from its own column's edge across its neighbours, all
        // over the plot): the bars under them and a short leader's length
        // past their own columns. The lower side sets the bound, with a
        // tier for each other raised value of the category.
        const sides = [(m) => [m.own.x, m.own.x + m.text.w], (m) => [m.own.x + m.own.w - m.text.w, m.own.x + m.own.w]];
        const tops = sides.map((span) => {
          const spans = group.map(span);
          if (spans.some(([x0, x1]) => x0 < plot.x - 0.5 || x1 > plot.x + plot.w + 0.5)) return Infinity;
          return Math.min(...group.map((m) => m.own.y - LIFT), ...spans.flatMap(([x0, x1]) => bars.filter((q) => q.x < x1 && q.x + q.w > x0).map((q) => q.y)));
        });
        const bound = own.y - Math.max(...tops.filter(Number.isFinite)) + PAD + (group.length - 1) * (LINE + PAD / 2) + 2;
        if (/stair/.test(l.candidate)) stairs++;
        assert.ok(leader <= bound, `${name}: ${l.id} "${l.text}" (${l.candidate}) rises ${Math.round(leader)} px where ${Math.round(bound)} px clear the bars beside it`);
      }
    }
  }
  assert.ok(stairs >= 12, `stairs met: ${stairs}`);
});
