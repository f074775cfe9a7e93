// Nothing is drawn outside the plot: an automatic value axis, left or
// right, reaches every reference line on it; past an end the caller pinned
// a line is not drawn and check_chart names it with that axis' range, and a
// series is cut at the plot's edge and counted against its own axis. Every
// family with a value axis, upright and turned. Also the hints a client
// follows: the free rectangle in a text box's own units, a dashed line's
// dashed legend swatch.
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

const render = (doc) => e.renderChart(doc, e.measurer);
const check = (doc, scene) => ops.runChartOp('check_chart', doc, {}, { scene }).details;
const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
const CATEGORY_TYPES = ['clusteredBar', 'stackedBar', 'stackedBar100', 'waterfall', 'line', 'stackedArea', 'stackedArea100', 'combo', 'mekko', 'barMekko'];
const SCATTER_TYPES = ['scatter', 'bubble'];

// The extent of what a mark paints, from its own geometry (a path's
// coordinates, a line's ends), cut to its clip box where it has one.
function paintedBox(n) {
  let xs = [];
  let ys = [];
  if (n.kind === 'rect') return n.box;
  if (n.kind === 'circle') return { x: n.cx, y: n.cy, w: 0, h: 0 };
  if (n.kind === 'line') [xs, ys] = [[n.x1, n.x2], [n.y1, n.y2]];
  if (n.kind === 'path') {
    const numbers = (n.d.match(/-?\d+(?:\.\d+)?(?:e-?\d+)?/g) ?? []).map(Number);
    for (let i = 0; i + 1 < numbers.length; i += 2) {
      xs.push(numbers[i]);
      ys.push(numbers[i + 1]);
    }
  }
  if (!xs.length) return null;
  let b = { x: Math.min(...xs), y: Math.min(...ys), w: Math.max(...xs) - Math.min(...xs), h: Math.max(...ys) - Math.min(...ys) };
  if (n.clip) {
    const x0 = Math.max(b.x, n.clip.x);
    const y0 = Math.max(b.y, n.clip.y);
    b = { x: x0, y: y0, w: Math.min(b.x + b.w, n.clip.x + n.clip.w) - x0, h: Math.min(b.y + b.h, n.clip.y + n.clip.h) - y0 };
  }
  return b;
}

const MARK_ROLES = new Set(['segment', 'line', 'area', 'point', 'casing']);
// Marks and reference lines (not the brackets' heads, which may stand in
// the headroom beside the plot by design) painted outside the plot.
function outside(scene) {
  const p = scene.plot;
  const out = [];
  for (const n of scene.nodes) {
    const line = n.role === 'annotation' && /^annotation:[^:]+$/.test(n.id) && n.kind === 'line';
    if (!MARK_ROLES.has(n.role) && !line) continue;
    const b = paintedBox(n);
    if (!b) continue;
    if (b.x < p.x - 1 || b.y < p.y - 1 || b.x + b.w > p.x + p.w + 1 || b.y + b.h > p.y + p.h + 1) out.push(`${n.id} ${JSON.stringify(b)}`);
  }
  return out;
}

const offAxis = (report) => report.issues.filter((i) => i.kind === 'offAxis');

// A chart of a family with three series of `values`; on a combo the last
// series is a line on the right axis.
function familyDoc(type, horizontal, values, f) {
  return chartDoc(e, type, MONTHS.slice(0, values[0].length), values, (d) => {
    if (type === 'combo') {
      d.setup.combo.seriesTypes = values.map((_, i) => ({ index: i, type: i === values.length - 1 ? 'line' : 'bar' }));
      d.setup.combo.rightAxisSeries = [values.length - 1];
    }
    if (horizontal) d.layout.orientation = 'horizontal';
    f?.(d);
  });
}

const SALES = [[80, 95, 100, 110, 90, 105], [20, 25, 30, 35, 30, 25], [3.1, 3.4, 3.7, 3.2, 2.9, 3.6]];

