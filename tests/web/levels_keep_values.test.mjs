// A level's label never takes a bar's value's place: on a retail chain's
// sales-and-margin combo (sales on the left axis, the margin line on the
// right) a left-axis level just above January's sales once stood at the
// line's left end over January's value, pushing it into its bar. The
// level takes another place along its line and every bar's value stands
// past its bar's end; upright and turned.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { loadEngine } from '../../web/tools/node-engine.mjs';
import { chartDoc } from './chart_docs.mjs';

let e;
before(async () => {
  e = await loadEngine();
});

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
const SALES = [312, 296, 331, 342, 356, 349, 361, 370, 358, 384, 452, 538];
const MARGIN = [31.2, 30.8, 31.5, 31.9, 32.4, 32.1, 32.8, 33.0, 32.6, 33.4, 29.8, 28.9];

test('a left-axis level on a two-axis combo leaves every bar\'s value its place past the bar\'s end', () => {
  for (const [orientation, level] of [['vertical', 330], ['vertical', 320], ['horizontal', 330]]) {
    const d = chartDoc(e, 'combo', MONTHS, [SALES, MARGIN], (x) => {
      x.setup.combo = { seriesTypes: [{ index: 0, type: 'bar' }, { index: 1, type: 'line' }], barLayout: 'clustered', rightAxisSeries: [1] };
      x.dataLabels.visible = true;
      x.annotations = [{ id: 'plan', kind: 'horizontalLine', value: level }];
      x.layout.orientation = orientation;
    });
    const { scene } = e.renderChart(d, e.measurer);
    const what = `${orientation}, level ${level}`;
    const label = scene.nodes.find((n) => n.id === 'annotation:plan:label');
    const record = scene.labels.find((l) => l.id === 'annotation:plan:label');
    assert.ok(label || /^hidden/.test(record?.reason), `${what}: the level is drawn or reported hidden`);
    for (let c = 0; c < MONTHS.length; c++) {
      const value = scene.labels.find((l) => l.id === `label:${c}:0`);
      assert.equal(value.candidate, orientation === 'vertical' ? 'above' : 'right', `${what}: ${MONTHS[c]}'s value "${value.text}" ${value.reason}`);
      const node = scene.nodes.find((n) => n.id === `label:${c}:0`);
      if (label) {
        const [a, b] = [label.box, node.box];
        assert.ok(a.x + a.w <= b.x || b.x + b.w <= a.x || a.y + a.h <= b.y || b.y + b.h <= a.y, `${what}: the level's label covers ${MONTHS[c]}'s value`);
      }
    }
  }
});
