// Many slices, each told apart: up to 60 slices (and series) wear colours
// of their own, the palette's first ones unchanged, so each legend swatch
// is the colour of exactly one slice, its own; a default never wears a
// colour the caller set on another slice. Slices a legend names with their
// values are not hidden labels to check_chart; those the legend had no
// room for are.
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

const HOUSE = ['#12436D', '#28A197', '#801650', '#F46A25', '#3D3D3D', '#A285D1'];
const COUNTRIES = ['Germany', 'France', 'Italy', 'Spain', 'Poland', 'Romania', 'Netherlands', 'Belgium', 'Czechia', 'Greece', 'Portugal', 'Sweden', 'Hungary', 'Austria', 'Bulgaria', 'Denmark', 'Finland', 'Slovakia', 'Ireland', 'Croatia', 'Lithuania', 'Slovenia', 'Latvia', 'Estonia', 'Cyprus', 'Luxembourg', 'Malta', 'Norway', 'Switzerland', 'Iceland'];
const names = (n) => Array.from({ length: n }, (_, c) => (c < COUNTRIES.length ? COUNTRIES[c] : `Region ${c + 1}`));

// A pie of n slices falling in size, one drawn out, its labels on: the
// thin ones find no place beside the pie and are named in a legend.
function pie(n, f) {
  return chartDoc(e, 'pie', names(n), [Array.from({ length: n }, (_, c) => Math.round(1000 / (c + 1.5)) + 3)], (d) => {
    d.dataLabels.visible = true;
    d.setup.pie.explode = ['Poland'];
    f?.(d);
  });
}

// WCAG 2.x, worked out here rather than borrowed from the engine.
function luminance(hex) {
  const [r, g, b] = [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16) / 255).map((c) => (c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4));
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}
const contrast = (a, b) => (Math.max(luminance(a), luminance(b)) + 0.05) / (Math.min(luminance(a), luminance(b)) + 0.05);

const sliceFills = (scene) => new Map(scene.nodes.filter((n) => n.role === 'slice').map((n) => [n.data.category, n.fill]));
const swatches = (scene) => scene.nodes.filter((n) => n.role === 'legendSwatch');

test('up to 60 slices wear colours of their own, and each legend swatch is the colour of exactly one slice, its own', () => {
  const cases = [
    ['30 slices, the thin ones named in a legend', pie(30), null],
    ['60 slices, the thin ones named in a legend', pie(60), null],
    ['60 slices on a dark export', pie(60), '#0F172A'],
    ['60 slices, a legend of every slice asked for', pie(60, (d) => (d.legend.visible = true)), null],
    ['60 slices of a donut, all labels off, every slice in the legend', pie(60, (d) => {
      d.chartType = 'donut';
      d.dataLabels.visible = false;
      d.legend.visible = true;
    }), null],
  ];
  for (const [name, d, background] of cases) {
    const scene = e.renderChart(d, e.measurer, { background }).scene;
    const fills = sliceFills(scene);
    const n = d.data.categories.length;
    assert.equal(fills.size, n, name);
    const all = [...fills.values()];
    assert.equal(new Set(all).size, n, `${name}: ${n} slices, ${new Set(all).size} colours`);
    // The palette's first colours as they were, so a small pie looks the same.
    if (!background) assert.deepEqual(all.slice(0, 6), HOUSE, name);
    // Each default reaches 3:1 against the background and the slices beside
    // it; on white only within the first 18, past which colours keep their
    // distance from every other instead.
    const neighbours = background ? n : 18;
    for (let c = 6; c < n; c++) {
      assert.ok(contrast(all[c], scene.background) >= 3, `${name}: slice ${c} ${all[c]} on ${scene.background}`);
      if (c + 1 < neighbours) assert.ok(contrast(all[c], all[c + 1]) >= 3, `${name}: slice ${c} ${all[c]} beside ${all[c + 1]}`);
    }
    const keyed = swatches(scene);
    assert.ok(keyed.length > 0, `${name}: a legend is drawn`);
    for (const swatch of keyed) {
      const c = Number(swatch.id.replace('legend:swatch:c', ''));
      assert.equal(swatch.fill, fills.get(c), `${name}: ${d.data.categories[c]}'s swatch wears its slice's colour`);
      assert.equal(all.filter((f) => f === swatch.fill).length, 1, `${name}: ${d.data.categories[c]}'s swatch ${swatch.fill} names one slice`);
    }
  }
});