test('an automatic value axis, left or right, reaches every reference line on it: none is drawn off the plot', () => {
  const failures = [];
  for (const horizontal of [false, true]) {
    // [case, document, the line's id, the axis it stands on, its value]
    const cases = [
      ...[...CATEGORY_TYPES, ...SCATTER_TYPES].map((type) => {
        // Past every value of the family: above the stacks and bridges too,
        // and on a 100 % chart at the whole, which no line passes (a level
        // past it is told, not drawn: share_reference_lines.test.mjs).
        const value = type.endsWith('100') || type === 'mekko' ? 1 : 400;
        return [`${type}: a target above every value on the left axis`, familyDoc(type, horizontal, SALES, (d) => (d.annotations = [{ id: 't1', kind: 'horizontalLine', value }])), 't1', 'primaryRange', value];
      }),
      ...CATEGORY_TYPES.filter((t) => t !== 'stackedBar100' && t !== 'mekko' && t !== 'stackedArea100').map((type) => [`${type}: a floor below every value`,
        familyDoc(type, horizontal, SALES, (d) => (d.annotations = [{ id: 'f1', kind: 'horizontalLine', value: -60 }])), 'f1', 'primaryRange', -60]),
      // The margin's data end at 3.7 %: the right axis would stop at 4 %.
      ['combo: a 5 % target on the right axis', familyDoc('combo', horizontal, [[120, 130, 150, 140], [0.031, 0.034, 0.037, 0.032]], (d) => {
        d.annotations = [{ id: 't5', kind: 'horizontalLine', value: 0.05, rangeAxis: 'secondaryRange' }];
      }), 't5', 'secondaryRange', 0.05],
      ['combo: a floor below zero on the right axis', familyDoc('combo', horizontal, [[120, 130, 150, 140], [0.031, 0.034, 0.037, 0.032]], (d) => {
        d.annotations = [{ id: 'v1', kind: 'horizontalLine', value: -0.02, rangeAxis: 'secondaryRange' }];
      }), 'v1', 'secondaryRange', -0.02],
    ];
    for (const [name, doc, id, role, value] of cases) {
      const label = `${name}${horizontal ? ', turned' : ''}`;
      const { scene } = render(doc);
      const axis = scene.axes.find((a) => a.role === role);
      const line = scene.nodes.find((n) => n.id === `annotation:${id}`);
      const report = check(doc, scene);
      const wrong = [];
      if (!(axis.min <= value && value <= axis.max)) wrong.push(`the ${role} axis runs ${axis.min}..${axis.max}`);
      if (!line) wrong.push('the line is not drawn');
      wrong.push(...outside(scene));
      if (offAxis(report).length) wrong.push(JSON.stringify(offAxis(report)));
      if (wrong.length) failures.push(`${label}: ${wrong.join('; ')}`);
    }
  }
  assert.deepEqual(failures, []);
});

