// The shares of one period on a 100 % area add up to 100, rounded together
// (largest remainder) as a 100 % column's are: the same data read alike as
// an area and as columns, upright and turned, at the decimals the chart
// chooses and at the caller's.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { loadEngine } from '../../web/tools/node-engine.mjs';
import { chartDoc } from './chart_docs.mjs';

let e;
before(async () => {
  e = await loadEngine();
});

// Largest remainder worked out on whole units of the last digit: the
// floors, then one more to the largest remainders (the first on a tie)
// until the column makes 100.
function reference(values, decimals) {
  const unit = 10 ** decimals;
  const total = values.reduce((s, v) => s + Math.abs(v), 0);
  const exact = values.map((v) => (Math.abs(v) * 100 * unit) / total);
  const out = exact.map(Math.floor);
  let left = 100 * unit - out.reduce((s, v) => s + v, 0);
  const order = exact.map((x, i) => [x - Math.floor(x), i]).sort((a, b) => b[0] - a[0] || a[1] - b[1]);
  for (const [, i] of order) if (left-- > 0) out[i]++;
  return out.map((v) => `${(v / unit).toFixed(decimals)}%`);
}

const CATS = ['Jan', 'Feb', 'Mar'];
// [case, series, decimals set (null: the chart's), decimals printed]
const CASES = [
  // Each share alone: Jan 15 + 15 + 69 = 99, Mar 34 + 34 + 33 = 101.
  ['rounds to 99 and 101', [[15.4, 20, 33.5], [15.4, 30, 33.5], [69.2, 50, 33]], null, 0],
  ['thirds at one decimal', [[1, 2, 1], [1, 3, 1], [1, 5, 1]], 1, 1],
  ['thirds whole', [[1, 2, 1], [1, 3, 1], [1, 5, 1]], 0, 0],
];

const labels = (doc) => {
  const scene = e.renderChart(doc, e.measurer).scene;
  const out = new Map();
  for (const n of scene.nodes) if (n.kind === 'text' && /^label:\d+:\d+$/.test(n.id)) out.set(n.id, n.lines.map((l) => l.text).join(''));
  return out;
};

test('a 100 % area\'s shares of one period add up to 100, as the same data on 100 % columns', () => {
  for (const [name, series, decimals] of CASES) {
    for (const orientation of ['vertical', 'horizontal']) {
      const make = (type) => chartDoc(e, type, CATS, series, (d) => {
        d.canvas = { width: 1600, height: 1000 };
        d.layout.orientation = orientation;
        d.dataLabels.visible = true;
        if (decimals !== null) d.axes.primaryRange.numberFormat.decimals = decimals;
      });
      const what = `${name} ${orientation}`;
      const area = labels(make('stackedArea100'));
      const columns = labels(make('stackedBar100'));
      const printed = CASES.find((c) => c[0] === name)[3];
      CATS.forEach((_, c) => {
        const want = reference(series.map((s) => s[c]), printed);
        const ids = series.map((_, s) => `label:${c}:${s}`);
        assert.deepEqual(ids.map((id) => area.get(id)), want, `${what}: area at ${CATS[c]}`);
        assert.deepEqual(ids.map((id) => columns.get(id)), want, `${what}: columns at ${CATS[c]}`);
      });
    }
  }
});
