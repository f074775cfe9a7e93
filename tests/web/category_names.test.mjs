// Category names as a reader sees them: a thinned row never draws two names
// over each other, and keeps its first and last.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { loadEngine } from '../../web/tools/node-engine.mjs';
import { loadPageModule } from '../../web/tools/node-module.mjs';
import { assertTimeRowNamed, chartDoc, countries, states, STATES } from './chart_docs.mjs';

let e, ops;
before(async () => {
  e = await loadEngine();
  ops = await loadPageModule('web/src/chart/ops/registry.ts');
});

const names = (scene) => scene.nodes.filter((x) => x.id.startsWith('axis:domain:label:')).sort((a, b) => a.box.x - b.box.x);

test('a thinned row of days draws no two names over each other, every k-th from the first', () => {
  for (const [count, series] of [[5000, 2], [100, 1], [997, 3], [61, 4]]) {
    const categories = Array.from({ length: count }, (_, i) => `Day ${i + 1}`);
    const d = chartDoc(e, 'clusteredBar', categories, Array.from({ length: series }, (_, k) => categories.map((_, i) => 50 + ((i * 7 + k * 13) % 40))));
    const { scene } = e.renderChart(d, e.measurer);
    const shown = names(scene);
    assert.ok(shown.length < count, `${count}: the row is thinned`);
    assertTimeRowNamed(shown.map((n) => n.data.category), count, `${count}`);
    for (let i = 1; i < shown.length; i++) {
      const [a, b] = [shown[i - 1].box, shown[i].box];
      assert.ok(a.x + a.w <= b.x, `${count}: ${shown[i - 1].id} (${a.x}..${a.x + a.w}) and ${shown[i].id} (${b.x}..${b.x + b.w}) overlap`);
    }
    // Read as a thinned row: no name is reported missing, none overlapping.
    const issues = ops.runChartOp('check_chart', d, {}, { scene }).details.issues;
    assert.deepEqual(issues.filter((x) => ['clipped', 'collision', 'nameLeftOut', 'note'].includes(x.kind)), [], `${count}`);
  }
});

// Boxes of names that share any area, in row order.
function overprinted(shown) {
  const rows = [...shown].sort((a, b) => a.box.y - b.box.y);
  const found = [];
  for (let i = 1; i < rows.length; i++) if (rows[i - 1].box.y + rows[i - 1].box.h > rows[i].box.y + 0.01) found.push(`${rows[i - 1].text} / ${rows[i].text}`);
  return found;
}

test('names too many for their rows are left out, never overprinted, and the check and the notes name the canvas that holds every one', () => {
  for (const [width, height] of [[1280, 720], [1280, 1800]]) {
    const d = countries(e, width, height);
    const { scene } = e.renderChart(d, e.measurer);
    const name = `${width} x ${height}`;
    const shown = names(scene);
    assert.deepEqual(overprinted(shown), [], name);
    assert.ok(shown.length < 60 && shown.length > 10, `${name}: ${shown.length} names drawn`);
    const report = ops.runChartOp('check_chart', d, {}, { scene }).details;
    assert.deepEqual(report.issues.filter((i) => i.kind === 'collision' && i.ids.every((id) => id.startsWith('axis:domain:label:'))), [], name);
    const leftOut = report.issues.find((i) => i.kind === 'nameLeftOut');
    assert.equal(leftOut?.count, 60 - shown.length, `${name}: every name not drawn is reported left out`);
    const size = /its row is thinner than a line of text; a (\d+) x (\d+) canvas has a row for every name$/.exec(leftOut.message);
    assert.ok(size, leftOut.message);
    assert.ok(scene.notes.some((n) => n.endsWith(`a ${size[1]} x ${size[2]} canvas has a row for every name`)), `${name}: ${scene.notes}`);
    // On the canvas named, every name and every value is drawn.
    const [w, h] = [Number(size[1]), Number(size[2])];
    assert.equal(w, width);
    const fits = countries(e, w, h);
    const redrawn = e.renderChart(fits, e.measurer).scene;
    assert.equal(names(redrawn).length, 60, `${w} x ${h}`);
    assert.deepEqual(overprinted(names(redrawn)), [], `${w} x ${h}`);
    const again = ops.runChartOp('check_chart', fits, {}, { scene: redrawn }).details.issues;
    assert.deepEqual(again.filter((i) => ['nameLeftOut', 'collision', 'clipped', 'hiddenLabel', 'note'].includes(i.kind)), [], `${w} x ${h}`);
  }
});