test('sixty series wear colours of their own, each legend swatch its own series\'', () => {
  const d = chartDoc(e, 'stackedBar', ['A', 'B'], Array.from({ length: 60 }, (_, s) => [10 + (s % 7), 12 + (s % 5)]), (doc) => (doc.canvas.height = 2000));
  const scene = e.renderChart(d, e.measurer).scene;
  const fills = Array.from({ length: 60 }, (_, s) => scene.nodes.find((n) => n.id === `seg:0:${s}`).fill);
  assert.equal(new Set(fills).size, 60, fills.join(' '));
  assert.deepEqual(fills.slice(0, 6), HOUSE);
  for (const swatch of swatches(scene)) assert.equal(swatch.fill, fills[Number(swatch.id.split(':')[2])], swatch.id);
});

test('a default colour yields to a colour the caller set on another slice; the caller\'s own colours are kept, even twice', () => {
  // The caller paints two slices the palette's first colour: slice 0,
  // which would wear it by default, takes one of its own instead.
  const d = pie(12, (doc) => (doc.data.series[0].categoryColors = { 7: '#12436D', 9: '#12436D', 3: '#ff0000' }));
  const scene = e.renderChart(d, e.measurer).scene;
  const fills = sliceFills(scene);
  assert.equal(fills.get(7), '#12436D');
  assert.equal(fills.get(9), '#12436D');
  assert.equal(fills.get(3), '#FF0000');
  const defaults = [...fills].filter(([c]) => ![3, 7, 9].includes(c)).map(([, f]) => f);
  assert.equal(new Set(defaults).size, defaults.length, defaults.join(' '));
  for (const f of defaults) assert.ok(!['#12436D', '#FF0000'].includes(f), `${f} is a colour the caller set`);
  // The rest of the palette stays where it was.
  assert.deepEqual([1, 2, 4, 5].map((c) => fills.get(c)), [1, 2, 4, 5].map((c) => HOUSE[c]));
  assert.ok(contrast(fills.get(0), fills.get(1)) >= 3, `slice 0 ${fills.get(0)} beside ${fills.get(1)}`);
  // A mid colour of the palette taken: the slice that loses it still reads
  // apart from the deep ones either side.
  const mid = e.renderChart(pie(12, (doc) => (doc.data.series[0].categoryColors = { 7: '#28A197' })), e.measurer).scene;
  const [a, b, c] = [0, 1, 2].map((k) => sliceFills(mid).get(k));
  assert.notEqual(b, '#28A197');
  assert.ok(contrast(b, a) >= 3 && contrast(b, c) >= 3 && contrast(b, '#FFFFFF') >= 3, `slice 1 ${b} between ${a} and ${c}`);
  // A series coloured by the caller: the series whose default it was moves.
  const bars = chartDoc(e, 'clusteredBar', ['A', 'B'], [[1, 2], [3, 4], [5, 6]], (doc) => (doc.data.series[2].color = '#28A197'));
  const bar = e.renderChart(bars, e.measurer).scene;
  const seriesFills = [0, 1, 2].map((s) => bar.nodes.find((n) => n.id === `seg:0:${s}`).fill);
  assert.equal(seriesFills[2], '#28A197');
  assert.equal(seriesFills[0], '#12436D');
  assert.equal(new Set(seriesFills).size, 3, seriesFills.join(' '));
});

test('check_chart does not count slices named in the legend as hidden; those past the legend\'s room it does', () => {
  for (const n of [30, 60]) {
    const d = pie(n);
    const scene = e.renderChart(d, e.measurer).scene;
    const named = scene.labels.filter((l) => !l.placed);
    assert.ok(named.length > 0, `${n} slices: some are named in the legend`);
    for (const l of named) assert.ok(scene.nodes.some((t) => t.id === `legend:c${l.id.split(':')[1]}`), `${l.id} has its legend entry`);
    const report = ops.runChartOp('check_chart', d, {}, { scene }).details;
    assert.deepEqual(report.issues, [], `${n} slices`);
    assert.equal(report.ok, true, `${n} slices`);
  }
  // Hundreds of thin slices: the legend counts those past its room, and
  // their labels, shown nowhere, are still reported.
  const crowd = chartDoc(e, 'pie', Array.from({ length: 400 }, (_, c) => `Day ${c + 1}`), [Array.from({ length: 400 }, (_, c) => 10 + ((c * 37) % 50))], (d) => (d.dataLabels.visible = true));
  const scene = e.renderChart(crowd, e.measurer).scene;
  assert.ok(scene.nodes.some((n) => n.id === 'legend:more'), 'the legend counts the slices past its room');
  const entries = new Set(scene.nodes.filter((n) => n.role === 'legendLabel').map((n) => n.id));
  const unseen = scene.labels.filter((l) => !l.placed && !entries.has(`legend:c${l.id.split(':')[1]}`));
  assert.ok(unseen.length > 0);
  for (const l of unseen) assert.doesNotMatch(l.reason, /named in the legend/, l.id);
  const hidden = ops.runChartOp('check_chart', crowd, {}, { scene }).details.issues.find((i) => i.kind === 'hiddenLabel');
  assert.equal(hidden?.count, unseen.length);
});

