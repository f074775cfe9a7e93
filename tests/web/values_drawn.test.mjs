// The values a chart is drawn to show, read from the SVG as drawn: a line's
// labels over bars, the bars keeping theirs, the line cased where it
// crosses them and a shared right axis in the neutral colour; a long line's
// end values kept off the canvas edge, and its label markers drawn only
// beside a value.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { loadEngine } from '../../web/tools/node-engine.mjs';
import { loadPageModule } from '../../web/tools/node-module.mjs';
import { chartDoc, drawnTexts, states } from './chart_docs.mjs';

let e;
let ops;
before(async () => {
  e = await loadEngine();
  ops = await loadPageModule('web/src/chart/ops/registry.ts');
});

const doc = (...args) => chartDoc(e, ...args);
const years = ['2018', '2019', '2020', '2021', '2022', '2023', '2024'];

const overlaps = (a, b) => a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
const inside = (a, b) => a.x >= b.x - 0.5 && a.y >= b.y - 0.5 && a.x + a.w <= b.x + b.w + 0.5 && a.y + a.h <= b.y + b.h + 0.5;

// Revenue bars with margin lines on the right axis, labels on.
function combo(lines, f) {
  return doc('combo', years, [[410, 455, 480, 530, 575, 610, 641], ...lines], (d) => {
    d.data.series[0].name = 'Revenue';
    d.setup.combo.seriesTypes = [{ index: 0, type: 'bar' }, ...lines.map((_, i) => ({ index: i + 1, type: 'line' }))];
    d.setup.combo.rightAxisSeries = lines.map((_, i) => i + 1);
    d.dataLabels.visible = true;
    f?.(d);
  });
}
const margin = [6.9, 8.1, 9.4, 11.2, 12.8, 14.5, 16.2];
// Along the bar tops on a 0-20 right axis against 0-700 on the left.
const alongTops = [11.8, 13.1, 13.8, 15.2, 16.4, 17.4, 18.3];

test('a line over bars says every value, and every bar keeps its own, never where the other\'s is read', () => {
  const cases = [
    ['a margin line inside the bars', combo([margin])],
    ['two right-axis lines, one along the bar tops', combo([alongTops, margin])],
    ['turned on its side', combo([alongTops, margin], (d) => (d.layout.orientation = 'horizontal'))],
    ['at 2560 x 1440', combo([alongTops, margin], (d) => (d.canvas = { width: 2560, height: 1440 }))],
  ];
  for (const [name, d] of cases) {
    const { svg, scene } = e.renderChart(d, e.measurer);
    const texts = drawnTexts(svg);
    const horizontal = d.layout.orientation === 'horizontal';
    const bars = scene.nodes.filter((n) => n.role === 'segment');
    for (const bar of bars) assert.equal(texts.get(`label:${bar.data.category}:0`)?.text, String(bar.data.value), `${name}: ${bar.id} keeps its value`);
    for (let s = 1; s < d.data.series.length; s++) {
      d.data.series[s].values.forEach((value, c) => {
        const label = scene.nodes.find((n) => n.id === `label:${c}:${s}`);
        assert.equal(texts.get(`label:${c}:${s}`)?.text, value.toFixed(1), `${name}: line ${s} says ${value} at ${years[c]}`);
        // Past a bar's end, its value is read: a line's label stands there
        // only on its own marker at that end, and the bar's label then
        // stands inside its end.
        const point = scene.nodes.find((n) => n.id === `point:${c}:${s}`);
        for (const bar of bars) {
          const b = bar.box;
          const deep = horizontal ? label.box.w + 4 : label.box.h + 4;
          const strip = horizontal ? { x: b.x + b.w, y: b.y, w: deep, h: b.h } : { x: b.x, y: b.y - deep, w: b.w, h: deep };
          if (!overlaps(label.box, strip)) continue;
          const end = horizontal ? b.x + b.w : b.y;
          assert.ok(Math.abs((horizontal ? point.cx : point.cy) - end) <= deep, `${name}: ${label.id} "${label.text}" stands where ${bar.id}'s value is read`);
          const own = scene.nodes.find((n) => n.id === `label:${bar.data.category}:0`);
          assert.ok(inside(own.box, b), `${name}: ${own.id} moved inside ${bar.id}`);
        }
      });
    }
    // The labels read true to a checker too: over a bar is no collision.
    const issues = ops.runChartOp('check_chart', d, {}, { scene }).details.issues;
    assert.deepEqual(issues.filter((i) => i.kind === 'collision'), [], `${name}: collisions`);
  }
});