test('columns too narrow for their names\' first words leave them out and name the bars that hold them', () => {
  const categories = Array.from({ length: 16 }, (_, i) => `${['Pharmaceutical products', 'Telecommunication services', 'Semiconductor equipment', 'Construction materials'][i % 4]} ${i}`);
  const d = chartDoc(e, 'clusteredBar', categories, [categories.map((_, i) => 10 + i)], (x) => {
    x.canvas = { width: 720, height: 720 };
    x.axes.domain.overflowStrategy = 'alternating';
  });
  const { scene } = e.renderChart(d, e.measurer);
  // Never a fragment ("Pha…", "Tel…"): each name is left out whole.
  assert.deepEqual(names(scene).map((n) => n.text), []);
  const issues = ops.runChartOp('check_chart', d, {}, { scene }).details.issues;
  assert.equal(issues.find((i) => i.kind === 'nameLeftOut')?.count, 16);
  assert.deepEqual(scene.notes, ['16 of the 16 column names are left out, their columns too narrow to hold them whole: drawn horizontally (layout orientation "horizontal"), this 720 x 720 canvas has a row for every name']);
  // On bars each has a row, its name drawn from its first word on.
  d.layout.orientation = 'horizontal';
  const rows = names(e.renderChart(d, e.measurer).scene).sort((a, b) => a.box.y - b.box.y);
  assert.equal(rows.length, 16);
  rows.forEach((n, c) => assert.ok(n.text.startsWith(categories[c].split(' ')[0]) && categories[c].startsWith(n.text.replace(/\u2026$/, '')), n.text));
});

// The categories singled out in the crowded charts below: a bar's own
// colour, a label's own text and an annotation's ends.
function singleOut(d) {
  d.data.series[0].categoryColors = { 12: '#C00000', 14: '#C00000' };
  d.dataLabels.texts = [{ seriesIndex: 0, categoryIndex: 22, text: 'Peak' }];
  d.annotations = [{ id: 'gap', kind: 'differenceArrow', startCategory: 30, endCategory: 40, seriesIndex: 0 }];
}
const SINGLED = [12, 14, 22, 30, 40];

// The x-range a category's marks take (its bars, or its points), if drawn.
function marksOf(scene, c) {
  const own = scene.nodes.filter((n) => (n.role === 'segment' || n.role === 'point') && n.data?.category === c);
  if (!own.length) return null;
  const x0 = Math.min(...own.map((n) => n.box.x));
  return [x0, Math.max(...own.map((n) => n.box.x + n.box.w))];
}

test('a row of column names too crowded for all of them names the singled-out categories first, reports every name left out, and names the layout that holds them all', () => {
  // A line's or an area's row is a time row, named every k-th (below).
  for (const type of ['clusteredBar', 'stackedBar', 'stackedBar100', 'combo']) {
    for (const [width, height] of [[1920, 1080], [1280, 720]]) {
      const name = `${type} ${width} x ${height}`;
      const d = states(e, type, width, height, singleOut);
      const { scene } = e.renderChart(d, e.measurer);
      const shown = names(scene);
      const drawn = new Map(shown.map((n) => [n.data.category, n]));
      assert.ok(shown.length > 4 && shown.length < 50, `${name}: ${shown.length} names`);
      // Names on one line never meet; a singled-out name may take a second.
      for (const line of [0, 1]) {
        const on = shown.filter((n) => n.lines.findIndex((l) => l.text) === line);
        for (let i = 1; i < on.length; i++) assert.ok(on[i - 1].box.x + on[i - 1].box.w < on[i].box.x, `${name}: ${on[i - 1].text} and ${on[i].text} meet`);
      }
      // Every singled-out category is named, or reported first.
      const report = ops.runChartOp('check_chart', d, {}, { scene }).details;
      const leftOut = report.issues.find((i) => i.kind === 'nameLeftOut');
      assert.equal(leftOut?.count, 50 - shown.length, `${name}: every name not drawn is reported`);
      // Each singled-out category is named, centred on its own marks; no
      // other name stands under them.
      for (const c of SINGLED) {
        assert.equal(drawn.get(c)?.text.trim(), STATES[c], `${name}: ${STATES[c]}`);
        const marks = marksOf(scene, c);
        if (!marks) continue; // a line without markers
        const [x0, x1] = marks;
        const box = drawn.get(c).box;
        assert.ok(Math.abs(box.x + box.w / 2 - (x0 + x1) / 2) < 1, `${name}: ${STATES[c]} is centred on its bar`);
        for (const n of shown) if (!SINGLED.includes(n.data.category)) assert.ok(n.box.x + n.box.w <= x0 || n.box.x >= x1, `${name}: ${n.text} stands under ${STATES[c]}`);
      }
      assert.deepEqual(report.issues.filter((i) => i.kind === 'clipped'), [], name);
      // The check, the notes and so the export name the layout and canvas.
      const hint = /drawn horizontally \(layout orientation "horizontal"\), a (\d+) x (\d+) canvas has a row for every name$/.exec(leftOut.message);
      assert.ok(hint, leftOut.message);
      assert.ok(scene.notes.includes(`${50 - shown.length} of the 50 column names are left out, too many to stand side by side under their columns: ${hint[0]}`), `${name}: ${scene.notes}`);
      assert.equal(Number(hint[1]), width);
      if (type === 'clusteredBar' || type === 'line') {
        // There, as rows, every name is drawn whole.
        const there = states(e, type, Number(hint[1]), Number(hint[2]), (x) => (x.layout.orientation = 'horizontal'));
        const rows = e.renderChart(there, e.measurer).scene;
        assert.deepEqual(names(rows).map((n) => n.text).sort(), [...STATES].sort(), `${name}: drawn at ${hint[1]} x ${hint[2]}`);
        assert.deepEqual(ops.runChartOp('check_chart', there, {}, { scene: rows }).details.issues.filter((i) => ['nameLeftOut', 'truncated', 'clipped', 'collision'].includes(i.kind)), [], name);
      }
    }
  }
});

