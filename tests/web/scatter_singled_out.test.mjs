// Points a caller singled out, by a colour or a name of their own, are what
// a scatter's slide is about: they are drawn above the cloud, and each name
// stands on the background, led off the points by its leader where the
// cloud leaves no room beside its point. A name that must still stand over
// points is reported by check_chart.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { loadEngine } from '../../web/tools/node-engine.mjs';
import { loadPageModule } from '../../web/tools/node-module.mjs';
import { galleryExtras } from '../../web/tools/gallery-docs.mjs';
import { namedScatter } from '../../web/tools/named_scatter.mjs';

let e;
let ops;
before(async () => {
  e = await loadEngine();
  ops = await loadPageModule('web/src/chart/ops/registry.ts');
});

const check = (doc, scene) => ops.runChartOp('check_chart', doc, {}, { scene }).details;
// Whether a point's disc and a box share more than an edge.
const under = (point, b) => {
  const dx = Math.max(b.x - point.cx, 0, point.cx - (b.x + b.w));
  const dy = Math.max(b.y - point.cy, 0, point.cy - (b.y + b.h));
  return Math.hypot(dx, dy) < point.r - 0.5;
};

test('in a cloud of 3,000 points the twelve singled out are drawn above it, each name on the background', () => {
  // Two groups of six, coloured and named, in the thick of the cloud: five
  // names stood on points and every coloured point lay under others.
  const { doc } = galleryExtras(e).find((x) => x.name === 'scatter-singled-out');
  const { scene, svg } = e.renderChart(doc, e.measurer);
  const points = scene.nodes.filter((n) => n.role === 'point');
  assert.equal(points.length, 3000);
  const singled = new Set(doc.dataLabels.texts.map((t) => t.categoryIndex));
  const colours = doc.data.series[1].categoryColors;
  assert.deepEqual([...singled].sort((a, b) => a - b), Object.keys(colours).map(Number).sort((a, b) => a - b));
  // Drawn last: in the scene, and in the SVG, where the cloud is written as
  // paths of many points each.
  const firstSingled = points.findIndex((p) => singled.has(p.data.category));
  assert.equal(firstSingled, points.length - singled.size, 'every singled-out point comes after every other');
  for (const p of points.slice(firstSingled)) {
    assert.equal(p.fill, colours[p.data.category].toUpperCase(), `${p.id} wears the caller's colour`);
    assert.ok(svg.indexOf(`id="${p.id}"`) > svg.lastIndexOf('id="marks:'), `${p.id} is written after the cloud's paths`);
  }
  // Each name is drawn, its box over no point, its own included.
  const others = points.slice(0, firstSingled);
  for (const c of singled) {
    const label = scene.nodes.find((n) => n.id === `label:${c}`);
    assert.ok(label, `label:${c} is drawn`);
    const covered = points.filter((p) => under(p, label.box));
    assert.deepEqual(covered.map((p) => p.id), [], `label:${c} ${JSON.stringify(label.text)} stands over points`);
  }
  // Not one of the others is drawn over a singled-out point.
  for (const p of points.slice(firstSingled)) assert.ok(!others.some((o) => scene.nodes.indexOf(o) > scene.nodes.indexOf(p) && Math.hypot(o.cx - p.cx, o.cy - p.cy) < o.r + p.r), p.id);
  const report = check(doc, scene);
  assert.deepEqual(report.issues.filter((i) => ['collision', 'crossing', 'clipped'].includes(i.kind)), []);
});