// Regions stacked by month with a margin line on the right axis that runs
// through the middle of the top part, where that part's value stands.
function stackedCombo(f) {
  const regions = [[120, 130, 125, 140, 150, 160], [90, 95, 100, 110, 115, 120], [60, 70, 75, 80, 90, 95]];
  return doc('combo', years.slice(1), [...regions, [12.1, 13.4, 12.8, 14.2, 15.0, 15.6]], (d) => {
    d.setup.combo = { seriesTypes: [0, 1, 2].map((index) => ({ index, type: 'bar' })).concat([{ index: 3, type: 'line' }]), barLayout: 'stacked', rightAxisSeries: [3] };
    d.dataLabels.visible = true;
    f?.(d);
  });
}

test('on stacked bars too a line says every value and every part keeps its own, neither over the other', () => {
  const cases = [
    ['stacked', stackedCombo()],
    ['stacked, turned on its side', stackedCombo((d) => (d.layout.orientation = 'horizontal'))],
    ['stacked at 2560 x 1440', stackedCombo((d) => (d.canvas = { width: 2560, height: 1440 }))],
  ];
  for (const [name, d] of cases) {
    const { svg, scene } = e.renderChart(d, e.measurer);
    const texts = drawnTexts(svg);
    const drawn = [];
    d.data.series.forEach((series, s) => series.values.forEach((value, c) => {
      const id = `label:${c}:${s}`;
      assert.equal(texts.get(id)?.text, s === 3 ? value.toFixed(1) : String(value), `${name}: ${series.name} says ${value} at ${years[c + 1]} (${scene.labels.find((l) => l.id === id)?.reason})`);
      drawn.push(scene.nodes.find((n) => n.id === id));
    }));
    // A part's value stands inside its own part, and no two values meet.
    for (const label of drawn.filter((l) => l.data.series < 3)) assert.ok(inside(label.box, scene.nodes.find((n) => n.id === `seg:${label.data.category}:${label.data.series}`).box), `${name}: ${label.id} inside its part`);
    for (const a of drawn) for (const b of drawn) assert.ok(a === b || !overlaps(a.box, b.box), `${name}: ${a.id} over ${b.id}`);
  }
});