test('past an end the caller pinned, a line is not drawn and check_chart names it with that axis\' range; a series is cut at the plot\'s edge and counted against its own axis', () => {
  // Each value past a pinned end, counted from the document's values.
  const pastEnds = (values, min, max) => values.flat().filter((v) => typeof v === 'number' && ((min !== null && v < min) || (max !== null && v > max))).length;
  const failures = [];
  for (const horizontal of [false, true]) {
    const cases = [];
    for (const type of [...CATEGORY_TYPES, ...SCATTER_TYPES]) {
      const percent = type.endsWith('100') || type === 'mekko';
      // A left axis pinned 0-120 with a bar (a point) at 150 and a target
      // of 150 over it; a 100 % chart pinned to 0-80 % with a line at 90 %.
      const [max, value] = percent ? [0.8, 0.9] : [120, 150];
      const rows = [[80, 150, 100, 110, 90, 105], [20, 25, 30, 35, 30, 25], [3.1, 3.4, 3.7, 3.2, 2.9, 3.6]];
      // A scatter's first series is its x: the y values follow it.
      const values = SCATTER_TYPES.includes(type) ? [[1, 2, 3, 4, 5, 6], ...rows] : rows;
      const counted = percent || type === 'stackedBar' || type === 'stackedArea' || type === 'waterfall' || type === 'barMekko' ? null
        : pastEnds(SCATTER_TYPES.includes(type) ? (type === 'bubble' ? [values[1]] : values.slice(1)) : type === 'combo' ? values.slice(0, 2) : values, 0, max);
      cases.push([`${type}: a target over a left axis pinned to 0..${max}`, familyDoc(type, horizontal, values, (d) => {
        Object.assign(d.axes.primaryRange, { min: 0, max });
        d.annotations = [{ id: 't1', kind: 'horizontalLine', value }];
      }), 't1', 'primaryRange', `0..${max}`, counted]);
    }
    // A variance line on the right axis below the -10 % minimum the caller
    // set there, and a line at -15 % on it; the left axis pinned from zero.
    const variance = [-0.15, -0.12, -0.08, -0.02, 0.03, 0.06];
    cases.push(['combo: a variance line below the right axis\' pinned minimum', familyDoc('combo', horizontal, [[100, 105, 110, 115, 120, 125], variance], (d) => {
      d.axes.primaryRange.min = 0;
      d.axes.secondaryRange.min = -0.1;
      d.annotations = [{ id: 'v1', kind: 'horizontalLine', value: -0.15, rangeAxis: 'secondaryRange' }];
    }), 'v1', 'secondaryRange', '-0.1..∞', pastEnds([variance], -0.1, null)]);
    for (const [name, doc, id, role, range, counted] of cases) {
      const label = `${name}${horizontal ? ', turned' : ''}`;
      const { scene } = render(doc);
      const report = check(doc, scene);
      const issues = offAxis(report);
      const wrong = [...outside(scene)];
      if (scene.nodes.some((n) => n.id.startsWith(`annotation:${id}`))) wrong.push('the line is drawn');
      const named = report.issues.find((i) => i.kind === 'undrawnLine');
      const want = `annotation:${id} at ${doc.annotations[0].value} lies outside the ${role} axis range ${range}, so it is not drawn`;
      if (!named || named.ids[0] !== `annotation:${id}` || named.message !== want) wrong.push(`check_chart names the line as ${JSON.stringify(named)}`);
      // Every case plots something past the pinned end: a value, a stack,
      // a running total or a share.
      if (!issues.some((i) => i.ids.includes(`axis:${role}`))) wrong.push(`nothing counted against axis:${role}: ${JSON.stringify(issues)}`);
      if (counted !== null) {
        const series = `${counted} value(s) fall outside the ${role} axis range ${range}`;
        const otherAxis = role === 'secondaryRange' ? 'primaryRange' : 'secondaryRange';
        if (counted && !JSON.stringify(report).includes(series)) wrong.push(`no "${series}": ${JSON.stringify(issues)}`);
        if (JSON.stringify(report).includes(`the ${otherAxis} axis range`) || /outside the axis range/.test(JSON.stringify(report))) wrong.push(`counted against another axis: ${JSON.stringify(issues)}`);
      }
      // Added through manage_annotations, the line is kept and the answer
      // says it is not drawn, as check_chart does.
      const { id: _, ...line } = doc.annotations[0];
      const bare = { ...doc, annotations: [] };
      const added = ops.runChartOp('manage_annotations', bare, { action: 'add', id, ...line }, { render: (d) => render(d).scene });
      if (added.doc.annotations.length !== 1 || added.details.notDrawn !== want || added.details.landed !== null) wrong.push(`added: ${JSON.stringify(added.details)}`);
      if (wrong.length) failures.push(`${label}: ${wrong.join('; ')}`);
    }
  }
  assert.deepEqual(failures, []);
});

