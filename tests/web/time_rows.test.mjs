// Rows a reader reads as a sequence, and colours that group a row rather
// than single categories out, over every family with a row of categories,
// in both orientations.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { loadEngine } from '../../web/tools/node-engine.mjs';
import { loadPageModule } from '../../web/tools/node-module.mjs';
import { assertTimeRowNamed, chartDoc, STATES } from './chart_docs.mjs';

let e, ops;
before(async () => {
  e = await loadEngine();
  ops = await loadPageModule('web/src/chart/ops/registry.ts');
});

const FAMILIES = ['clusteredBar', 'stackedBar', 'stackedBar100', 'combo', 'waterfall', 'line', 'stackedArea', 'stackedArea100'];
const BARS = ['clusteredBar', 'stackedBar', 'stackedBar100', 'combo', 'waterfall'];
const MON = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
const MONTH = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September', 'October', 'November', 'December'];
const row = (n, f) => Array.from({ length: n }, (_, i) => f(i));
const pad = (x) => String(x).padStart(2, '0');

// Each spelling of a sequence the issue names, crowded at 1280 x 720.
const SEQUENCES = {
  years: row(60, (i) => String(1965 + i)),
  'Q1 2019': row(40, (i) => `Q${(i % 4) + 1} ${2015 + Math.floor(i / 4)}`),
  '2015 Q1': row(40, (i) => `${2015 + Math.floor(i / 4)} Q${(i % 4) + 1}`),
  '2019Q1': row(40, (i) => `${2015 + Math.floor(i / 4)}Q${(i % 4) + 1}`),
  'Jan 2021': row(120, (i) => `${MON[i % 12]} ${2021 + Math.floor(i / 12)}`),
  'January 2021': row(60, (i) => `${MONTH[i % 12]} ${2021 + Math.floor(i / 12)}`),
  'Jan-21': row(60, (i) => `${MON[i % 12]}-${21 + Math.floor(i / 12)}`),
  '03/2021': row(60, (i) => `${pad((i % 12) + 1)}/${2021 + Math.floor(i / 12)}`),
  '2021-03': row(60, (i) => `${2021 + Math.floor(i / 12)}-${pad((i % 12) + 1)}`),
  W1: row(52, (i) => `W${i + 1}`),
  'Week 1': row(52, (i) => `Week ${i + 1}`),
  '2024-W01': row(52, (i) => `2024-W${pad(i + 1)}`),
  'Day 1': row(200, (i) => `Day ${i + 1}`),
};

function familyDoc(type, orientation, categories, f) {
  const first = categories.map((_, i) => 50 + ((i * 7) % 30));
  const series = type === 'clusteredBar' || type === 'waterfall' ? [first] : [first, categories.map((_, i) => 20 + ((i * 3) % 10))];
  return chartDoc(e, type, categories, series, (d) => {
    d.layout.orientation = orientation;
    d.dataLabels.visible = true;
    if (type === 'combo') d.setup.combo.seriesTypes = [{ index: 0, type: 'bar' }, { index: 1, type: 'line' }];
    f?.(d);
  });
}

const names = (scene) => scene.nodes.filter((x) => x.id.startsWith('axis:domain:label:'));
const check = (d, scene) => ops.runChartOp('check_chart', d, {}, { scene }).details.issues;

