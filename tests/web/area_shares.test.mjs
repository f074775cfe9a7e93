// The shares of one period on a 100 % area add up to 100, rounded together
// (largest remainder) as a 100 % column's are: the same data read alike as
// an area and as columns, upright and turned, at the decimals the chart
// chooses and at the caller's. Checked against the rule, not one tie-break.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { loadEngine } from '../../web/tools/node-engine.mjs';
import { chartDoc } from './chart_docs.mjs';

let e;
before(async () => {
  e = await loadEngine();
});

// What a period's labels must be, worked out on whole units of the last
// printed digit: each the exact share taken down or up to that digit, the
// column adding up to 100, and no share up while a larger remainder is down
// (a tie either way).
function assertRoundedTogether(values, texts, decimals, what) {
  const unit = 10 ** decimals;
  const total = values.reduce((s, v) => s + Math.abs(v), 0);
  const exact = values.map((v) => (Math.abs(v) * 100 * unit) / total);
  const printed = texts.map((t) => {
    assert.match(t ?? '', decimals ? new RegExp(`^\\d+\\.\\d{${decimals}}%$`) : /^\d+%$/, what);
    return Math.round(Number(t.slice(0, -1)) * unit);
  });
  assert.equal(printed.reduce((s, v) => s + v, 0), 100 * unit, `${what}: ${texts.join(' ')} add up to 100`);
  printed.forEach((p, i) => assert.ok(p === Math.floor(exact[i]) || p === Math.ceil(exact[i]), `${what}: ${texts[i]} is ${exact[i] / unit} rounded`));
  const up = printed.map((p, i) => p > exact[i]);
  const rest = exact.map((x) => x - Math.floor(x));
  for (let i = 0; i < exact.length; i++) for (let j = 0; j < exact.length; j++)
    if (up[i] && !up[j] && printed[j] < exact[j]) assert.ok(rest[i] >= rest[j] - 1e-9, `${what}: ${texts.join(' ')} rounds the larger remainder up`);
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
        const ids = series.map((_, s) => `label:${c}:${s}`);
        const texts = ids.map((id) => area.get(id));
        assertRoundedTogether(series.map((s) => s[c]), texts, printed, `${what}: area at ${CATS[c]}`);
        assert.deepEqual(ids.map((id) => columns.get(id)), texts, `${what}: columns at ${CATS[c]}`);
      });
    }
  }
});