test('a name that finds no free place in reach stands over points on its leader, and check_chart says so', () => {
  // A plot filled with large points: no place within reach of the named
  // one is clear of them.
  let seed = 3;
  const rnd = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
  const xs = Array.from({ length: 2500 }, () => Math.round(1000 * rnd()) / 10);
  const ys = Array.from({ length: 2500 }, () => Math.round(1000 * rnd()) / 10);
  [xs[0], ys[0]] = [50, 50];
  const d = e.defaultChartDocument();
  d.chartType = 'scatter';
  d.texts.title = 'A cloud with no room';
  d.data = { categories: xs.map((_, i) => `P${i}`), series: [{ name: 'X', values: xs }, { name: 'Y', values: ys, scatter: { shape: 'circle', diameter: 24 } }] };
  const doc = ops.runChartOp('set_chart_furniture', d, { dataLabels: true, dataLabelTexts: [{ category: 'P0', text: 'The one that matters' }] }).doc;
  const { scene } = e.renderChart(doc, e.measurer);
  const record = scene.labels.find((l) => l.id === 'label:0');
  assert.match(record.reason, /^placed on a leader \(.* over marks\)$/);
  const issue = check(doc, scene).issues.find((i) => i.kind === 'collision');
  assert.ok(issue?.ids.includes('label:0'), JSON.stringify(issue));
  assert.match(issue.message, /^label:0 "The one that matters\\n50" stands over point:\d+ at the end of its leader$/);
});

test('a name looking for the background beside a cloud costs a bounded work, however dense the cloud', () => {
  // The work each name adds to the cloud's layout, counted (layoutWork),
  // never timed. Its leader tries places on rings out to four times the
  // usual reach, most of them over the cloud: each such place is refused
  // at one look, not by reading the crowd under it, which made a name
  // cost as much as some forty of the cloud's own labels.
  const work = (doc) => {
    e.layoutWork.visits = 0;
    e.buildScene(doc, e.measurer);
    return e.layoutWork.visits;
  };
  const cases = [
    ['3,000 points, 12 singled out', galleryExtras(e).find((x) => x.name === 'scatter-singled-out').doc],
    ['2,000 points, 20 named', namedScatter(e, 2000, 20)],
  ];
  for (const [name, doc] of cases) {
    const bare = structuredClone(doc);
    bare.dataLabels.texts = [];
    const perName = (work(doc) - work(bare)) / doc.dataLabels.texts.length;
    // Measured 1,058 and 835 per name before, 330 and 239 since.
    assert.ok(perName <= 500, `${name}: ${perName.toFixed(0)} looked at per name`);
  }
});

// A point in the plot's corner nearest both axes' numbers had its name
// hidden, said not to fit inside its mark: every place beside it reached
// under the numbers. A place off its corner, up and to the right, holds
// it. Scatter and bubble, the point alone in that corner and with others
// about; every name drawn clear of the axes' numbers, and a name hidden
// for them says so.
test('a point in the corner by the axes\' numbers keeps its name, off its corner', () => {
  const names = ['Acme Corporation', 'Globex', 'Initech', 'Umbrella', 'Hooli', 'Stark Industries', 'Wayne Enterprises', 'Wonka', 'Tyrell', 'Cyberdyne'];
  for (const type of ['scatter', 'bubble']) {
    for (const n of [2, 5, 10]) {
      const doc = e.defaultChartDocument();
      doc.chartType = type;
      doc.texts.title = 'Margin vs growth';
      const cats = names.slice(0, n);
      // The first point has the least x and the least y.
      const series = [{ name: 'Growth', values: cats.map((_, i) => 2 + ((i * 7) % 11)) }, { name: 'Margin', values: cats.map((_, i) => 5 + ((i * 13) % 17)) }];
      if (type === 'bubble') series.push({ name: 'Revenue', values: cats.map((_, i) => 100 + i * 40) });
      doc.data = { categories: cats, series };
      doc.dataLabels.visible = true;
      const { scene } = e.renderChart(doc, e.measurer);
      const where = `${type} of ${n}`;
      const first = scene.labels.find((l) => l.id === 'label:0');
      assert.ok(first?.placed, `${where}: ${JSON.stringify(first)}`);
      const { plot } = scene;
      for (const label of scene.nodes.filter((x) => x.role === 'dataLabel')) {
        assert.ok(label.box.x >= plot.x - 0.5 && label.box.y + label.box.h <= plot.y + plot.h + 0.5, `${where}: ${label.id} stands among the axes' numbers`);
      }
      for (const l of scene.labels.filter((x) => !x.placed)) assert.doesNotMatch(l.reason, /inside its mark/, `${where}: ${l.id}`);
      assert.deepEqual(check(doc, scene).issues.filter((i) => i.kind === 'hiddenLabel'), [], where);
    }
  }
});