test('a crowded run of dates is named every k-th as before and reported only where it leaves out a singled-out date', () => {
  const months = Array.from({ length: 36 }, (_, i) => `${2022 + Math.floor(i / 12)}-${String((i % 12) + 1).padStart(2, '0')}-01`);
  for (const type of ['clusteredBar', 'line']) {
    for (const dateFormat of [null, 'MMM YY']) {
      const name = `${type} ${dateFormat}`;
      const d = chartDoc(e, type, months, [months.map((_, i) => 400 - i * 6)], (x) => {
        x.canvas = { width: 1280, height: 720 };
        x.axes.domain.dateFormat = dateFormat;
      });
      const { scene } = e.renderChart(d, e.measurer);
      const shown = names(scene).map((n) => n.data.category);
      assert.ok(shown.length < 36 && shown.length > 4, `${name}: ${shown}`);
      assert.deepEqual(scene.notes, [], name);
      assert.deepEqual(ops.runChartOp('check_chart', d, {}, { scene }).details.issues.filter((i) => ['nameLeftOut', 'clipped', 'note'].includes(i.kind)), [], name);
      // A date between those named, given a colour of its own: said to be unnamed.
      const hidden = months.findIndex((_, c) => c > shown[1] && !shown.includes(c));
      d.data.series[0].categoryColors = { [hidden]: '#C00000' };
      const again = ops.runChartOp('check_chart', d, {}, { scene: e.renderChart(d, e.measurer).scene }).details.issues.filter((i) => i.kind === 'nameLeftOut');
      assert.equal(again.length, 1, name);
      assert.equal(again[0].count, 1, name);
      assert.match(again[0].message, new RegExp(`^category ${hidden} "${months[hidden]}" is left out, though the caller singled it out`), name);
    }
  }
});

test('rows thinner than a line name the singled-out rows first, and report first one too near another to be named', () => {
  const d = states(e, 'clusteredBar', 1280, 720, (x) => {
    x.layout.orientation = 'horizontal';
    x.data.series[0].categoryColors = { 13: '#C00000', 14: '#C00000', 41: '#C00000' };
  });
  const { scene } = e.renderChart(d, e.measurer);
  const shown = names(scene);
  const named = new Set(shown.map((n) => n.data.category));
  assert.deepEqual([13, 14, 41].map((c) => named.has(c)), [true, false, true]);
  assert.deepEqual(overprinted(shown), []);
  const leftOut = ops.runChartOp('check_chart', d, {}, { scene }).details.issues.find((i) => i.kind === 'nameLeftOut');
  assert.equal(leftOut.count, 50 - shown.length);
  assert.equal(leftOut.ids[0], 'axis:domain:label:14');
  assert.match(leftOut.message, /^category 14 "Tennessee" is left out, though the caller singled it out: its row is thinner than a line of text; a 1280 x \d+ canvas has a row for every name$/);
});