test('check_chart offers its free rectangle in a text box\'s own units: a callout moved there lies on no mark', () => {
  const covering = (report) => report.issues.filter((i) => i.kind === 'covering');
  const failures = [];
  // Tall bars on the left, low ones on the right: the free room is in the
  // plot, above the low bars.
  const values = [[100, 96, 90, 20, 18, 15, 12, 10]];
  for (const [type, horizontal] of [['clusteredBar', false], ['clusteredBar', true], ['stackedBar', false], ['waterfall', false], ['stackedArea', true], ['scatter', false], ['pie', false]]) {
    const label = `${type}${horizontal ? ', turned' : ''}`;
    const doc = chartDoc(e, type, ['A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'], type === 'scatter' ? [[1, 2, 3, 4, 5, 6, 7, 8], ...values] : values, (d) => {
      if (horizontal) d.layout.orientation = 'horizontal';
      d.textBoxes = [{ id: 'tb1', text: 'Demand fell after the recall', leftXPercentage: 0.05, topYPercentage: 0.2, positionRelativeTo: type === 'pie' ? 'fullChart' : 'drawableChartArea', width: 200, textAlign: 'left', visible: true, backgroundColor: '#E8E8E8' }];
    });
    const before = check(doc, render(doc).scene);
    const free = before.largestFreeRect;
    const place = free?.textBox;
    if (!place) {
      failures.push(`${label}: no textBox member in ${JSON.stringify(free)}`);
      continue;
    }
    const moved = ops.runChartOp('manage_text_boxes', doc, { action: 'update', id: 'tb1', ...Object.fromEntries(['leftXPercentage', 'topYPercentage', 'positionRelativeTo', 'width'].map((k) => [k, place[k]])) }).doc;
    const { scene } = render(moved);
    const b = scene.nodes.find((n) => n.id === 'textbox:tb1').box;
    const wrong = [];
    // Inside the offered rectangle, with the room it says, and on no mark.
    if (b.x < free.x || b.y < free.y || b.x + b.w > free.x + free.w || b.y + b.h > free.y + free.h) wrong.push(`box ${JSON.stringify(b)} leaves ${JSON.stringify(free)}`);
    if (Math.abs(b.w - place.width) > 0.01 || place.height < b.h) wrong.push(`box ${b.w} x ${b.h} for ${place.width} x ${place.height}`);
    if (covering(check(moved, scene)).length) wrong.push(JSON.stringify(covering(check(moved, scene))));
    if (wrong.length) failures.push(`${label}: ${wrong.join('; ')}`);
  }
  assert.deepEqual(failures, []);
});

test('a dashed or dotted line\'s legend swatch is dashed or dotted, a solid one\'s solid, in every family that keys lines', () => {
  const failures = [];
  for (const [type, horizontal] of [['line', false], ['line', true], ['combo', false], ['combo', true]]) {
    const doc = chartDoc(e, type, ['Q1', 'Q2', 'Q3', 'Q4', 'Q5', 'Q6'], [[10, 12, 14, null, null, null], [null, null, 14, 15, 17, 19], [8, 9, 9, 10, 11, 12]], (d) => {
      d.data.series[0].name = 'Actual';
      d.data.series[1].name = 'Forecast';
      d.data.series[2].name = 'Plan';
      d.data.series[1].line = { dashStyle: 'dashed' };
      d.data.series[2].line = { dashStyle: 'dotted' };
      if (type === 'combo') d.setup.combo.seriesTypes = [{ index: 0, type: 'line' }, { index: 1, type: 'line' }, { index: 2, type: 'line' }];
      if (horizontal) d.layout.orientation = 'horizontal';
    });
    const { scene, svg } = render(doc);
    for (const [s, style] of [[0, 'solid'], [1, 'dashed'], [2, 'dotted']]) {
      const swatch = scene.nodes.find((n) => n.id === `legend:swatch:${s}`);
      const element = new RegExp(`<line id="legend:swatch:${s}"[^>]*>`).exec(svg)?.[0] ?? '';
      const dash = /stroke-dasharray="([^"]+)"/.exec(element)?.[1];
      // Dashes or dots that start and end on the swatch's ends.
      const fits = (pattern, count) => {
        const [on, off] = pattern.split(' ').map(Number);
        return Math.abs(count * on + (count - 1) * off - (swatch.x2 - swatch.x1)) < 0.02;
      };
      const ok = style === 'solid' ? dash === undefined : style === 'dashed' ? dash && fits(dash, 2) : dash && fits(dash, 4) && Number(dash.split(' ')[0]) < Number(dash.split(' ')[1]);
      if (!ok) failures.push(`${type}${horizontal ? ', turned' : ''}: the ${style} series' swatch ${element}`);
    }
  }
  assert.deepEqual(failures, []);
});

