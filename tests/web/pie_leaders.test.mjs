// Pie and donut labels outside their slices: two columns, the labels in
// their slices' clockwise order, on leaders that cross neither each other,
// nor a slice, nor another label; and check_chart reports leaders that do.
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

const units = ['Retail', 'Wholesale', 'Online', 'Services', 'Leasing', 'Insurance', 'Payments', 'Logistics', 'Media', 'Licensing', 'Consulting', 'Other'];
const copy = (v) => JSON.parse(JSON.stringify(v));

// The pieces of a leader's path.
function pieces(d) {
  const points = [...d.matchAll(/[ML](-?[\d.]+),(-?[\d.]+)/g)].map((m) => ({ x: Number(m[1]), y: Number(m[2]) }));
  return points.slice(1).map((q, i) => [points[i], q]);
}

function cross([a, b], [c, d]) {
  const side = (p, q, r) => Math.sign((q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x));
  return side(a, b, c) * side(a, b, d) < 0 && side(c, d, a) * side(c, d, b) < 0;
}

// Where a point lies in the pie: the slice it is inside, by the slices'
// shares of the values (clockwise from 12 o'clock), or null.
function sliceAt(scene, values, ratio, p) {
  const slices = scene.nodes.filter((n) => n.role === 'slice');
  const total = values.reduce((a, b) => a + b, 0);
  let before = 0;
  for (const n of slices) {
    const r = n.box.w / 2;
    const [cx, cy] = [n.box.x + r, n.box.y + r];
    const a0 = (before / total) * 2 * Math.PI;
    before += n.data.value;
    const a1 = (before / total) * 2 * Math.PI;
    const dist = Math.hypot(p.x - cx, p.y - cy);
    let angle = Math.atan2(p.x - cx, cy - p.y);
    if (angle < 0) angle += 2 * Math.PI;
    if (dist < r - 1 && dist > r * ratio + 1 && angle > a0 && angle < a1) return n.id;
  }
  return null;
}

const crowded = [
  // Six thin slices just before 12 o'clock, as a segment report lists them.
  ['six thin units at the top of a donut', 'donut', units, [320, 240, 180, 120, 90, 60, 8, 7, 6, 5, 4, 3], 0.55],
  // The thin ones at 6 o'clock.
  ['thin slices at the bottom of a pie', 'pie', units.slice(0, 9), [300, 6, 5, 4, 3, 4, 5, 6, 300], 0],
  // Many slices around the whole pie, one drawn out of it.
  ['twelve slices of a pie, one drawn out', 'pie', units, [90, 8, 70, 6, 50, 5, 40, 4, 30, 3, 20, 2], 0, (d) => (d.setup.pie.explode = [0])],
  // A small canvas.
  ['a donut on a small canvas', 'donut', units.slice(0, 8), [50, 30, 9, 4, 3, 2, 1, 1], 0.55, (d) => (d.canvas = { width: 640, height: 360 })],
];

test('outside labels keep their slices\' order in two columns on leaders that cross nothing', () => {
  for (const [name, type, categories, values, ratio, f] of crowded) {
    const doc = chartDoc(e, type, categories, [values], (d) => {
      d.dataLabels.parts = ['absolute', 'percentage'];
      f?.(d);
    });
    const scene = e.renderChart(doc, e.measurer).scene;
    const leaders = scene.nodes.filter((n) => n.role === 'leader');
    assert.ok(leaders.length >= 4, `${name}: labels stand outside`);
    for (const [i, a] of leaders.entries()) {
      for (const b of leaders.slice(i + 1))
        assert.ok(!pieces(a.d).some((s) => pieces(b.d).some((t) => cross(s, t))), `${name}: ${a.id} crosses ${b.id}`);
      // Every point of a leader past its start on the rim lies outside the pie.
      for (const [p, q] of pieces(a.d)) {
        for (let k = 0; k <= 200; k++) {
          const at = { x: p.x + ((q.x - p.x) * k) / 200, y: p.y + ((q.y - p.y) * k) / 200 };
          if (Math.hypot(at.x - p.x, at.y - p.y) < 2 && p === pieces(a.d)[0][0]) continue;
          assert.equal(sliceAt(scene, values, ratio, at), null, `${name}: ${a.id} runs through a slice at ${JSON.stringify(at)}`);
        }
      }
    }
    // The right column holds a run of the labels clockwise from its top,
    // the left column the rest, clockwise from its bottom.
    const slice = scene.nodes.find((n) => n.role === 'slice');
    const cx = slice.box.x + slice.box.w / 2;
    const labelled = leaders.map((l) => scene.nodes.find((n) => n.id === l.id.replace(/^leader:/, '')));
    const right = labelled.filter((t) => t.box.x > cx).sort((a, b) => a.box.y - b.box.y).map((t) => t.data.category);
    const left = labelled.filter((t) => t.box.x < cx).sort((a, b) => b.box.y - a.box.y).map((t) => t.data.category);
    const round = [...right, ...left];
    const start = round.indexOf(Math.min(...round));
    const turned = [...round.slice(start), ...round.slice(0, start)];
    assert.deepEqual(turned, [...turned].sort((a, b) => a - b), `${name}: clockwise order, right ${right} left ${left}`);
    const report = ops.runChartOp('check_chart', doc, {}, { scene }).details;
    assert.deepEqual(report.issues, [], `${name}: ${JSON.stringify(report.issues)}`);
  }
});