// Stacks with their totals and a line that runs through the totals' places
// or through the top parts: every place beside a point is a value or
// across a part's edge.
test('over stacks with totals a line says every value it does not give way with, each wholly on white or wholly on one fill', () => {
  const months = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
  const stacked = (categories, series, f) => doc('combo', categories, series, (d) => {
    const line = series.length - 1;
    d.setup.combo = { seriesTypes: series.map((_, index) => ({ index, type: index === line ? 'line' : 'bar' })), barLayout: 'stacked', rightAxisSeries: [] };
    d.dataLabels.visible = true;
    d.totals.visible = true;
    f?.(d);
  });
  const cases = [
    // Once 3 of 12 drawn, two of them across the bars' tops.
    ['a budget on the bars\' axis', stacked(months, [
      [1200, 1210, 1230, 1225, 1240, 1260, 1270, 1290, 1300, 1310, 1320, 1330],
      [520, 540, 560, 575, 590, 600, 640, 690, 700, 660, 640, 620],
      [310, 330, 380, 420, 440, 430, 420, 560, 540, 460, 420, 400],
      [2200, 2200, 2250, 2250, 2300, 2300, 2350, 2430, 2430, 2400, 2400, 2400],
    ])],
    ['a margin on the right axis through the top parts', stacked(years.slice(1), [[210, 205, 220, 232, 240, 251], [90, 104, 121, 140, 162, 188], [21.4, 22.0, 23.5, 24.1, 25.8, 27.0]], (d) => {
      d.setup.combo.rightAxisSeries = [2];
      d.axes.secondaryRange.max = 40;
      d.axes.secondaryRange.numberFormat.decimals = 1;
    })],
    ['turned on its side', stacked(years.slice(1), [[210, 205, 220, 232, 240, 251], [90, 104, 121, 140, 162, 188], [300, 312, 342, 371, 400, 436]], (d) => (d.layout.orientation = 'horizontal'))],
  ];
  for (const [name, d] of cases) {
    const { scene } = e.renderChart(d, e.measurer);
    const line = d.data.series.length - 1;
    const fills = scene.nodes.filter((n) => n.role === 'segment');
    d.data.series[line].values.forEach((value, c) => {
      const id = `label:${c}:${line}`;
      const label = scene.nodes.find((n) => n.id === id);
      // Over bars a line's value gives way to a part's value or a total,
      // which is drawn.
      const reason = scene.labels.find((l) => l.id === id)?.reason ?? '';
      const gaveWay = /^hidden: overlaps (label:\d+:\d+|total:\d+)$/.exec(reason);
      if (gaveWay && gaveWay[1] !== id && !gaveWay[1].endsWith(`:${line}`)) {
        assert.ok(scene.nodes.find((n) => n.id === gaveWay[1]), `${name}: ${gaveWay[1]} is drawn`);
        return;
      }
      assert.ok(label, `${name}: the line says its value at ${d.data.categories[c]} (${reason})`);
      const under = fills.filter((f) => overlaps(f.box, label.box));
      assert.ok(under.length === 0 || (under.length === 1 && inside(label.box, under[0].box)), `${name}: ${id} "${label.text}" across ${under.map((f) => f.id)}`);
    });
    assert.deepEqual(ops.runChartOp('check_chart', d, {}, { scene }).details.issues.filter((i) => i.kind !== 'hiddenLabel' || i.ids.some((id) => !id.endsWith(`:${line}`))), [], name);
  }
});

// Revenue bars side by side with its margin on the right axis, the line
// crossing the bar tops here and there.
function sideBySide(f) {
  return doc('combo', years, [[250, 262, 300, 318, 340, 364, 372], [12.4, 13.0, 15.1, 15.6, 17.2, 18.3, 18.4]], (d) => {
    d.setup.combo = { seriesTypes: [{ index: 0, type: 'bar' }, { index: 1, type: 'line' }], barLayout: 'clustered', rightAxisSeries: [1] };
    d.axes.secondaryRange.numberFormat.decimals = 1;
    d.dataLabels.visible = true;
    f?.(d);
  });
}

test('a series\' values stand in one place along it, moving only where that place is taken', () => {
  // [case, document, bar series, how many of its values may stand elsewhere]
  const cases = [
    ['a line crossing the bar tops', sideBySide(), 0, 0],
    ['turned on its side', sideBySide((d) => (d.layout.orientation = 'horizontal')), 0, 0],
    ['at 2560 x 1440', sideBySide((d) => (d.canvas = { width: 2560, height: 1440 })), 0, 0],
    ['a line along the bar tops', combo([alongTops], (d) => (d.setup.combo.barLayout = 'clustered')), 0, 0],
    // A bar the caller named ranks before the line's labels, and stands
    // where its series' values do.
    ['one bar named by the caller', sideBySide((d) => {
      d.dataLabels.parts = ['absolute', 'text'];
      d.dataLabels.texts = [{ seriesIndex: 0, categoryIndex: 6, text: 'Record' }];
    }), 0, 0],
    // The arrow beside the last pair would take the place above one bar:
    // its label moves aside, and every value stays above its bar.
    ['a place an annotation could take', doc('clusteredBar', years.slice(2), [[412, 398, 405, 391, 380], [188, 262, 331, 402, 466]], (d) => {
      d.dataLabels.visible = true;
      d.annotations = [{ id: 'd1', kind: 'differenceArrow', startCategory: 3, endCategory: 4, seriesIndex: 1 }];
    }), 0, 0],
  ];
  for (const [name, d, s, moved] of cases) {
    const { svg, scene } = e.renderChart(d, e.measurer);
    const texts = drawnTexts(svg);
    d.data.series.forEach((series, k) => series.values.forEach((value, c) => {
      const want = d.chartType === 'combo' && k === 1 ? value.toFixed(1) : String(value);
      assert.equal(texts.get(`label:${c}:${k}`)?.text, want, `${name}: ${series.name} says ${value}`);
    }));
    const records = d.data.series[s].values.map((_, c) => scene.labels.find((l) => l.id === `label:${c}:${s}`));
    const places = new Map();
    for (const r of records) places.set(r.candidate, (places.get(r.candidate) ?? 0) + 1);
    const [common, count] = [...places].sort((a, b) => b[1] - a[1])[0];
    assert.equal(records.length - count, moved, `${name}: places ${JSON.stringify([...places])}`);
    // A value off the common place stands elsewhere because that place is taken.
    for (const r of records.filter((x) => x.candidate !== common)) {
      assert.notEqual(r.tried.find((t) => t.candidate === common)?.result ?? 'placed', 'placed', `${name}: ${r.id} moved off a free place`);
    }
    // The line's labels keep off the bars' fills, a line farther out where
    // the places beside a point are taken: here there is room for them all.
    const bars = scene.nodes.filter((n) => n.role === 'segment');
    for (const label of scene.nodes.filter((n) => n.role === 'dataLabel' && n.data?.series === 1 && d.chartType === 'combo')) {
      const under = bars.find((b) => overlaps(label.box, b.box));
      assert.equal(under, undefined, `${name}: ${label.id} "${label.text}" over ${under?.id}`);
    }
  }
});

