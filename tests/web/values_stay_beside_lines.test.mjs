// What gives way where values, figures and lines meet, read from the scene
// and the SVG: a line's values stand over reference lines as bars' do, the
// line broken under them but never framing one in its run as its label; a
// bracket's figure is not hidden by a reference line through its arrow;
// gridlines break under every value and figure.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { loadEngine } from '../../web/tools/node-engine.mjs';
import { chartDoc } from './chart_docs.mjs';
import { drawnPieces, pieceMeets } from './drawn_pieces.mjs';

let e;
before(async () => {
  e = await loadEngine();
});

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
const YEARS = ['2019', '2020', '2021', '2022', '2023', '2024'];
const turned = (d) => (d.layout.orientation = 'horizontal');
const levels = (values) => values.map((value, i) => ({ id: `r${i}`, kind: 'horizontalLine', value }));


// [case, document, texts the caller asked for that must be drawn]
function cases() {
  const line = (f) => chartDoc(e, 'line', MONTHS, [[42, 45, 48.2, 51, 47, 53, 56, 58, 57, 59, 61, 60]], (d) => {
    d.dataLabels.visible = true;
    d.annotations = levels([40, 45, 50, 55, 60]);
    f?.(d);
  });
  const growth = (f) => chartDoc(e, 'stackedBar', YEARS, [[100, 110, 120, 135, 150, 165], [50, 60, 70, 75, 85, 95]], (d) => {
    d.totals.visible = true;
    d.dataLabels.visible = true;
    d.annotations = [{ id: 'budget', kind: 'horizontalLine', value: 280 }, { id: 'c', kind: 'cagr', startCategory: 0, endCategory: 5 }];
    f?.(d);
  });
  return [
    ['a line with five reference lines', line(), MONTHS.map((_, c) => `label:${c}:0`)],
    ['a line with one reference line', line((d) => (d.annotations = levels([50]))), MONTHS.map((_, c) => `label:${c}:0`)],
    ['a CAGR whose arrow a budget line crosses', growth(), ['annotation:c:label', ...YEARS.map((_, c) => `total:${c}`)]],
    ['a CAGR whose arrow a budget line crosses, turned', growth(turned), ['annotation:c:label', ...YEARS.map((_, c) => `total:${c}`)]],
    ['columns whose values stand on gridlines', chartDoc(e, 'clusteredBar', YEARS, [[38, 58, 78, 97, 118, 138]], (d) => (d.dataLabels.visible = true)), YEARS.map((_, c) => `label:${c}:0`)],
  ];
}

test('the values and figures asked for are drawn beside reference lines and gridlines, which break under them', () => {
  for (const [name, d, asked] of cases()) {
    const { scene } = e.renderChart(d, e.measurer);
    const texts = scene.nodes.filter((n) => n.kind === 'text' && ['dataLabel', 'total', 'annotationLabel'].includes(n.role));
    const drawn = new Set(texts.map((t) => t.id));
    for (const id of asked) {
      const record = scene.labels.find((l) => l.id === id);
      assert.ok(drawn.has(id), `${name}: ${id} "${record?.text}" ${record?.reason}`);
    }
    const lines = scene.nodes.filter((n) => n.kind === 'line' && (n.role === 'gridline' || n.passesValues));
    for (const t of texts) {
      // A level's own label stands beside its line; the line keeps it.
      if (/^annotation:r\d+:label$/.test(t.id)) continue;
      const glyphs = { x: t.box.x + 0.5, y: t.box.y + 0.5, w: t.box.w - 1, h: t.box.h - 1 };
      for (const n of lines) {
        for (const piece of drawnPieces(n)) assert.ok(!pieceMeets(piece, glyphs), `${name}: ${n.id} is drawn through ${t.id} "${t.text}"`);
        // A reference line under a line's value runs off its middle: broken
        // there it would frame the figure as the line's own label.
        if (n.role !== 'annotation' || t.role !== 'dataLabel' || !d.chartType.startsWith('line')) continue;
        const across = n.y1 === n.y2;
        const at = across ? n.y1 : n.x1;
        const [lo, size] = across ? [t.box.y, t.box.h] : [t.box.x, t.box.w];
        const spans = across ? t.box.x <= Math.max(n.x1, n.x2) && t.box.x + t.box.w >= Math.min(n.x1, n.x2) : t.box.y <= Math.max(n.y1, n.y2) && t.box.y + t.box.h >= Math.min(n.y1, n.y2);
        if (spans) assert.ok(!(at > lo + size / 4 + 0.5 && at < lo + (3 * size) / 4 - 0.5), `${name}: ${t.id} "${t.text}" framed in ${n.id}'s run`);
      }
    }
  }
});