test('a crowd of thin slices at 12 o\'clock is shared between both columns, every label shown', () => {
  const doc = chartDoc(e, 'donut', units, [[320, 240, 180, 120, 90, 60, 8, 7, 6, 5, 4, 3]], (d) => (d.dataLabels.parts = ['absolute', 'percentage']));
  const scene = e.renderChart(doc, e.measurer).scene;
  assert.deepEqual(scene.labels.filter((l) => !l.placed).map((l) => l.id), []);
  const cx = scene.nodes.find((n) => n.role === 'slice').box.x + scene.nodes.find((n) => n.role === 'slice').box.w / 2;
  const thin = [6, 7, 8, 9, 10, 11].map((c) => scene.nodes.find((n) => n.id === `label:${c}:0`));
  assert.ok(thin.some((t) => t.box.x > cx) && thin.some((t) => t.box.x < cx), thin.map((t) => `${t.text} at ${Math.round(t.box.x)}`).join('; '));
});

test('check_chart reports a leader that crosses another leader, a slice or a label', () => {
  const doc = chartDoc(e, 'pie', ['North', 'South', 'East', 'West', 'Central'], [[60, 20, 3, 2, 15]], (d) => (d.dataLabels.parts = ['absolute', 'percentage']));
  const clean = e.renderChart(doc, e.measurer).scene;
  const check = (scene) => ops.runChartOp('check_chart', doc, {}, { scene }).details;
  assert.deepEqual(check(clean).issues, []);
  const leaders = clean.nodes.filter((n) => n.role === 'leader');
  assert.ok(leaders.length >= 2, 'the thin slices are labelled outside');
  const [first, second] = leaders;
  const ends = (n) => [...n.d.matchAll(/[ML](-?[\d.]+),(-?[\d.]+)/g)].map((m) => [Number(m[1]), Number(m[2])]);
  const path = (points) => points.map(([x, y], i) => `${i ? 'L' : 'M'}${x},${y}`).join('');
  const slice = clean.nodes.find((n) => n.id === 'seg:0:0');
  const centre = [slice.box.x + slice.box.w / 2, slice.box.y + slice.box.h / 2];
  const other = clean.nodes.find((n) => n.role === 'dataLabel' && n.id !== first.id.replace(/^leader:/, ''));
  const spoil = [
    ['two leaders swap their rows', (scene) => {
      const [a, b] = ['first', 'second'].map((k) => scene.nodes.find((n) => n.id === (k === 'first' ? first.id : second.id)));
      const [pa, pb] = [ends(first), ends(second)];
      a.d = path([pa[0], ...pb.slice(1)]);
      b.d = path([pb[0], ...pa.slice(1)]);
    }, [first.id, second.id]],
    ['a leader cut through the pie', (scene) => {
      const a = scene.nodes.find((n) => n.id === first.id);
      const pa = ends(first);
      a.d = path([pa[0], centre, ...pa.slice(1)]);
    }, [first.id]],
    ['a leader run through another label', (scene) => {
      const a = scene.nodes.find((n) => n.id === first.id);
      const pa = ends(first);
      a.d = path([pa[0], [other.box.x - 5, other.box.y + other.box.h / 2], [other.box.x + other.box.w + 5, other.box.y + other.box.h / 2]]);
    }, [first.id, other.id]],
  ];
  for (const [name, change, ids] of spoil) {
    const scene = copy(clean);
    change(scene);
    const found = check(scene).issues.filter((i) => i.kind === 'crossing');
    assert.equal(found.length, 1, `${name}: ${JSON.stringify(check(scene).issues)}`);
    for (const id of ids) assert.ok(found[0].ids.includes(id), `${name}: ${JSON.stringify(found[0])}`);
  }
});

