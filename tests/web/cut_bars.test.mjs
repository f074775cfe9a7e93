// A bar, a stack or a running total cut at an end the caller pinned carries
// a cut mark near that edge (and across the value axis where it is drawn),
// read from the scene and seen in the picture: the background's colour at
// the mark's middle, over the bar's fill. Its value prints true and no
// text stands on the mark. Columns, bars, stacks and a waterfall, upright
// and turned, both ends, the axis drawn and dropped.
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

const overlap = (a, b) => Math.min(a.x + a.w, b.x + b.w) - Math.max(a.x, b.x) > 0.5 && Math.min(a.y + a.h, b.y + b.h) - Math.max(a.y, b.y) > 0.5;

// [case, type, values, pinned min/max, the cut marks' ids, the labels that
// must print, waterfall totals]
const CASES = [
  ['columns over 0..200', 'clusteredBar', [[120, 130, 140, 1000]], [0, 200], ['cut:3:0:max'], ['1,000']],
  ['a negative column under -100..200', 'clusteredBar', [[120, -300, 140, 180]], [-100, 200], ['cut:1:0:min'], ['−300']],
  ['a cluster, one bar of it cut', 'clusteredBar', [[120, 130, 140, 150], [90, 100, 400, 110]], [0, 200], ['cut:2:1:max'], ['400']],
  ['stacks over 0..200', 'stackedBar', [[60, 70, 80, 150], [40, 50, 60, 120]], [0, 200], ['cut:3:max'], ['150', '120']],
  // Its fall and rise between run wholly past the top: stubs, each marked.
  ['a bridge over 0..500', 'waterfall', [[400, 250, -80, 60, 0]], [0, 500], ['cut:1:0:max', 'cut:2:0:max', 'cut:3:0:max', 'cut:4:total:max'], ['+250', '−80', '+60', '630']],
];

test('a bar cut at a pinned end carries a cut mark across it and the axis, its value printed true, on every bar family, upright and turned', () => {
  const failures = [];
  for (const [name, type, values, [min, max], ids, labels] of CASES) {
    for (const horizontal of [false, true]) {
      // Every value labelled drops the value axis; without labels it is drawn.
      for (const labelled of [true, false]) {
        const label = `${name}${horizontal ? ', turned' : ''}, the axis ${labelled ? 'dropped' : 'drawn'}`;
        const doc = chartDoc(e, type, ['North', 'South', 'East', 'West', 'Total'].slice(0, values[0].length), values, (d) => {
          Object.assign(d.axes.primaryRange, { min, max });
          d.dataLabels.visible = labelled;
          if (type === 'waterfall') d.setup.waterfall.totals = [{ columnIndex: 4, isTotal: true }];
          if (horizontal) d.layout.orientation = 'horizontal';
        });
        const { scene, svg } = e.renderChart(doc, e.measurer);
        const axis = scene.axes.find((a) => a.role === 'primaryRange');
        const marks = scene.nodes.filter((n) => n.role === 'cutMark' && !n.id.endsWith(':strokes'));
        const wrong = [];
        if (axis.drawn === labelled) wrong.push(`the axis is ${axis.drawn ? 'drawn' : 'dropped'}`);
        const end = ids[0].endsWith(':max') ? 'max' : 'min';
        const want = [...ids, ...(axis.drawn ? [`cut:axis:${end}`] : [])].sort();
        if (JSON.stringify(marks.map((n) => n.id).sort()) !== JSON.stringify(want)) wrong.push(`marks ${marks.map((n) => n.id)} for ${want}`);
        const image = e.renderPngNode(svg, { scale: 1 });
        const p = scene.plot;
        for (const mark of marks) {
          const b = mark.box;
          // Within the plot, near the edge it cuts (the axis' piece beside it).
          const edge = horizontal ? (end === 'max' ? p.x + p.w : p.x) : end === 'max' ? p.y : p.y + p.h;
          const near = horizontal ? Math.min(Math.abs(b.x - edge), Math.abs(b.x + b.w - edge)) : Math.min(Math.abs(b.y - edge), Math.abs(b.y + b.h - edge));
          if (near > p.h / 4 && near > p.w / 4) wrong.push(`${mark.id} ${JSON.stringify(b)} stands ${near} px from the edge`);
          if (!mark.id.startsWith('cut:axis')) {
            // Over the bar it cuts: the bar's fill on both sides of the
            // mark's middle, the background at it.
            const c = mark.data.category;
            // Just inside the mark, on the bar's side of it.
            const [x, y] = horizontal ? [end === 'max' ? b.x - 3 : b.x + b.w + 3, b.y + b.h / 2] : [b.x + b.w / 2, end === 'max' ? b.y + b.h + 3 : b.y - 3];
            const bar = scene.nodes.find((n) => n.role === 'segment' && n.data?.category === c && x >= n.box.x && x <= n.box.x + n.box.w && y >= n.box.y && y <= n.box.y + n.box.h);
            const at = (x, y) => {
              const i = (Math.round(y) * image.width + Math.round(x)) * 4;
              return [...image.pixels.subarray(i, i + 3)].map((v) => v.toString(16).padStart(2, '0')).join('').toUpperCase();
            };
            const mid = at(b.x + b.w / 2, b.y + b.h / 2);
            if (!bar) wrong.push(`${mark.id} crosses no bar`);
            else if (mid !== 'FFFFFF' || at(x, y) !== bar.fill.slice(1).toUpperCase()) wrong.push(`${mark.id}: ${mid} at its middle, ${at(x, y)} beside it, over ${bar.fill}`);
          }
          for (const t of scene.nodes.filter((n) => n.kind === 'text' && n.text.trim())) if (overlap(t.box, b)) wrong.push(`${t.id} "${t.text}" stands on ${mark.id}`);
        }
        if (labelled) {
          const printed = scene.nodes.filter((n) => n.role === 'dataLabel' || n.role === 'total').map((n) => n.text);
          for (const text of labels) if (!printed.includes(text)) wrong.push(`no label "${text}" among ${printed}`);
        }
        if (wrong.length) failures.push(`${label}: ${wrong.join('; ')}`);
      }
    }
  }
  assert.deepEqual(failures, []);
});