// Turned, the value axis' names stand under the plot, each centred on its
// tick, and the last, at the plot's right edge, reaches half its width past
// it: "1,500,000" ran past the canvas edge. Every turned family with a
// value axis, wide and narrow numbers, both value-axis sides: every value
// name lies on the canvas.
test('turned, the value axis\' last name stays on the canvas', () => {
  for (const type of ['clusteredBar', 'stackedBar', 'line', 'stackedArea', 'waterfall', 'combo']) {
    for (const [values, wide] of [[[1250000, 980000, 1410000, 320000], true], [[12, 9, 14, 3], false]]) {
      for (const side of ['bottom', 'top']) {
        const d = chartDoc(e, type, ['North America', 'Western Europe', 'Asia Pacific', 'Latin America'], [values]);
        d.layout.orientation = 'horizontal';
        d.dataLabels.replaceValueAxis = false;
        d.axes.primaryRange.side = side;
        const { scene } = render(d);
        const where = `${type}, ${wide ? 'wide' : 'narrow'} numbers, values at the ${side}`;
        const names = scene.nodes.filter((n) => n.id.startsWith('axis:primaryRange:label:'));
        assert.ok(names.length >= 3, `${where}: the value axis is drawn`);
        for (const n of names) assert.ok(n.box.x >= 0 && n.box.x + n.box.w <= d.canvas.width + 0.01, `${where}: "${n.text}" (${n.box.x}..${n.box.x + n.box.w}) leaves the canvas`);
        const clipped = ops.runChartOp('check_chart', d, {}, { scene }).details.issues.filter((i) => i.kind === 'clipped');
        assert.deepEqual(clipped, [], where);
      }
    }
  }
});

// [case, the chart's type and data, the change, its arguments, the line's
// answer, or null where the line stays on the plot, the line's level]
const GOAL = 'annotation:goal at 150 lies outside the primaryRange axis range -∞..100, so it is not drawn';
const LEFT_OFF = [
  ['an end pinned below the line', 'clusteredBar', [[40, 60, 80]], 'configure_axes', { target: 'primaryRange', max: 100 }, GOAL],
  ['an end pinned below it through the axes list', 'stackedBar', [[40, 60, 80], [10, 20, 5]], 'configure_axes', { axes: [{ target: 'primaryRange', max: 100 }] }, GOAL],
  ['an end pinned below it on a bridge', 'waterfall', [[40, 30, -20]], 'configure_axes', { yAxisMax: 100 }, GOAL],
  ['an end pinned above the line', 'clusteredBar', [[40, 60, 80]], 'configure_axes', { target: 'primaryRange', max: 200 }, null],
  ['the chart made one of shares', 'stackedBar', [[40, 60, 80], [10, 20, 5]], 'edit', { type: 'stackedBar100' }, 'annotation:goal at 150 lies outside the primaryRange axis range 0..1, so it is not drawn; this chart plots shares: a line at 150% is sent as 1.5, which lies outside the axis too'],
  ['a title changed', 'clusteredBar', [[40, 60, 80]], 'edit', { title: 'Sales' }, null],
  ['shares that no longer stack below zero', 'stackedBar100', [[40, -60, 80], [10, 20, 30]], 'edit', { series: [{ name: 'S0', values: [40, 60, 80] }, { name: 'S1', values: [10, 20, 30] }] },
    'annotation:goal at -0.2 lies outside the primaryRange axis range 0..1, so it is not drawn', -0.2],
];

test('a change that leaves a reference line outside the plot is answered with the line not drawn, as adding it there is, upright and turned; a change that keeps it on the plot, or places nothing, says nothing of it', () => {
  const failures = [];
  for (const [name, type, series, op, args, want, value = 150] of LEFT_OFF) {
    for (const orientation of ['vertical', 'horizontal']) {
      const label = `${name}, ${orientation}`;
      const doc = chartDoc(e, type, ['North', 'South', 'East'], series, (d) => {
        d.layout.orientation = orientation;
        d.annotations = [{ id: 'goal', kind: 'horizontalLine', value }];
        if (type === 'waterfall') d.axes.primaryRange.max = 120;
      });
      const changed = ops.runChartOp(op, doc, args, { render: (x) => render(x).scene });
      const said = changed.details.notDrawn ?? null;
      if (JSON.stringify(said) !== JSON.stringify(want === null ? null : [want])) failures.push(`${label}: answered ${JSON.stringify(said)}`);
      // The check says the same of the chart as drawn.
      const undrawn = check(changed.doc, render(changed.doc).scene).issues.find((i) => i.kind === 'undrawnLine');
      if ((undrawn?.message ?? null) !== want) failures.push(`${label}: checked ${undrawn?.message}`);
    }
  }
  assert.deepEqual(failures, []);
});
