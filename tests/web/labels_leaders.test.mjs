// A label meant to be drawn is not lost for want of its first place: it is
// tried in its other places and on a leader, at its own size, before it is
// hidden. Points the caller named through dataLabelTexts rank after totals
// and annotations, before every other data label, and are lost to marks
// never: two of them may only lose to each other, and check_chart says to
// which.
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

const check = (doc, scene) => ops.runChartOp('check_chart', doc, {}, { scene }).details;
const escaped = (line) => line.replace(/&/g, '&amp;').replace(/</g, '&lt;');
// The lines of text the SVG draws, and whether a leader is drawn for a label.
const svgHas = (svg, line) => svg.includes(`>${escaped(line)}<`);
const leaderIn = (svg, id) => svg.includes(`id="leader:${id}"`);

// A cloud of `n` stores, revenue against floor space; the points named are
// set through set_chart_furniture as a client sets them, by category.
function stores(n, named, f) {
  let seed = 7;
  const rnd = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
  const xs = [];
  const ys = [];
  for (let i = 0; i < n; i++) {
    const x = 20 + 160 * rnd();
    xs.push(Math.round(x * 10) / 10);
    ys.push(Math.round((0.8 * x + 30 * (rnd() + rnd() + rnd() - 1.5)) * 10) / 10);
  }
  const categories = xs.map((_, i) => `Store ${String(i + 1).padStart(3, '0')}`);
  const d = chartDoc(e, 'scatter', categories, [xs, ys], f);
  return ops.runChartOp('set_chart_furniture', d, { dataLabels: true, dataLabelTexts: named.map(([category, text]) => ({ category, text })) }).doc;
}

test('the points a caller named are drawn, on a leader where marks take their places, and outrank the other names', () => {
  // Six named points of 300, the pair the slide is about in the thick of
  // the cloud: three or more of their texts were hidden behind points.
  const named = [['Store 111', 'Rotterdam (flagship)'], ['Store 112', 'Utrecht (same size)'], ['Store 006', 'Oldest'], ['Store 041', 'Newest'], ['Store 201', 'Best margin'], ['Store 251', 'Closing 2025']];
  const d = stores(300, named, (x) => {
    x.data.series[0].values[110] = 100;
    x.data.series[1].values[110] = 112;
    x.data.series[0].values[111] = 101;
    x.data.series[1].values[111] = 62;
  });
  const { scene, svg } = e.renderChart(d, e.measurer);
  const ids = named.map(([category]) => `label:${d.data.categories.indexOf(category)}`);
  for (const [k, id] of ids.entries()) {
    const record = scene.labels.find((l) => l.id === id);
    assert.ok(record.placed, `${id} ${JSON.stringify(record.text)}: ${record.reason}`);
    assert.equal(record.fontSize, scene.nodes.find((n) => n.id === id).font.size);
    for (const line of record.text.split('\n')) assert.ok(svgHas(svg, line), `"${line}" is drawn`);
    assert.ok(record.text.startsWith(named[k][1]));
  }
  // Some stand off their points, each tied to its point by a leader.
  const onLeaders = ids.filter((id) => leaderIn(svg, id));
  assert.ok(onLeaders.length >= 2, `${onLeaders.length} named labels on leaders`);
  for (const id of onLeaders) assert.match(scene.labels.find((l) => l.id === id).reason, /^placed on a leader/);
  // The other points keep their names where there is room: the density
  // rules still ask for every one of them.
  assert.equal(scene.labels.length, 300);
  assert.ok(scene.labels.filter((l) => l.placed && !ids.includes(l.id)).length >= 5);
  // Nothing a reader would see as wrong: no text over another, no leader
  // through a label or across another, no label read against another point.
  const report = check(d, scene);
  const bad = report.issues.filter((i) => ['collision', 'crossing', 'clipped'].includes(i.kind));
  assert.deepEqual(bad, []);
  assert.ok(!report.issues.some((i) => i.kind === 'hiddenLabel' && ids.some((id) => i.ids.includes(id))));
});

