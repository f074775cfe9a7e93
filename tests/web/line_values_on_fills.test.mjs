// A line's value that can stand only over a bar's fill (a budget line
// through the top parts of a stack) reads as the line's other values do:
// in the line's colour on the background, here on a box of the
// background's colour with room around its text, not as digits outlined
// by a halo on the fill (kept only where a part is too thin across for the
// box). Upright and turned, parts thick enough; every such value drawn.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { loadEngine } from '../../web/tools/node-engine.mjs';
import { chartDoc } from './chart_docs.mjs';

let e;
before(async () => {
  e = await loadEngine();
});

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
const PERSONNEL = [1200, 1210, 1230, 1225, 1240, 1260, 1270, 1290, 1300, 1310, 1320, 1330];
const IT = [520, 540, 560, 575, 590, 600, 640, 690, 700, 660, 640, 620];
const OTHER = [310, 330, 380, 420, 440, 430, 420, 560, 540, 460, 420, 400];
// Below the stacks' tops from August to October.
const BUDGET = [2200, 2200, 2250, 2250, 2300, 2300, 2350, 2430, 2430, 2400, 2400, 2400];

const overlaps = (a, b) => a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;

test('a line\'s values over a bar\'s fill stand on a box of the background, upright and turned', () => {
  for (const orientation of ['vertical', 'horizontal']) {
    const d = chartDoc(e, 'combo', MONTHS, [PERSONNEL, IT, OTHER, BUDGET], (x) => {
      x.setup.combo = { seriesTypes: [0, 1, 2].map((index) => ({ index, type: 'bar' })).concat([{ index: 3, type: 'line' }]), barLayout: 'stacked', rightAxisSeries: [] };
      x.totals.visible = true;
      x.dataLabels.visible = true;
      x.layout.orientation = orientation;
    });
    const { scene } = e.renderChart(d, e.measurer);
    const fills = scene.nodes.filter((n) => /^seg:/.test(n.id) && n.box.w > 0 && n.box.h > 0);
    const values = scene.nodes.filter((n) => n.kind === 'text' && n.role === 'dataLabel' && n.data?.series === 3);
    assert.equal(values.length, 12, `${orientation}: every budget value drawn`);
    const onFills = values.filter((t) => fills.some((f) => overlaps(f.box, t.box)));
    assert.ok(onFills.length >= 3, `${orientation}: August to October stand over the parts (${onFills.map((t) => t.text)})`);
    for (const t of onFills) {
      assert.equal(t.background, d.layout.backgroundColor ?? '#FFFFFF', `${orientation}: "${t.text}" over a part stands on a box`);
      assert.equal(t.halo, undefined, `${orientation}: "${t.text}" on its box has no halo`);
      assert.ok(t.box.h >= t.font.size * 1.2 + 4, `${orientation}: "${t.text}"'s box leaves room round its text (${t.box.h} px for ${t.font.size} px)`);
    }
  }
});