// Turned areas run edge to edge: their first and last rows lie on the
// plot's top and bottom edges, the names there half a line past them,
// beside the value axis' names under (or over) the corner. A centred "0%"
// under the corner reached under "2024"; a "100%" did so on the right.
// Every size of row, both value-axis sides and both name sides, against
// the boxes themselves; bars and lines (names in their bands) as they were.
test('turned areas keep the row names beside the plot\'s corners clear of the value axis\' names', () => {
  let checked = 0;
  for (const type of ['stackedArea', 'stackedArea100', 'clusteredBar', 'line']) {
    for (const n of [2, 4, 12, 24, 50, 365]) {
      for (const [valueSide, nameSide] of [['bottom', 'left'], ['top', 'left'], ['bottom', 'right'], ['top', 'right']]) {
        for (const height of [720, 400]) {
          const categories = Array.from({ length: n }, (_, c) => String(1900 + c));
          const d = chartDoc(e, type, categories, [categories.map((_, c) => 20 + (c % 7)), categories.map((_, c) => 30 + (c % 5))]);
          d.layout.orientation = 'horizontal';
          d.canvas.height = height;
          d.axes.primaryRange.side = valueSide;
          d.dataLabels.replaceValueAxis = false;
          d.axes.domain.side = nameSide;
          const { scene } = e.renderChart(d, e.measurer);
          const rowNames = scene.nodes.filter((x) => x.id.startsWith('axis:domain:label:'));
          const values = scene.nodes.filter((x) => x.id.startsWith('axis:primaryRange:label:'));
          assert.ok(rowNames.length && values.length, `${type} ${n}: names and values drawn`);
          const where = `${type}, ${n} rows, values ${valueSide}, names ${nameSide}, ${height} high`;
          for (const a of rowNames) for (const b of values) {
            const meet = a.box.x < b.box.x + b.box.w && b.box.x < a.box.x + a.box.w && a.box.y < b.box.y + b.box.h && b.box.y < a.box.y + a.box.h;
            assert.ok(!meet, `${where}: "${a.text}" meets "${b.text}"`);
          }
          const collisions = ops.runChartOp('check_chart', d, {}, { scene }).details.issues.filter((i) => i.kind === 'collision');
          assert.deepEqual(collisions, [], where);
          checked++;
        }
      }
    }
  }
  assert.equal(checked, 4 * 6 * 4 * 2);
});

// An area's last name hangs inwards from the plot's corner, half a name
// nearer the one before than a centred name: twelve months at 1280 wide
// put "Dec 2024" over "Nov 2024". It moves out only as far as that needs
// (no further than centred on its point, within the canvas), and where
// even that would meet the one before, it is left out, as a time row's
// last name is. Against the boxes: no two names meet, none leaves the
// canvas, and the last drawn name stands at or left of its centred place.
test('an area\'s last name moves out of its neighbour\'s way, or is left out, never over it', () => {
  const months = (n) => Array.from({ length: n }, (_, i) => `${['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'][i % 12]} ${2024 + Math.floor(i / 12)}`);
  for (const type of ['stackedArea', 'stackedArea100']) {
    for (const [n, width] of [[12, 1280], [12, 1000], [9, 800], [5, 640], [24, 1280]]) {
      const categories = months(n);
      const d = chartDoc(e, type, categories, [categories.map((_, c) => 10 + c), categories.map((_, c) => 20 - (c % 9))]);
      d.canvas.width = width;
      const { scene } = e.renderChart(d, e.measurer);
      const where = `${type}, ${n} months at ${width} wide`;
      const shown = names(scene);
      for (let i = 1; i < shown.length; i++) {
        const [a, b] = [shown[i - 1].box, shown[i].box];
        assert.ok(a.x + a.w <= b.x, `${where}: "${shown[i - 1].text}" (${a.x}..${a.x + a.w}) meets "${shown[i].text}" (${b.x}..${b.x + b.w})`);
      }
      for (const s of shown) assert.ok(s.box.x >= 0 && s.box.x + s.box.w <= width, `${where}: "${s.text}" leaves the canvas`);
      const last = shown[shown.length - 1];
      if (last.data.category === n - 1) assert.ok(last.box.x + last.box.w / 2 <= scene.plot.x + scene.plot.w + 0.5, `${where}: the last name stands no further out than centred`);
      assert.deepEqual(ops.runChartOp('check_chart', d, {}, { scene }).details.issues.filter((i) => i.kind === 'collision'), [], where);
    }
  }
});