// [case, type, categories, series, pinned min/max, waterfall total column,
// the parts wholly past the end as [category, series]]
const PAST = [
  ['a stack 100+30+40 pinned at 110', 'stackedBar', ['A', 'B'], [[100, 50], [30, 20], [40, 10]], [null, 110], null, [[0, 2]]],
  ['a stack whose top two parts pass a top of 110', 'stackedBar', ['A', 'B'], [[100, 50], [30, 20], [40, 10], [25, 5]], [null, 110], null, [[0, 2], [0, 3]]],
  ['a stack wholly under a bottom of 50', 'stackedBar', ['A', 'B', 'C'], [[20, 80, 90], [10, 40, 30]], [50, null], null, [[0, 0], [0, 1]]],
  ['a column under a bottom of 50', 'clusteredBar', ['A', 'B', 'C'], [[120, 30, 140]], [50, null], null, [[1, 0]]],
  ['a bridge 100, +80, −30, total pinned at 140', 'waterfall', ['Start', 'Up', 'Down', 'End'], [[100, 80, -30, 0]], [null, 140], 3, [[2, 0]]],
  ['a bridge rising past a top of 140', 'waterfall', ['Start', 'Up', 'Up again', 'End'], [[100, 80, 20, 0]], [null, 140], 3, [[2, 0]]],
];

test('a part or step wholly past a pinned end is drawn as a marked stub at the plot\'s edge carrying its true value, upright and turned', () => {
  const failures = [];
  for (const [name, type, categories, values, [min, max], total, past] of PAST) {
    for (const horizontal of [false, true]) {
      const label = `${name}${horizontal ? ', turned' : ''}`;
      const doc = chartDoc(e, type, categories, values, (d) => {
        Object.assign(d.axes.primaryRange, { min, max });
        d.dataLabels.visible = true;
        if (total !== null) d.setup.waterfall.totals = [{ columnIndex: total, isTotal: true }];
        if (horizontal) d.layout.orientation = 'horizontal';
      });
      const { scene } = e.renderChart(doc, e.measurer);
      const p = scene.plot;
      const wrong = [];
      // The end passed, in pixels along the value axis.
      const axis = scene.axes.find((x) => x.role === 'primaryRange');
      const edge = max !== null ? axis.pixelMax : axis.pixelMin;
      const spanOf = (b) => (horizontal ? [b.x, b.x + b.w] : [b.y, b.y + b.h]);
      // A column's stubs stand side by side from the edge in.
      const stubsOf = (c) => past.filter(([k]) => k === c).map(([, s]) => scene.nodes.find((n) => n.role === 'segment' && n.data?.category === c && n.data?.series === s)?.box).filter(Boolean).map(spanOf);
      for (const [c, s] of past) {
        const segment = scene.nodes.find((n) => n.role === 'segment' && n.data?.category === c && n.data?.series === s);
        const b = segment?.box;
        const length = b && (horizontal ? b.w : b.h);
        if (!b || !(length >= 8)) {
          wrong.push(`${c}:${s} is ${b ? `${length} px long` : 'not drawn'}`);
          continue;
        }
        // At the edge, within the plot.
        const [from, to] = spanOf(b);
        const column = stubsOf(c);
        const reaches = Math.min(...column.map(([a, z]) => Math.min(Math.abs(a - edge), Math.abs(z - edge))));
        if (reaches > 0.5) wrong.push(`${c}:${s} stands ${from}..${to}, the edge at ${edge}`);
        const touches = column.some(([a, z]) => (a !== from || z !== to) && (Math.abs(a - to) < 0.5 || Math.abs(z - from) < 0.5));
        if (column.length > 1 && !touches) wrong.push(`${c}:${s} stands apart from its column's other stubs`);
        if (from < (horizontal ? p.x : p.y) - 0.5 || to > (horizontal ? p.x + p.w : p.y + p.h) + 0.5) wrong.push(`${c}:${s} reaches past the plot`);
        // A cut mark across its column, inside the plot.
        const mark = scene.nodes.find((n) => n.role === 'cutMark' && n.data?.category === c && !n.id.endsWith(':strokes'));
        if (!mark) wrong.push(`${c}:${s} carries no cut mark`);
        // Its true value printed.
        const value = values[s][c];
        const text = type === 'waterfall' ? (value > 0 ? `+${value}` : `−${-value}`) : String(value);
        const printed = scene.nodes.find((n) => n.role === 'dataLabel' && n.data?.category === c && n.data?.series === s);
        if (printed?.text !== text) wrong.push(`${c}:${s} prints ${printed?.text} for ${text}`);
      }
      const issues = ops.runChartOp('check_chart', doc, {}, { scene }).details.issues.filter((i) => ['acrossEdge', 'collision', 'clipped', 'outsidePlot'].includes(i.kind));
      if (issues.length) wrong.push(issues.map((i) => i.message).join('; '));
      if (wrong.length) failures.push(`${label}: ${wrong.join('; ')}`);
    }
  }
  assert.deepEqual(failures, []);
});
