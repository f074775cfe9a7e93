// A series' first value is read as its start as its last is read as its
// end: where the first point stands at the plot's start beside the value
// axis's numbers (at one of its ticks, or at the axis's end), its value
// takes a place on the plot's side of the marker rather than be left out
// while the last value is drawn. Only where no place exists are both ends
// left out, each reported hidden. Every family with lines or areas and
// default labels, upright and turned.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { loadEngine } from '../../web/tools/node-engine.mjs';
import { loadPageModule } from '../../web/tools/node-module.mjs';
import { chartDoc } from './chart_docs.mjs';

let e;
let ops;
before(async () => {
  e = await loadEngine();
  ops = await loadPageModule('web/src/chart/ops/registry.ts');
});

const MONTHS = Array.from({ length: 120 }, (_, i) => `${2015 + Math.floor(i / 12)}-${String((i % 12) + 1).padStart(2, '0')}-01`);
// A monthly series that zigzags around a level: its first point stands
// inside the band its own line fills, so no place straight above or below
// the marker is free of the line.
const zigzag = (level, swing, phase = 0) => MONTHS.map((_, i) => Math.round(10 * (level + i * 0.5 + swing * Math.sin(i * 2.1 + phase) + (swing / 2) * Math.sin(i * 0.37 + phase))) / 10);
const DATA = {
  // The first values at ticks of the value axis (1,200 and 900 among
  // 0, 200, ..., 1,400 upright; 0, 200, ... turned).
  'first value at a tick': [[1200, ...zigzag(1200, 40).slice(1)], [900, ...zigzag(900, 30, 1).slice(1)]],
  // The first value the axis's top: the first point at the plot's corner.
  'first value at the plot\'s edge': [[1400, ...zigzag(1200, 40).slice(1)], [900, ...zigzag(900, 30, 1).slice(1)]],
  // Two lines swinging across the whole plot every month, one starting at
  // the bottom corner among the month names: no place for its first value.
  'first value with no place': [MONTHS.map((_, i) => (i % 2 ? 1400 : 0)), MONTHS.map((_, i) => (i % 2 ? 0 : 1400))],
};
const FAMILIES = ['line', 'stackedArea', 'stackedArea100', 'combo'];

function cases() {
  const out = [];
  for (const type of FAMILIES) {
    for (const orientation of ['vertical', 'horizontal']) {
      for (const [shape, series] of Object.entries(DATA)) {
        out.push([`${type}, ${orientation}, ${shape}`, chartDoc(e, type, MONTHS, series, (d) => {
          d.texts = { title: 'Both units ended the decade at a high', subtitle: 'Monthly revenue by unit, EUR m, 2015-2024', footnote: 'Source: management accounts' };
          d.axes.domain.dateFormat = 'MMM YY';
          d.axes.primaryRange.numberFormat = { ...d.axes.primaryRange.numberFormat, prefix: 'EUR ', postfix: ' m', decimals: 0 };
          if (type === 'combo') d.setup.combo.seriesTypes = [{ index: 0, type: 'line' }, { index: 1, type: 'bar' }];
          d.dataLabels.visible = true;
          d.layout.orientation = orientation;
        })]);
      }
    }
  }
  return out;
}

test('each series draws its first and last values or neither, none among the axes\' texts, upright and turned', async (t) => {
  const n = MONTHS.length;
  for (const [name, d] of cases()) await t.test(name, () => {
    const { scene } = e.renderChart(d, e.measurer);
    const lineOf = (s) => d.chartType !== 'combo' || d.setup.combo.seriesTypes.find((t) => t.index === s)?.type === 'line';
    const axisTexts = scene.nodes.filter((t) => t.kind === 'text' && /^axis:(domain|primaryRange):label:/.test(t.id));
    for (let s = 0; s < d.data.series.length; s++) {
      if (!lineOf(s)) continue;
      const drawn = (c) => scene.nodes.find((t) => t.kind === 'text' && t.id === `label:${c}:${s}`);
      const report = (c) => scene.labels.find((l) => l.id === `label:${c}:${s}`);
      const first = drawn(0);
      const last = drawn(n - 1);
      assert.equal(!!first, !!last, `${name}: series ${s} draws ${first ? 'its first value without its last' : 'its last value without its first'} (${report(first ? n - 1 : 0)?.reason})`);
      if (!first) {
        // Neither: both are reported hidden, the one that had a place
        // saying it went with the other.
        for (const c of [0, n - 1]) assert.match(report(c)?.reason ?? '', /^hidden/, `${name}: series ${s}'s value ${c} is left out unreported`);
        assert.ok([0, n - 1].some((c) => /both or neither/.test(report(c).reason)), `${name}: series ${s}'s ends are hidden, neither saying they go together`);
        continue;
      }
      for (const t of [first, last]) {
        const among = axisTexts.find((a) => a.box.x < t.box.x + t.box.w && t.box.x < a.box.x + a.box.w && a.box.y < t.box.y + t.box.h && t.box.y < a.box.y + a.box.h);
        assert.equal(among, undefined, `${name}: "${t.text}" stands on the axis's ${among?.text}`);
      }
      // Upright, the value axis's numbers stand left of the plot: the first
      // value stands within the plot's width, off their column.
      if (d.layout.orientation === 'vertical') assert.ok(first.box.x >= scene.plot.x - 0.5, `${name}: "${first.text}" reaches into the value axis's column`);
    }
    const issues = ops.runChartOp('check_chart', d, {}, { scene }).details.issues;
    const ends = issues.filter((i) => i.ids.some((id) => id === `label:0:0` || id === `label:${n - 1}:0`));
    assert.deepEqual(ends.filter((i) => !/hidden/.test(i.kind)), [], `${name}: check_chart finds fault with a drawn end value`);
  });
});