test('a crowded row of periods, however spelled, is named every k-th from the first on every family and orientation, and nothing is reported or advised', () => {
  for (const [spelling, categories] of Object.entries(SEQUENCES)) {
    for (const type of FAMILIES) {
      for (const orientation of ['vertical', 'horizontal']) {
        const what = `${spelling} ${type} ${orientation}`;
        const d = familyDoc(type, orientation, categories);
        const { scene } = e.renderChart(d, e.measurer);
        const shown = names(scene);
        assert.ok(shown.length > 3 && shown.length < categories.length, `${what}: ${shown.length} names`);
        assertTimeRowNamed(shown.map((n) => n.data.category).sort((a, b) => a - b), categories.length, what);
        // Names on a row never meet.
        const boxes = shown.map((n) => n.box).sort((a, b) => (orientation === 'vertical' ? a.x - b.x : a.y - b.y));
        for (let i = 1; i < boxes.length; i++) {
          const [a, b] = [boxes[i - 1], boxes[i]];
          assert.ok(orientation === 'vertical' ? a.x + a.w <= b.x : a.y + a.h <= b.y + 0.01, `${what}: names ${i - 1} and ${i} meet`);
        }
        assert.ok(scene.axes.find((a) => a.role === 'domain').timeRow, what);
        assert.deepEqual(check(d, scene).filter((i) => ['nameLeftOut', 'clipped', 'note'].includes(i.kind)), [], what);
        assert.deepEqual(scene.notes.filter((n) => /horizontal|canvas has a row|names? (is|are) (left out|shortened)/.test(n)), [], what);
      }
    }
  }
});

test('a row that only looks like periods (years ranked by value, names of two spellings) is not a time row: names left out of bars are reported', () => {
  const ranked = row(60, (i) => String(1965 + ((i * 37) % 60)));
  const mixed = row(60, (i) => (i % 2 ? `Q1 ${1965 + i}` : String(1965 + i)));
  for (const categories of [ranked, mixed]) {
    for (const type of BARS.filter((t) => t !== 'waterfall')) {
      const d = familyDoc(type, 'vertical', categories);
      const { scene } = e.renderChart(d, e.measurer);
      const leftOut = check(d, scene).find((i) => i.kind === 'nameLeftOut');
      assert.equal(leftOut?.count, 60 - names(scene).length, `${type} ${categories[1]}`);
      assert.ok(!scene.axes.find((a) => a.role === 'domain').timeRow);
    }
  }
  // A line's points run on whatever their names: a line of 50 states is a time row.
  const d = familyDoc('line', 'vertical', STATES);
  const { scene } = e.renderChart(d, e.measurer);
  assertTimeRowNamed(names(scene).map((n) => n.data.category).sort((a, b) => a - b), 50, 'line of states');
  assert.deepEqual(check(d, scene).filter((i) => i.kind === 'nameLeftOut'), []);
});

test('naming a time row of 10,000 days and 20 series measures a few names, and its check reports no name', () => {
  const measured = [];
  for (const n of [2_500, 5_000, 10_000]) {
    const days = row(n, (i) => `Day ${i + 1}`);
    const d = chartDoc(e, 'line', days, row(20, (s) => days.map((_, c) => 100 + ((c * 7 + s * 11) % 50))));
    let count = 0;
    const m = { width: (text, f) => (/^Day \d/.test(text) && count++, e.measurer.width(text, f)), faces: (text, f) => e.measurer.faces(text, f) };
    const { scene } = e.renderChart(d, m);
    measured.push(count);
    assert.deepEqual(check(d, scene).filter((i) => ['nameLeftOut', 'clipped', 'note'].includes(i.kind)), [], `${n}`);
  }
  // The widest name is found by measuring each once; the names drawn add a few.
  for (let i = 0; i < measured.length; i++) assert.ok(measured[i] <= [2_500, 5_000, 10_000][i] * 1.1 + 100, `${measured}`);
  for (let i = 1; i < measured.length; i++) assert.ok(measured[i] <= 2.2 * measured[i - 1], `${measured}`);
});

// 60 bars ranked, on a canvas where their names crowd.
const RANKED = row(60, (i) => `${STATES[i % 50]}${i >= 50 ? ' II' : ''}`);
const rankedDoc = (type, orientation, colours) => chartDoc(e, type, RANKED, [RANKED.map((_, i) => 900 - i * 13), ...(type === 'clusteredBar' || type === 'waterfall' ? [] : [RANKED.map((_, i) => 300 - i * 4)])], (d) => {
  d.layout.orientation = orientation;
  d.dataLabels.visible = true;
  if (type === 'combo') d.setup.combo.seriesTypes = [{ index: 0, type: 'bar' }, { index: 1, type: 'line' }];
  if (colours) d.data.series[0].categoryColors = colours;
});