// CIE76 ΔE and L*, from sRGB through XYZ (D65) to CIELAB.
function lab(hex) {
  const [r, g, b] = [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16) / 255).map((c) => (c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4));
  const f = (t) => (t > 216 / 24389 ? Math.cbrt(t) : ((24389 / 27) * t + 16) / 116);
  const [x, y, z] = [(0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.95047, 0.2126729 * r + 0.7151522 * g + 0.072175 * b, (0.0193339 * r + 0.119192 * g + 0.9503041 * b) / 1.08883].map(f);
  return [116 * y - 16, 500 * (x - y), 200 * (y - z)];
}
const deltaE = (p, q) => Math.hypot(...lab(p).map((v, k) => v - lab(q)[k]));

// The default colours of a pie of n slices (the caller's own colours given
// by slice), in slice order.
function defaultFills(n, own = {}) {
  const d = chartDoc(e, 'donut', names(n), [Array.from({ length: n }, () => 10)], (doc) => {
    doc.dataLabels.visible = false;
    doc.data.series[0].categoryColors = own;
  });
  const fills = sliceFills(e.renderChart(d, e.measurer).scene);
  return Array.from({ length: n }, (_, c) => fills.get(c));
}

// Pairs of the first 60 slices' colours, one of them past the 18th, under
// ΔE 15; only slices `counted` says are defaults.
function closePairs(fills, counted = () => true) {
  const close = [];
  for (let i = 0; i < 60; i++) {
    for (let j = Math.max(i + 1, 18); j < 60; j++) {
      if (counted(i) && counted(j) && deltaE(fills[i], fills[j]) < 15) close.push(`${i} ${fills[i]} / ${j} ${fills[j]}: ${deltaE(fills[i], fills[j]).toFixed(1)}`);
    }
  }
  return close;
}

test('default colours past the 18th stay ΔE 15 from every other of the first 60, at L* 25 or more and 3:1 on white; past 60 they stay sound', () => {
  const all = defaultFills(300);
  assert.deepEqual(all.slice(0, 6), HOUSE);
  assert.deepEqual(closePairs(all), [], 'pairs of the first 60 under ΔE 15');
  // Past 60 too, each default is one of its own, neither black nor faint.
  all.slice(18).forEach((c, k) => {
    assert.ok(lab(c)[0] >= 25, `slice ${k + 18} ${c}: L* ${lab(c)[0].toFixed(1)}`);
    assert.ok(contrast(c, '#FFFFFF') >= 3, `slice ${k + 18} ${c} on white: ${contrast(c, '#FFFFFF').toFixed(2)}:1`);
  });
  assert.equal(new Set(all).size, all.length, 'each of 300 slices wears a colour of its own');
  // A pie of fewer slices wears the same colours: a slice's default does
  // not hang on how many there are.
  assert.deepEqual(defaultFills(40), all.slice(0, 40));
});

test('a colour the caller set is never a default past the 18th, past the 60th or past the sequence\'s end; the defaults that move keep the bounds', () => {
  const plain = defaultFills(300);
  // The caller paints a few slices, among the first 18 or past them, the
  // colours other slices take by default: within the palette, past the
  // 18th, past the 60th, past 70.
  const stolen = [2, 25, 65, 75, 150];
  for (const from of [4, 20]) {
    const own = Object.fromEntries(stolen.map((c, k) => [String(k * 2 + from), plain[c]]));
    const fills = defaultFills(300, own);
    const what = `the caller's colours from slice ${from}`;
    for (const [c, colour] of Object.entries(own)) assert.equal(fills[c], colour, `${what}: slice ${c} keeps its colour`);
    const mine = new Set(Object.values(own));
    const defaults = fills.filter((_, c) => !(c in own));
    for (const f of defaults) assert.ok(!mine.has(f), `${what}: a default wears ${f}, a colour the caller set`);
    assert.equal(new Set(defaults).size, defaults.length, `${what}: no two defaults alike`);
    // A default that yields its colour, or moves for a caller's beside it,
    // takes one that keeps the bounds against the other defaults.
    assert.deepEqual(closePairs(fills, (k) => !(k in own)), [], `${what}: defaults of the first 60 under ΔE 15`);
    fills.forEach((f, c) => {
      if (c in own || f === plain[c]) return;
      assert.ok(lab(f)[0] >= 25 && contrast(f, '#FFFFFF') >= 3, `${what}: slice ${c} moved to ${f}: L* ${lab(f)[0].toFixed(1)}, ${contrast(f, '#FFFFFF').toFixed(2)}:1`);
    });
  }
});
