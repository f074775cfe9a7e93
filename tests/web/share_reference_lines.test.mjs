// On a chart that plots shares a reference line is a share: the axis stays
// 0-100 % whatever level is sent, a level inside 0..1 is drawn where its
// share stands (1 at the top), and one outside is kept, not drawn, and
// answered by manage_annotations and check_chart with the share a level in
// points most likely meant. Every family that plots shares, upright and
// turned.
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

const render = (doc) => e.renderChart(doc, e.measurer).scene;
const SHARE_TYPES = ['stackedBar100', 'stackedArea100', 'mekko'];
const REGIONS = ['North', 'South', 'East', 'West'];
const PARTS = [[30, 45, 50, 62], [70, 55, 50, 38]];

function sharesDoc(type, horizontal, f) {
  return chartDoc(e, type, REGIONS, PARTS, (d) => {
    d.dataLabels.visible = true;
    if (horizontal) d.layout.orientation = 'horizontal';
    f?.(d);
  });
}

// Adds the line as a client does and reads back the chart it leaves.
function addLine(doc, value) {
  const added = ops.runChartOp('manage_annotations', doc, { action: 'add', kind: 'horizontalLine', id: 'goal', value }, { render });
  const scene = render(added.doc);
  return { added, scene, report: ops.runChartOp('check_chart', added.doc, {}, { scene }).details };
}

// [level, drawn, its label, what the answer and check_chart say]
const LEVELS = [
  [0.5, true, '50%', null],
  [1, true, '100%', null],
  [50, false, null, 'annotation:goal at 50 lies outside the primaryRange axis range 0..1, so it is not drawn; this chart plots shares: a line at 50% is sent as 0.5'],
  [150, false, null, 'annotation:goal at 150 lies outside the primaryRange axis range 0..1, so it is not drawn; this chart plots shares: a line at 150% is sent as 1.5, which lies outside the axis too'],
];

test('a reference line on a chart that plots shares never stretches its axis: 0.5 and 1 are drawn, 50 and 150 are kept, not drawn, and named', () => {
  const failures = [];
  for (const type of SHARE_TYPES) {
    for (const horizontal of [false, true]) {
      const bare = render(sharesDoc(type, horizontal));
      const shareLabels = (scene) => scene.nodes.filter((n) => n.role === 'dataLabel').map((n) => n.text).sort();
      for (const [value, drawn, text, notDrawn] of LEVELS) {
        const label = `${type}${horizontal ? ', turned' : ''}, a line at ${value}`;
        const { added, scene, report } = addLine(sharesDoc(type, horizontal), value);
        const axis = scene.axes.find((a) => a.role === 'primaryRange');
        const line = scene.nodes.find((n) => n.id === 'annotation:goal');
        const undrawn = report.issues.filter((i) => i.kind === 'undrawnLine');
        const wrong = [];
        if (axis.min !== 0 || axis.max !== 1) wrong.push(`the axis runs ${axis.min}..${axis.max}`);
        if (added.doc.annotations.length !== 1 || added.doc.annotations[0].value !== value) wrong.push(`kept as ${JSON.stringify(added.doc.annotations)}`);
        // The shares read as they do without the line, every one of them.
        if (JSON.stringify(shareLabels(scene)) !== JSON.stringify(shareLabels(bare))) wrong.push(`share labels ${shareLabels(scene)} for ${shareLabels(bare)}`);
        if (drawn) {
          // Where its share stands on the axis: 1 at the axis' top end.
          const at = horizontal ? line?.x1 : line?.y1;
          const want = axis.pixelMin + (axis.pixelMax - axis.pixelMin) * value;
          if (!line || Math.abs(at - want) > 0.01) wrong.push(`the line stands at ${at}, its share at ${want}`);
          // Its label as printed (a turned mekko, which fills its plot,
          // has no room for it: so before these lines too).
          const printed = scene.labels.find((l) => l.id === 'annotation:goal:label');
          if (printed?.text !== text) wrong.push(`labelled ${printed?.text}`);
          if (added.details.notDrawn !== undefined || !added.details.landed) wrong.push(`answered ${JSON.stringify(added.details)}`);
          if (undrawn.length) wrong.push(JSON.stringify(undrawn));
        } else {
          if (scene.nodes.some((n) => n.id.startsWith('annotation:goal'))) wrong.push('the line is drawn');
          if (added.details.landed !== null || added.details.notDrawn !== notDrawn) wrong.push(`answered ${JSON.stringify(added.details)}`);
          if (undrawn.length !== 1 || undrawn[0].message !== notDrawn || undrawn[0].ids.join() !== 'annotation:goal') wrong.push(`check_chart: ${JSON.stringify(report.issues)}`);
        }
        if (wrong.length) failures.push(`${label}: ${wrong.join('; ')}`);
      }
    }
  }
  assert.deepEqual(failures, []);
});