// What a reader reads of a chart's names and values: each text's id, words
// and place.
const reading = (scene) => scene.nodes.filter((n) => n.kind === 'text' && /^(axis:domain:label|label|total):/.test(n.id)).map((n) => `${n.id} ${n.text} ${Math.round(n.box.x)},${Math.round(n.box.y)}`).sort();

test('colours on most of a row (alternating shades, a third or more) group it: named and valued as the uncoloured row, nothing said to be singled out', () => {
  const alternating = Object.fromEntries(RANKED.map((_, i) => [String(i), i % 2 ? '#C00000' : '#12436D']));
  const third = Object.fromEntries(row(20, (i) => [String(i * 3), '#C00000']));
  for (const type of BARS) {
    for (const orientation of ['vertical', 'horizontal']) {
      const plainDoc = rankedDoc(type, orientation);
      const plain = e.renderChart(plainDoc, e.measurer).scene;
      const plainOverlaps = check(plainDoc, plain).filter((i) => ['collision', 'acrossEdge'].includes(i.kind));
      for (const [what, colours] of [['alternating', alternating], ['a third', third]]) {
        const name = `${type} ${orientation} ${what}`;
        const d = rankedDoc(type, orientation, colours);
        const { scene } = e.renderChart(d, e.measurer);
        assert.deepEqual(reading(scene), reading(plain), name);
        assert.equal(scene.nodes.filter((n) => n.role === 'leader').length, plain.nodes.filter((n) => n.role === 'leader').length, name);
        const issues = check(d, scene);
        assert.deepEqual(issues.filter((i) => /singled/.test(i.message)).map((i) => i.message), [], name);
        assert.deepEqual(issues.filter((i) => ['collision', 'acrossEdge'].includes(i.kind)), plainOverlaps, name);
      }
    }
  }
});

test('singled-out bars beside each other and beside the ends: the first and last names drawn, each singled-out one named or reported as singled out', () => {
  const singled = [1, 2, 3, 57, 58];
  for (const type of BARS.filter((t) => t !== 'waterfall')) {
    for (const orientation of ['vertical', 'horizontal']) {
      const name = `${type} ${orientation}`;
      const d = rankedDoc(type, orientation, Object.fromEntries(singled.map((c) => [String(c), '#C00000'])));
      const { scene } = e.renderChart(d, e.measurer);
      const named = new Set(names(scene).map((n) => n.data.category));
      assert.ok(named.has(0) && named.has(59), `${name}: first and last named (${[...named].sort((a, b) => a - b)})`);
      const issues = check(d, scene);
      for (const c of singled) {
        if (named.has(c)) continue;
        const said = issues.find((i) => i.kind === 'nameLeftOut' && (i.ids.includes(`axis:domain:label:${c}`)));
        assert.ok(said, `${name}: ${RANKED[c]} is neither named nor reported`);
      }
      // Reported ones come first and say they were singled out.
      const leftOut = issues.find((i) => i.kind === 'nameLeftOut');
      if (singled.some((c) => !named.has(c))) assert.match(leftOut.message, /though the caller singled it out/, name);
      // Singled-out names keep to two lines and never meet on one.
      for (const line of [0, 1]) {
        const on = names(scene).filter((n) => n.lines.findIndex((l) => l.text) === line).map((n) => n.box).sort((a, b) => (orientation === 'vertical' ? a.x - b.x : a.y - b.y));
        for (let i = 1; i < on.length; i++) assert.ok(orientation === 'vertical' ? on[i - 1].x + on[i - 1].w < on[i].x : on[i - 1].y + on[i - 1].h <= on[i].y + 0.01, `${name}: line ${line}`);
      }
    }
  }
});