test('named points lose only to each other, and check_chart names the label that took the place', () => {
  // Twelve named points on one spot of a small canvas, among unnamed ones:
  // not all twelve names fit within reach of it.
  const named = Array.from({ length: 12 }, (_, k) => [`Store ${String(k + 1).padStart(3, '0')}`, `Singled-out store number ${k + 1}`]);
  const d = stores(60, named, (x) => {
    x.canvas = { width: 640, height: 360 };
    for (let k = 0; k < 12; k++) {
      x.data.series[0].values[k] = 100;
      x.data.series[1].values[k] = 80;
    }
  });
  const { scene } = e.renderChart(d, e.measurer);
  const namedIds = new Set(named.map((_, k) => `label:${k}`));
  const records = scene.labels.filter((l) => namedIds.has(l.id));
  const hidden = records.filter((l) => !l.placed);
  assert.ok(hidden.length > 0 && hidden.length < 12, `${hidden.length} of 12 hidden`);
  for (const l of hidden) {
    const winner = /its place is taken by (label:\S+)$/.exec(l.reason)?.[1];
    assert.ok(winner, `${l.id}: ${l.reason}`);
    assert.ok(namedIds.has(winner) && scene.labels.find((x) => x.id === winner).placed, `${l.id} lost to ${winner}, a named label drawn`);
  }
  const issue = check(d, scene).issues.find((i) => i.kind === 'hiddenLabel');
  assert.match(issue.message, /^label:\d+ "Singled-out store number \d+\\n80\.0" is hidden: its place is taken by label:\d+$/);
});

test('a label whose only place is taken goes on a leader at its own size before it is hidden', () => {
  // [case, document, the label that lost its only place]
  const cases = [
    // A budget's last marker on the June stack's end, its value beside it
    // where the total and its places aside stand. (A target line no longer
    // takes a total's place: the total stands over it.)
    ['a total whose places a line\'s marker and value take', chartDoc(e, 'combo', ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun'], [[180, 190, 200, 210, 220, 230], [120, 130, 140, 150, 160, 170], [90, 95, 100, 102, 110, 120], [390, 415, 440, 462, 490, 520]], (d) => {
      d.setup.combo = { seriesTypes: [{ index: 3, type: 'line' }], barLayout: 'stacked', rightAxisSeries: [] };
      d.dataLabels.visible = true;
      d.totals.visible = true;
      d.layout.orientation = 'horizontal';
    }), 'total:5'],
  ];
  for (const [name, d, id] of cases) {
    const { scene, svg } = e.renderChart(d, e.measurer);
    const record = scene.labels.find((l) => l.id === id);
    assert.ok(record.placed, `${name}: ${record.reason}`);
    // A line's value over bars now gives way to the total, which then
    // keeps a place by its stack's end: a leader, where taken, is drawn.
    if (/^placed on a leader/.test(record.reason)) assert.ok(leaderIn(svg, id) && svgHas(svg, record.text), `${name}: drawn with its leader`);
    // Its size stays: the totals' own size, not a smaller one.
    assert.equal(scene.nodes.find((n) => n.id === id).font.size, e.renderChart(chartDoc(e, 'stackedBar', ['A'], [[1]], (x) => (x.totals.visible = true)), e.measurer).scene.nodes.find((n) => n.id === 'total:0').font.size, name);
    const bad = check(d, scene).issues.filter((i) => ['collision', 'crossing', 'clipped'].includes(i.kind));
    assert.deepEqual(bad, [], name);
  }
});

test('a crowded scatter that labels only its key points still draws every point the caller named', () => {
  // Past 2,000 points each series labels its last, highest and lowest only;
  // a name the caller set is no density choice and is drawn as well.
  const named = [['Store 500', 'Flagship'], ['Store 1500', 'Outlet']];
  const withNames = stores(2500, named, () => {});
  const { scene, svg } = e.renderChart(withNames, e.measurer);
  for (const [category, text] of named) {
    const record = scene.labels.find((l) => l.id === `label:${withNames.data.categories.indexOf(category)}`);
    assert.ok(record?.placed, `${text}: ${record?.reason ?? 'never asked for'}`);
    assert.ok(svgHas(svg, text), `"${text}" is drawn`);
  }
});