test('a crowded stacked area labels each layer at its two ends, and only there', () => {
  // Four years by month, too many for a label at each; each layer peaks a
  // month before the end, where its extreme's label read as its end value.
  const n = 48;
  const layer = (level, swing, peak) => Array.from({ length: n }, (_, i) => level + ((i * swing) % 13) * 10 + (i === n - 2 ? peak : 0));
  const layers = [layer(1400, 7, 0), layer(900, 5, 300), layer(2000, 3, 400)];
  for (const [name, f] of [['at 1280 x 720', null], ['turned on its side', (d) => (d.layout.orientation = 'horizontal')]]) {
    const d = doc('stackedArea', Array.from({ length: n }, (_, i) => `M${i + 1}`), layers, (x) => {
      x.dataLabels.visible = true;
      f?.(x);
    });
    const { svg, scene } = e.renderChart(d, e.measurer);
    const texts = drawnTexts(svg);
    layers.forEach((values, s) => {
      const end = `label:${n - 1}:${s}`;
      assert.equal(texts.get(end)?.text, values[n - 1].toLocaleString('en-US'), `${name}: layer ${s} says its end value (${scene.labels.find((l) => l.id === end)?.reason})`);
      const start = `label:0:${s}`;
      assert.equal(texts.get(start)?.text, values[0].toLocaleString('en-US'), `${name}: layer ${s} says its first value (${scene.labels.find((l) => l.id === start)?.reason})`);
      const others = [...texts.keys()].filter((id) => id.startsWith('label:') && id.endsWith(`:${s}`) && id !== end && id !== start);
      assert.deepEqual(others, [], `${name}: layer ${s} labels its ends only`);
    });
  }
});

test('a line crossing bars is cased in the background colour under its stroke, on the bars only', () => {
  for (const [height, d] of [[720, combo([alongTops, margin])], [1440, combo([alongTops, margin], (x) => (x.canvas = { width: 2560, height: 1440 }))]]) {
    const { svg, scene } = e.renderChart(d, e.measurer);
    const bars = scene.nodes.filter((n) => n.role === 'segment').map((n) => n.box);
    for (const s of [1, 2]) {
      const line = svg.match(new RegExp(`<path id="line:${s}"[^>]*>`))?.[0];
      const casing = svg.match(new RegExp(`<path id="casing:${s}"[^>]*>`))?.[0];
      assert.ok(line && casing, `${height}: line ${s} and its casing drawn`);
      assert.ok(svg.indexOf(casing) < svg.indexOf(line), `${height}: casing ${s} under its line`);
      const attr = (tag, name) => tag.match(new RegExp(` ${name}="([^"]+)"`))?.[1];
      assert.equal(attr(casing, 'stroke'), scene.background);
      assert.equal(attr(line, 'stroke'), scene.nodes.find((n) => n.id === `line:${s}`).stroke, 'the line keeps its colour');
      const each = (Number(attr(casing, 'stroke-width')) - Number(attr(line, 'stroke-width'))) / 2;
      assert.ok(each >= 1.5 * (height / 720) - 1e-9, `${height}: casing ${each} px each side`);
      // Every piece of the casing lies on a bar.
      const pieces = [...attr(casing, 'd').matchAll(/M([-\d.]+),([-\d.]+)L([-\d.]+),([-\d.]+)/g)].map((m) => m.slice(1).map(Number));
      assert.ok(pieces.length > 0, `${height}: casing ${s} has pieces`);
      for (const [x1, y1, x2, y2] of pieces) {
        const on = (x, y) => bars.some((b) => x >= b.x - 0.5 && x <= b.x + b.w + 0.5 && y >= b.y - 0.5 && y <= b.y + b.h + 0.5);
        assert.ok(on(x1, y1) && on(x2, y2), `${height}: casing piece ${x1},${y1} - ${x2},${y2} off the bars`);
      }
    }
  }
  // Without bars, no casing.
  const { svg } = e.renderChart(doc('line', years, [margin]), e.measurer);
  assert.ok(!svg.includes('casing:'));
});