test('past a pinned end, or below zero where parts stack below it, a share line is told with the axis it stands on', () => {
  // Negative parts stack below zero on a signed axis: a line there is a
  // share too, down to -100 %.
  const signed = (d) => (d.data.series[1].values = [70, -55, 50, 38]);
  const pinned = (d) => (d.axes.primaryRange.max = 0.8);
  const cases = [
    ['stackedBar100, parts below zero, a line at -0.5', signed, -0.5, null],
    ['stackedBar100, parts below zero, a line at -50', signed, -50, 'annotation:goal at -50 lies outside the primaryRange axis range -1..1, so it is not drawn; this chart plots shares: a line at -50% is sent as -0.5'],
    ['stackedBar100, no part below zero, a line at -0.2', null, -0.2, 'annotation:goal at -0.2 lies outside the primaryRange axis range 0..1, so it is not drawn'],
    ['stackedBar100 pinned to 0..0.8, a line at 90', pinned, 90, 'annotation:goal at 90 lies outside the primaryRange axis range 0..0.8, so it is not drawn; this chart plots shares: a line at 90% is sent as 0.9, which lies outside the axis too'],
    ['stackedBar100 pinned to 0..0.8, a line at 17.3', pinned, 17.3, 'annotation:goal at 17.3 lies outside the primaryRange axis range 0..0.8, so it is not drawn; this chart plots shares: a line at 17.3% is sent as 0.173'],
    ['mekko pinned to 0..0.8, a line at 0.8', pinned, 0.8, null],
  ];
  const failures = [];
  for (const [name, f, value, notDrawn] of cases) {
    const type = name.split(/[ ,]/)[0];
    for (const horizontal of [false, true]) {
      const label = `${name}${horizontal ? ', turned' : ''}`;
      const { added, scene, report } = addLine(sharesDoc(type, horizontal, f ?? undefined), value);
      const axis = scene.axes.find((a) => a.role === 'primaryRange');
      const line = scene.nodes.find((n) => n.id === 'annotation:goal');
      const undrawn = report.issues.find((i) => i.kind === 'undrawnLine');
      const wrong = [];
      if (axis.min < -1 || axis.max > 1) wrong.push(`the axis runs ${axis.min}..${axis.max}`);
      if (notDrawn === null) {
        if (!line || !(axis.min <= value && value <= axis.max)) wrong.push(`drawn: ${!!line}, the axis runs ${axis.min}..${axis.max}`);
        if (undrawn || added.details.notDrawn) wrong.push(JSON.stringify(undrawn ?? added.details));
      } else {
        if (line) wrong.push('the line is drawn');
        if (added.details.notDrawn !== notDrawn || undrawn?.message !== notDrawn) wrong.push(`answered ${added.details.notDrawn}, checked ${undrawn?.message}`);
      }
      if (wrong.length) failures.push(`${label}: ${wrong.join('; ')}`);
    }
  }
  assert.deepEqual(failures, []);
});