// Every slice can be told: a slice whose label finds no place is named in
// a legend of its own, in slice order, with the values its label would show.
test('slices whose labels find no place are named, with their values, in a legend unless the caller turned it off', () => {
  const countries = ['Germany', 'France', 'United Kingdom', 'Italy', 'Spain', 'Netherlands', 'Belgium', 'Sweden', 'Poland', 'Austria',
    'Switzerland', 'Denmark', 'Norway', 'Finland', 'Ireland', 'Portugal', 'Czech Republic', 'Greece', 'Hungary', 'Romania'];
  const values = [600, 400, ...Array.from({ length: 18 }, (_, i) => 10 + i)];
  const twenty = (f) => chartDoc(e, 'donut', countries, [values], (d) => {
    d.dataLabels.parts = ['absolute', 'percentage'];
    f?.(d);
  });
  const legendTexts = (scene) => scene.nodes.filter((n) => n.role === 'legendLabel').map((n) => n.lines.map((l) => l.text).join(' '));
  const drawnLabels = (scene) => new Set(scene.nodes.filter((n) => n.role === 'dataLabel').map((n) => n.data.category));

  const scene = e.renderChart(twenty(), e.measurer).scene;
  const labelled = drawnLabels(scene);
  const unnamed = countries.map((_, c) => c).filter((c) => !labelled.has(c));
  assert.ok(unnamed.length > 0, 'some slices are too thin for a label beside the pie');
  // The legend names exactly those, in slice order, with value and share.
  const entries = legendTexts(scene);
  assert.deepEqual(entries.map((t) => t.split(':')[0]), unnamed.map((c) => countries[c]), entries.join(' | '));
  unnamed.forEach((c, k) => {
    // The text its label would show: name, value and share.
    const label = scene.labels.find((l) => l.id === `label:${c}:0`);
    assert.equal(entries[k], label.text.replace('\n', ': '));
    assert.match(entries[k], new RegExp(`^${countries[c]}: ${values[c]} · \\d+(\\.\\d+)?%$`));
    // Its swatch wears the slice's colour.
    const swatch = scene.nodes.find((n) => n.id === `legend:swatch:c${c}`);
    assert.equal(swatch?.fill, scene.nodes.find((n) => n.id === `seg:${c}:0`).fill, `${countries[c]}'s swatch`);
  });
  // What the scene says of each label not drawn.
  for (const c of unnamed) assert.match(scene.labels.find((l) => l.id === `label:${c}:0`).reason, /named in the legend/);

  // The caller's legend: off draws none, its labels still hidden; on keys every slice.
  const off = ops.runChartOp('set_chart_furniture', twenty(), { legend: false }).doc;
  assert.equal(off.legend.visible, false, 'a pie\'s legend turned off is stored as said');
  assert.deepEqual(legendTexts(e.renderChart(off, e.measurer).scene), []);
  const on = legendTexts(e.renderChart(twenty((d) => (d.legend.visible = true)), e.measurer).scene);
  assert.deepEqual(on, countries);
  // A pie whose labels all fit has no legend, as before.
  assert.deepEqual(legendTexts(e.renderChart(chartDoc(e, 'pie', units.slice(0, 5), [[40, 30, 15, 10, 5]]), e.measurer).scene), []);

  // Within the legend's room, two fifths of the chart at most: thousands of
  // slices too thin to label are counted past it, and the notes say so.
  const many = chartDoc(e, 'pie', Array.from({ length: 2000 }, (_, c) => `Day ${c + 1}`), [Array.from({ length: 2000 }, (_, c) => 10 + ((c * 37) % 50))]);
  const crowd = e.renderChart(many, e.measurer).scene;
  const texts = legendTexts(crowd);
  assert.ok(texts.length > 1 && texts.length < 200, `${texts.length} entries`);
  assert.match(texts[texts.length - 1], /^\+\d+ more$/);
  const legendBoxes = crowd.nodes.filter((n) => n.role === 'legendLabel').map((n) => n.box);
  const height = Math.max(...legendBoxes.map((b) => b.y + b.h)) - Math.min(...legendBoxes.map((b) => b.y));
  assert.ok(height <= crowd.height * 0.4, `the legend takes ${height} of ${crowd.height} px`);
  assert.ok(crowd.notes.some((n) => /^\d+ of the 2000 slices are named neither by a label nor in the legend/.test(n)), crowd.notes.join('; '));
});