test('a right axis serving two lines reads in the axis colour, one line\'s in its colour, a caller\'s colour in its own', () => {
  const tickFill = (d, role) => {
    const texts = drawnTexts(e.renderChart(d, e.measurer).svg);
    const fills = [...texts].filter(([id]) => id.startsWith(`axis:${role}:label:`)).map(([, t]) => t.fill);
    assert.ok(fills.length >= 3, `${role} ticks drawn`);
    assert.equal(new Set(fills).size, 1);
    return fills[0];
  };
  const two = combo([alongTops, margin]);
  assert.equal(tickFill(two, 'secondaryRange'), tickFill(two, 'primaryRange'), 'two lines: the neutral axis colour');
  const one = combo([margin]);
  assert.notEqual(tickFill(one, 'secondaryRange'), tickFill(one, 'primaryRange'), 'one line: its colour');
  const set = combo([alongTops, margin], (d) => (d.axes.secondaryRange.labelFont.fontColor = '#801650'));
  assert.equal(tickFill(set, 'secondaryRange'), '#801650', 'the caller\'s colour');
});

const months = Array.from({ length: 120 }, (_, i) => `${2015 + Math.floor(i / 12)}-${String((i % 12) + 1).padStart(2, '0')}-01`);
// Monthly figures that swing up and down around the end, so that no place
// left of the last point is clear of the line.
const noisy = (level, phase) => months.map((_, i) => Math.round(10 * (level + i * 0.5 + 40 * Math.sin(i * 2.1 + phase) + 24 * Math.sin(i * 0.37 + phase))) / 10);

test('a line chart keeps room at its end for its widest end value', () => {
  const eur = (d) => {
    d.axes.domain.dateFormat = 'MMM YY';
    Object.assign(d.axes.primaryRange.numberFormat, { prefix: 'EUR ', postfix: ' m', decimals: 0 });
  };
  const cases = [
    ['120 months', doc('line', months, [noisy(1200, 0), noisy(900, 1)], eur)],
    ['120 months at 3840 x 2160', doc('line', months, [noisy(1200, 0), noisy(900, 1)], (d) => {
      eur(d);
      d.canvas = { width: 3840, height: 2160 };
    })],
    ['120 months, value axis on the right', doc('line', months, [noisy(1200, 0)], (d) => {
      eur(d);
      d.axes.primaryRange.side = 'right';
    })],
    ['120 months, categories down', doc('line', months, [noisy(1200, 0)], (d) => {
      eur(d);
      d.layout.orientation = 'horizontal';
    })],
    ['three lines on one path', doc('line', months, [0, 1, 2].map(() => months.map((_, i) => Math.round(1000 + 300 * Math.sin(i / 9)))))],
  ];
  for (const [name, d] of cases) {
    const { svg, scene } = e.renderChart(d, e.measurer);
    const texts = drawnTexts(svg);
    const last = texts.get('label:119:0');
    assert.ok(last, `${name}: the first line's end value drawn (${scene.labels.find((l) => l.id === 'label:119:0')?.reason})`);
    const label = scene.nodes.find((n) => n.id === 'label:119:0');
    assert.ok(label.box.x + label.box.w <= d.canvas.width - 2 && label.box.y + label.box.h <= d.canvas.height - 2, `${name}: on the canvas`);
    if (name === '120 months' || name.startsWith('120 months at')) assert.ok(texts.get('label:119:1'), `${name}: the second line's end value drawn`);
  }
});

