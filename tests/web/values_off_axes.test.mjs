// No value stands among an axis's numbers or names, where it reads as one of
// them: a line's first value in the value axis's column of numbers, its
// last beside the zero line among the month names. Upright and turned, every
// value drawn keeps off the bands the axes' texts stand in (read off the
// axis labels drawn); one with no other place is reported hidden.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { loadEngine } from '../../web/tools/node-engine.mjs';
import { chartDoc } from './chart_docs.mjs';

let e;
before(async () => {
  e = await loadEngine();
});

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
// Two rates falling towards zero, their values printed wide.
const CORE = [1.2, 4.8, 4.1, 3.9, 3.2, 2.8, 2.1, 1.9, 1.5, 1.2, 0.9, 0.1];
const HEADLINE = [1.9, 5.6, 5.0, 4.6, 3.9, 3.5, 2.9, 2.6, 2.1, 1.8, 1.5, 0.6];

test('a line\'s values keep off the axes\' numbers and names, upright and turned', () => {
  for (const orientation of ['vertical', 'horizontal']) {
    for (const [name, series] of [['two rates', [CORE, HEADLINE]], ['one rate', [CORE]]]) {
      const d = chartDoc(e, 'line', MONTHS, series, (x) => {
        x.axes.primaryRange.numberFormat.postfix = ' % of sales';
        x.dataLabels.visible = true;
        x.layout.orientation = orientation;
      });
      const { scene } = e.renderChart(d, e.measurer);
      const boxes = (re) => scene.nodes.filter((n) => re.test(n.id)).map((n) => n.box);
      const names = boxes(/^axis:domain:label:/);
      const numbers = boxes(/^axis:primaryRange:label:/);
      // Upright the names stand below the plot and the numbers left of it;
      // turned, the names left of it and the numbers below.
      const below = Math.min(...(orientation === 'vertical' ? names : numbers).map((b) => b.y));
      const left = Math.max(...(orientation === 'vertical' ? numbers : names).map((b) => b.x + b.w));
      for (const t of scene.nodes.filter((n) => n.role === 'dataLabel')) {
        assert.ok(t.box.y + t.box.h <= below + 0.5, `${orientation}, ${name}: ${t.id} "${t.text}" stands among the texts below the plot`);
        assert.ok(t.box.x >= left - 0.5, `${orientation}, ${name}: ${t.id} "${t.text}" stands among the texts left of the plot`);
      }
    }
  }
});