// A pie names every slice: by its label, by an entry of the legend that
// names the slices whose labels find no place, or, where the legend has no
// room for them all, the notes and check_chart name the canvas that holds
// them, and that canvas does. Checked on the drawn texts, not the records.
test('a pie or donut of 60 or 120 slices names each slice by a label or the legend, or names the canvas that does', () => {
  const unnamedOf = (scene) => {
    const labelled = new Set(scene.nodes.filter((n) => n.role === 'dataLabel').map((n) => n.data.category));
    const legend = new Set(scene.nodes.filter((n) => n.role === 'legendLabel' && /^legend:c\d+$/.test(n.id)).map((n) => Number(n.id.slice(8))));
    return scene.nodes.filter((n) => n.role === 'slice').map((n) => n.data.category).filter((c) => !labelled.has(c) && !legend.has(c));
  };
  const cases = [];
  for (const type of ['pie', 'donut']) for (const n of [60, 120]) {
    // Labels as they are by default, and the value with its share.
    for (const parts of [null, ['absolute', 'percentage']]) cases.push([type, n, parts]);
  }
  let told = 0;
  for (const [type, n, parts] of cases) {
    const name = `${type} of ${n} slices${parts ? `, ${parts.join(' and ')}` : ''}`;
    const doc = chartDoc(e, type, Array.from({ length: n }, (_, c) => `Business unit ${c + 1}`), [Array.from({ length: n }, (_, c) => (c < 6 ? 300 - c * 40 : 2 + (c % 5)))], (d) => {
      d.dataLabels.visible = true;
      if (parts) d.dataLabels.parts = parts;
    });
    const scene = e.renderChart(doc, e.measurer).scene;
    const slices = scene.nodes.filter((n) => n.role === 'slice');
    assert.equal(slices.length, n, name);
    const unnamed = unnamedOf(scene);
    if (!unnamed.length) {
      assert.ok(!scene.notes.some((t) => /slices are named neither/.test(t)), `${name}: ${scene.notes.join('; ')}`);
      continue;
    }
    told++;
    // The notes, and check_chart with them, say how many and name a canvas.
    const note = scene.notes.find((t) => t.startsWith(`${unnamed.length} of the ${n} slices are named neither by a label nor in the legend`));
    assert.ok(note, `${name}: ${unnamed.length} slices unnamed; notes: ${scene.notes.join('; ')}`);
    const size = note.match(/a (\d+) x (\d+) canvas names every slice/);
    assert.ok(size, `${name}: ${note}`);
    const report = ops.runChartOp('check_chart', doc, {}, { scene }).details;
    assert.ok(report.issues.some((i) => i.kind === 'note' && i.message.includes(`a ${size[1]} x ${size[2]} canvas`)), `${name}: ${JSON.stringify(report.issues)}`);
    // The canvas named holds every name.
    const bigger = copy(doc);
    bigger.canvas = { width: Number(size[1]), height: Number(size[2]) };
    const there = e.renderChart(bigger, e.measurer).scene;
    assert.deepEqual(unnamedOf(there), [], `${name} at ${size[1]} x ${size[2]}`);
  }
  assert.ok(told > 0, 'some of these pies have more slices than a 1280 x 720 canvas can name');
});