test('a marker drawn for a label stands only beside its value', () => {
  const cases = [
    // The second and third lines' labels lose to the first's.
    ['three lines on one path', doc('line', months, [0, 1, 2].map(() => months.map((_, i) => Math.round(1000 + 300 * Math.sin(i / 9)))))],
    ['wide end values', doc('line', months, [noisy(1200, 0), noisy(900, 1)], (d) => Object.assign(d.axes.primaryRange.numberFormat, { prefix: 'EUR ', postfix: ' m', decimals: 0 }))],
  ];
  for (const [name, d] of cases) {
    const { svg, scene } = e.renderChart(d, e.measurer);
    const texts = drawnTexts(svg);
    const markers = [...svg.matchAll(/<circle id="point:(\d+):(\d+)"/g)];
    assert.ok(markers.length > 0, `${name}: markers drawn`);
    for (const [, c, s] of markers) assert.ok(texts.has(`label:${c}:${s}`), `${name}: point:${c}:${s} drawn without its value`);
    // Every label asked for and drawn still has its marker.
    for (const l of scene.labels.filter((x) => x.placed)) assert.ok(svg.includes(`id="${l.id.replace('label:', 'point:')}"`), `${name}: ${l.id} keeps its marker`);
  }
  // A short line keeps all its markers, labelled or not.
  const short = e.renderChart(doc('line', years, [margin, margin]), e.measurer);
  assert.equal([...short.svg.matchAll(/<circle id="point:/g)].length, 14);
});

test('on horizontal bars a value is hidden only when its glyphs are taller than its row, as the names are, and otherwise stands at its bar\'s end', () => {
  // A bridge, and a combo whose line crosses the bars, beside plain bars;
  // portrait canvases whose rows hold a line of text, and shorter ones whose
  // rows do not.
  for (const type of ['clusteredBar', 'waterfall', 'combo']) {
    for (const height of [1920, 1700, 1300]) {
      const name = `${type} 1080 x ${height}`;
      const d = states(e, type, 1080, height, (x) => {
        x.layout.orientation = 'horizontal';
        x.setup.combo.barLayout = 'clustered';
      });
      const { scene } = e.renderChart(d, e.measurer);
      const rowsHold = scene.nodes.filter((n) => n.id.startsWith('axis:domain:label:')).length === 50;
      const barLabels = scene.labels.filter((l) => /^label:\d+:0$/.test(l.id));
      assert.equal(barLabels.length, 50, name);
      if (!rowsHold) {
        // Each for that reason, with the crowded row's remedy where one is named.
        for (const l of barLabels) assert.match(l.reason, /^hidden: taller than its row(; turn the values off .*)?$/, `${name} ${l.id}`);
        continue;
      }
      assert.deepEqual(barLabels.filter((l) => !l.placed).map((l) => `${l.id} ${l.reason}`), [], name);
      for (let c = 0; c < 50; c++) {
        const bar = scene.nodes.find((n) => n.id === `seg:${c}:0`).box;
        const label = scene.nodes.find((n) => n.id === `label:${c}:0`).box;
        // In its row, at one end of its bar (past it or just inside it).
        assert.ok(Math.abs(label.y + label.h / 2 - (bar.y + bar.h / 2)) < 0.5, `${name}: label ${c} level with its bar`);
        const ends = [bar.x, bar.x + bar.w];
        assert.ok(ends.some((x) => Math.min(Math.abs(label.x - x), Math.abs(label.x + label.w - x)) <= 8), `${name}: label ${c} at its bar's end`);
      }
      const issues = ops.runChartOp('check_chart', d, {}, { scene }).details.issues;
      assert.deepEqual(issues.filter((i) => ['collision', 'acrossEdge'].includes(i.kind) || (i.kind === 'hiddenLabel' && i.ids.some((id) => /:0$/.test(id)))), [], name);
    }
  }
});