// A label too wide for the middle of its slice's ring sits inside it
// further out or in where it fits, as labels of slices of its size do,
// rather than on a leader beside slices no larger than its own.
test('a label that does not fit midway across its slice\'s ring is placed inside it where it does', () => {
  const channels = ['Web shop', 'App', 'Phone', 'Stores', 'Partners', 'Marketplace', 'Catalogue', 'Field sales', 'Trade fairs', 'Resellers', 'Kiosks', 'Social', 'Email'];
  const values = [98, 94, 90, 87, 84, 80, 77, 74, 71, 68, 66, 63, 60];
  const scene = e.renderChart(chartDoc(e, 'donut', channels, [values], (d) => {
    d.dataLabels.parts = ['absolute'];
    d.texts = { title: 'No channel brings more than a tenth of orders', subtitle: 'Orders by channel, thousands, 2024', footnote: 'Source: order system' };
  }), e.measurer).scene;
  const trade = scene.nodes.find((n) => n.id === 'label:8:0');
  assert.ok(trade, 'Trade fairs is labelled');
  assert.ok(!scene.nodes.some((n) => n.id === 'leader:label:8:0'), 'on no leader');
  const { x, y, w, h } = trade.box;
  for (const p of [{ x, y }, { x: x + w, y }, { x, y: y + h }, { x: x + w, y: y + h }]) assert.equal(sliceAt(scene, values, 0.55, p), 'seg:8:0', `corner ${JSON.stringify(p)}`);
  // Its slice's middle across the ring does not hold it: it is not there.
  const slice = scene.nodes.find((n) => n.id === 'seg:8:0');
  const r = slice.box.w / 2;
  const mid = ((values.slice(0, 8).reduce((a, b) => a + b, 0) + values[8] / 2) / values.reduce((a, b) => a + b, 0)) * 2 * Math.PI;
  const centre = { x: slice.box.x + r + Math.sin(mid) * r * 0.775, y: slice.box.y + r - Math.cos(mid) * r * 0.775 };
  assert.ok(Math.hypot(x + w / 2 - centre.x, y + h / 2 - centre.y) > 1, 'moved along the ring');
});

// One long name beside the pie would shrink it to a dot to make room for
// its column. Where a legend names the slices labels leave unnamed (the
// one a pie draws of itself, or one the caller turned on), that label goes
// there and the pie keeps at least a quarter of its size; with the legend
// turned off the label is its slice's only name, and the pie makes room.
test('a label too wide for a column beside the pie is named in the legend rather than shrinking the pie', () => {
  const long = 'Central and eastern overseas territories with partner companies and joint ventures';
  const pie = (name, f) => chartDoc(e, 'pie', ['North', 'South', 'East', 'West', name], [[40, 30, 20, 8, 2]], (d) => {
    d.canvas = { width: 960, height: 540 };
    d.dataLabels.parts = ['absolute', 'percentage'];
    f?.(d);
  });
  const radius = (scene) => scene.nodes.find((n) => n.role === 'slice').box.w / 2;
  const full = radius(e.renderChart(pie('Other'), e.measurer).scene);
  for (const [legend, shown] of [[undefined, 'legend'], [true, 'legend'], [false, 'label']]) {
    const doc = pie(long, (d) => legend !== undefined && (d.legend.visible = legend));
    const scene = e.renderChart(doc, e.measurer).scene;
    const label = scene.nodes.some((n) => n.id === 'label:4:0');
    const entry = scene.nodes.find((n) => n.id === 'legend:c4');
    if (shown === 'legend') {
      assert.ok(radius(scene) >= full / 4, `legend ${legend}: radius ${radius(scene)} of ${full}`);
      assert.ok(!label && entry, `legend ${legend}: named in the legend`);
      const issues = ops.runChartOp('check_chart', doc, {}, { scene }).details.issues;
      assert.ok(!issues.some((i) => i.kind === 'hiddenLabel'), `legend ${legend}: ${JSON.stringify(issues)}`);
    } else {
      // Its only name: not set aside for a legend there is none of.
      assert.ok(!entry && !scene.labels.some((l) => /too wide for a column/.test(l.reason)), JSON.stringify(scene.labels.filter((l) => !l.placed)));
    }
  }
});
