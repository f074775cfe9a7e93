// Labels that read true, one table per class of fault a reader met: a label
// beside the wrong mark, an arbitrary subset of labels on a dense line,
// asked-for totals and title lines left out, and narrow mekko columns
// without their names. Each table holds cases that once drew wrong.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { loadEngine } from '../../web/tools/node-engine.mjs';
import { chartDoc } from './chart_docs.mjs';
import { loadPageModule } from '../../web/tools/node-module.mjs';

let e;
before(async () => {
  e = await loadEngine();
});

const doc = (...args) => chartDoc(e, ...args);
const render = (d) => e.renderChart(d, e.measurer).scene;
const node = (scene, id) => scene.nodes.find((n) => n.id === id);
const weeks = (n) => Array.from({ length: n }, (_, i) => `W${i + 1}`);

// The gap between a box and a mark (a circle by its outline); negative
// when they cover each other by more than half a pixel.
function gap(b, m) {
  if (m.kind === 'circle') {
    const dx = Math.max(b.x - m.cx, 0, m.cx - (b.x + b.w));
    const dy = Math.max(b.y - m.cy, 0, m.cy - (b.y + b.h));
    return Math.hypot(dx, dy) - m.r;
  }
  const stroke = m.kind === 'line' ? 0.5 : 0;
  const r = { x: m.box.x - stroke, y: m.box.y - stroke, w: m.box.w + 2 * stroke, h: m.box.h + 2 * stroke };
  const dx = Math.max(r.x - (b.x + b.w), 0, b.x - (r.x + r.w));
  const dy = Math.max(r.y - (b.y + b.h), 0, b.y - (r.y + r.h));
  if (dx || dy) return Math.hypot(dx, dy);
  return -Math.min(b.x + b.w - r.x, r.x + r.w - b.x, b.y + b.h - r.y, r.y + r.h - b.y);
}

test('a label is drawn against its own mark: never over another mark or an axis line, never nearer to another mark', () => {
  const cases = [
    // A long name beside a big bubble once sat on the small bubble next to it.
    ['bubbles of mixed sizes', doc('bubble', ['United Kingdom', 'Ireland', 'France', 'Belgium', 'Poland', 'Czechia', 'Netherlands', 'Luxembourg'], [[2.1, 2.75, 1.8, 2.35, 6.4, 5.9, 3.5, 4.05], [11, 11.2, 9, 8.6, 17, 16.2, 12, 12.1], [820, 30, 540, 45, 210, 30, 330, 25]], (d) => (d.dataLabels.parts = []))],
    // Labels wider than their bar once spread over the taller neighbour.
    ['clustered bars, rising in each group', doc('clusteredBar', weeks(8), [[1240, 980, 610, 1105, 870, 310, 455, 720], [1302, 1011, 744, 1160, 902, 333, 470, 760], [1355, 1050, 861, 1198, 940, 351, 492, 805]])],
    ['horizontal clustered bars', doc('clusteredBar', weeks(10), [[40, 42, 44, 46, 48, 50, 52, 54, 56, 58], [41, 43, 45, 47, 49, 51, 53, 55, 57, 59]], (d) => (d.layout.orientation = 'horizontal'))],
    // Values near zero and near the bottom of the axis once straddled its lines.
    ['scatter with negatives near the axes', doc('scatter', ['Basic', 'Plus', 'Pro', 'Max', 'Lite', 'Mini', 'Go'], [[-15, -8, 4, 10, -3, 7, -12], [-14.5, 2, 6, -1, -9, 12, 0.5]], (d) => (d.dataLabels.parts = ['absolute']))],
    ['two close lines', doc('line', ['Q1', 'Q2', 'Q3', 'Q4'], [[10, 10.4, 10.2, 10.6], [10.3, 10.1, 10.5, 10.3]])],
  ];
  for (const [name, d] of cases) {
    const scene = render(d);
    // Axis lines, and the zero line wherever it is drawn (dark, unlike gridlines).
    const axisLine = (n) => n.kind === 'line' && n.strokeWidth > 0 && (n.role === 'axisLine' || (n.role === 'gridline' && n.stroke !== '#D9D9D9'));
    const marks = scene.nodes.filter((n) => n.role === 'segment' || n.role === 'point' || axisLine(n));
    const labels = scene.nodes.filter((n) => (n.role === 'dataLabel' || n.role === 'total') && n.data?.category !== undefined);
    assert.ok(labels.length > 0, `${name}: labels drawn`);
    for (const label of labels) {
      const own = (m) => !axisLine(m) && m.data?.category === label.data.category && (label.data.series === undefined || m.data?.series === label.data.series);
      const ownGap = Math.min(...marks.filter(own).map((m) => gap(label.box, m)));
      for (const m of marks.filter((m) => !own(m))) {
        const g = gap(label.box, m);
        assert.ok(g > -0.5, `${name}: ${label.id} "${label.text}" covers ${m.id}`);
        if (!axisLine(m)) assert.ok(g >= ownGap - 0.5, `${name}: ${label.id} "${label.text}" is nearer to ${m.id} (${g.toFixed(1)} px) than to its own mark (${ownGap.toFixed(1)} px)`);
      }
    }
  }
});

test('line and area labels: every point when all fit, else the first and last points and the extremes of each series, each on a marker', () => {
  const wave = (n, a, p) => Array.from({ length: n }, (_, i) => Math.round(a + 28 * Math.sin(i / p) + 6 * Math.cos(i / 1.7)));
  const key = (values) => {
    const shown = values.flatMap((v, c) => (v === null ? [] : [c]));
    const hi = shown.reduce((a, c) => (values[c] > values[a] ? c : a));
    const lo = shown.reduce((a, c) => (values[c] < values[a] ? c : a));
    return [...new Set([shown[0], hi, lo, shown[shown.length - 1]])].sort((a, b) => a - b);
  };
  const every = (values) => values.flatMap((v, c) => (v === null ? [] : [c]));
  const cases = [
    ['52 weekly points', doc('line', weeks(52), [wave(52, 100, 4.2)]), [key]],
    ['36 points, two series, equal values side by side', doc('line', weeks(36), [wave(36, 100, 3), wave(36, 40, 5).map((v) => Math.round(v / 10) * 10)]), [key, key]],
    ['a few points: every one', doc('line', ['Q1', 'Q2', 'Q3', 'Q4'], [[3, 5, 4, 6]]), [every]],
    ['stacked area of 36 points', doc('stackedArea', weeks(36), [wave(36, 100, 4), wave(36, 60, 6)]), [key, key]],
    // Clear of the bars, every label finds room off a corner of its marker.
    ['combo line of 30 points over bars', doc('combo', weeks(30), [wave(30, 40, 4), wave(30, 200, 3)], (d) => (d.setup.combo.seriesTypes = [{ index: 0, type: 'bar' }, { index: 1, type: 'line' }])), [null, every]],
  ];
  for (const [name, d, rules] of cases) {
    const scene = render(d);
    rules.forEach((rule, s) => {
      if (!rule) return;
      const values = d.data.series[s].values;
      const labelled = scene.nodes.filter((n) => n.role === 'dataLabel' && n.data?.series === s).map((n) => n.data.category).sort((a, b) => a - b);
      assert.deepEqual(labelled, rule(values), `${name}: series ${s}`);
      assert.deepEqual(scene.labels.filter((l) => !l.placed && l.id.endsWith(`:${s}`)).map((l) => l.id), [], `${name}: series ${s} hides none of its chosen labels`);
      if (d.chartType !== 'stackedArea') for (const c of labelled) assert.ok(node(scene, `point:${c}:${s}`), `${name}: a marker under label ${c}:${s}`);
    });
  }
  // A point alone between two gaps is a full marker, not a speck of line.
  const gappy = doc('line', weeks(40), [wave(40, 100, 4).map((v, i) => (i === 20 || i === 22 ? null : v))], (d) => (d.dataLabels.visible = false));
  const lone = node(render(gappy), 'point:21:0');
  assert.equal(lone?.kind, 'circle');
  assert.ok(lone.r >= 4);
});

test('what was asked for is drawn: waterfall totals over total columns, every explicit title line', () => {
  const bridge = (f) => doc('waterfall', ['2023', 'Volume', 'Price', 'Costs', '2024'], [[80, 12, 9, -14, 0], [40, 18, 6, -5, 0]], (d) => {
    d.totals.visible = true;
    d.setup.waterfall.totals = [{ columnIndex: 0, isTotal: false, startBar: true }, { columnIndex: 4, isTotal: true }];
    f?.(d);
  });
  const cases = [
    ['segmented totals', bridge((d) => (d.setup.waterfall.totals[1].showSegments = true)), { 'total:0': '120', 'total:4': '146' }],
    ['a solid total', bridge(), { 'total:0': '120', 'total:4': '146' }],
  ];
  for (const [name, d, totals] of cases) {
    const scene = render(d);
    for (const [id, text] of Object.entries(totals)) {
      const total = node(scene, id);
      assert.equal(total?.text, text, `${name}: ${id}`);
      // Above its column: the sum is read over the stack, not inside it.
      const column = scene.nodes.filter((n) => n.role === 'segment' && n.data?.category === total.data.category);
      assert.ok(total.box.y + total.box.h <= Math.min(...column.map((n) => n.box.y)) + 0.5, `${name}: ${id} above its column`);
    }
    assert.equal(node(scene, 'label:4:total'), undefined, `${name}: the total is not said twice`);
  }
  for (const role of ['title', 'subtitle']) {
    const d = doc('clusteredBar', ['A', 'B'], [[1, 2]], (x) => (x.texts[role] = 'Both divisions grew profit\nServices added more than Products\nEBIT bridge 2023 to 2024'));
    const drawn = render(d).nodes.filter((n) => n.role === role).flatMap((n) => n.lines.map((l) => l.text));
    assert.deepEqual(drawn, d.texts[role].split('\n'), role);
  }
});

test('a waterfall step of several series too thin for its segments\' labels says its net change once, outside', () => {
  const bridge = (f) => doc('waterfall', ['EBIT 2023', 'Volume', 'Price', 'Costs', 'EBIT 2024'], [[80, 12, 9, -14, 0], [40, 18, 6, -5, 0]], (d) => {
    d.totals.visible = true;
    d.setup.waterfall.totals = [{ columnIndex: 0, isTotal: false, startBar: true }, { columnIndex: 4, isTotal: true, showSegments: true }];
    f?.(d);
  });
  // On its side a step is as long as its value: a larger start makes it thin.
  const horizontal = (d) => {
    d.layout.orientation = 'horizontal';
    d.data.series[0].values[0] = 800;
    d.data.series[1].values[0] = 400;
  };
  // [case, document, { column: net text or null where the segments keep their own labels }]
  const cases = [
    // Price's two thin segments once said nothing, Costs only its larger part.
    ['thin rise and fall', bridge(), { 1: null, 2: '+15', 3: '\u221219' }],
    ['turned on its side', bridge(horizontal), { 2: '+15', 3: '\u221219' }],
    ['a caller\'s decimals win', bridge((d) => (d.axes.primaryRange.numberFormat.decimals = 1)), { 1: null, 2: '+15.0', 3: '\u221219.0' }],
    // A series standing still has nothing to say: the step reads from its other part.
    ['one part of a roomy step is zero', doc('waterfall', ['Start', 'Up', 'End'], [[100, 40, 0], [50, 0, 0]], (d) => {
      d.setup.waterfall.totals = [{ columnIndex: 0, isTotal: false, startBar: true }, { columnIndex: 2, isTotal: true }];
    }), { 1: null }],
  ];
  for (const [name, d, expected] of cases) {
    const scene = render(d);
    const side = d.layout.orientation === 'horizontal';
    const labels = scene.nodes.filter((n) => n.role === 'dataLabel');
    for (const [column, net] of Object.entries(expected)) {
      const c = Number(column);
      const segments = scene.nodes.filter((n) => n.role === 'segment' && n.data?.category === c);
      const own = labels.filter((n) => n.data?.category === c);
      if (net === null) {
        // Every part says its value inside itself.
        assert.equal(node(scene, `label:${c}:net`), undefined, `${name}: column ${c} keeps its parts' labels`);
        const parts = segments.filter((m) => m.data.value !== 0);
        assert.equal(own.length, parts.length, `${name}: column ${c} labels every part`);
        for (const m of parts) {
          const label = node(scene, `label:${c}:${m.data.series}`);
          assert.ok(label && label.box.x >= m.box.x && label.box.x + label.box.w <= m.box.x + m.box.w && label.box.y >= m.box.y && label.box.y + label.box.h <= m.box.y + m.box.h, `${name}: ${c}:${m.data.series} inside`);
        }
        continue;
      }
      // One label, the parts' sum, and nothing inside.
      assert.deepEqual(own.map((n) => [n.id, n.text]), [[`label:${c}:net`, net]], `${name}: column ${c}`);
      const sum = segments.reduce((a, m) => a + m.data.value, 0);
      assert.equal(own[0].data.value, sum, `${name}: column ${c} net is its parts' sum`);
      // Past the end the step moves to: above (right of) a rise, below (left of) a fall.
      const b = own[0].box;
      const lo = Math.min(...segments.map((m) => (side ? m.box.x : m.box.y)));
      const hi = Math.max(...segments.map((m) => (side ? m.box.x + m.box.w : m.box.y + m.box.h)));
      const rises = sum > 0;
      if (side) assert.ok(rises ? b.x >= hi : b.x + b.w <= lo, `${name}: column ${c} ${rises ? 'right of' : 'left of'} the step`);
      else assert.ok(rises ? b.y + b.h <= lo : b.y >= hi, `${name}: column ${c} ${rises ? 'above' : 'below'} the step`);
    }
    // No label sits on a connector or on another label.
    const connectors = scene.nodes.filter((n) => n.role === 'connector');
    const texts = scene.nodes.filter((n) => n.role === 'dataLabel' || n.role === 'total');
    for (const t of texts) {
      for (const k of connectors) assert.ok(gap(t.box, k) > 0, `${name}: ${t.id} on ${k.id}`);
      for (const u of texts) if (u !== t) assert.ok(gap(t.box, u) > -0.5, `${name}: ${t.id} over ${u.id}`);
    }
  }
});

// Whether a leader (a path of straight runs) passes through a text's box.
function runsThrough(leader, b) {
  const points = [...leader.d.matchAll(/[ML]([-\d.e]+),([-\d.e]+)/g)].map((m) => [Number(m[1]), Number(m[2])]);
  for (let i = 1; i < points.length; i++) {
    const [[x0, y0], [x1, y1]] = [points[i - 1], points[i]];
    for (let k = 0; k <= 50; k++) {
      const [x, y] = [x0 + ((x1 - x0) * k) / 50, y0 + ((y1 - y0) * k) / 50];
      if (x > b.x + 0.5 && x < b.x + b.w - 0.5 && y > b.y + 0.5 && y < b.y + b.h - 0.5) return true;
    }
  }
  return false;
}

test('narrow mekko columns keep their names and headers: above the plot, on a leader, side by side or staggered', () => {
  const regions = ['Europe', 'North America', 'Middle East', 'Latin America', 'Africa', 'Oceania'];
  const many = ['Mining and quarrying operations', 'Water supply and waste management', 'Public administration and defence', 'Arts, entertainment and recreation', 'Activities of extraterritorial bodies', 'Households as employers of staff'];
  const cases = [
    // One row of callouts, not a staircase that takes the plot's height.
    ['mekko with 1–4% columns', doc('mekko', regions, [[300, 260, 8, 6, 4, 2], [200, 240, 10, 12, 5, 4], [250, 280, 14, 16, 9, 6]]), 'row'],
    ['narrow columns in the middle', doc('mekko', ['Retail', 'Mining and quarrying', 'Public sector', 'Health'], [[180, 2, 3, 30], [90, 1, 2, 40], [130, 2, 1, 50]]), 'row'],
    ['bar-mekko', doc('barMekko', regions, [[500, 480, 12, 10, 8, 6], [6, 8, 14, 21, 9, 12]]), 'row'],
    // More than one row holds: staggered in tiers.
    ['six long-named narrow columns', doc('mekko', ['Core market', ...many], [[900, ...many.map(() => 5)], [700, ...many.map(() => 4)]]), 'tiers'],
  ];
  for (const [name, d, layout] of cases) {
    const scene = render(d);
    const top = Math.min(...scene.nodes.filter((n) => n.role === 'segment').map((n) => n.box.y));
    const callouts = [];
    d.data.categories.forEach((category, c) => {
      const label = node(scene, `axis:domain:label:${c}`);
      assert.ok(label, `${name}: ${category} is named`);
      assert.equal(label.lines.map((l) => l.text).join(' '), category, `${name}: ${category} whole, never cut`);
      if (d.chartType === 'mekko') assert.match(node(scene, `total:${c}`)?.text ?? '', /^[\d,.]+ · [\d.]+%$/, `${name}: ${category} keeps its header`);
      if (label.box.y < top) {
        callouts.push(label);
        assert.ok(node(scene, `leader:total:${c}`) || node(scene, `leader:axis:domain:label:${c}`), `${name}: ${category} has a leader`);
      }
    });
    assert.ok(callouts.length > 0, `${name}: some names go above the plot`);
    const bottoms = new Set(callouts.map((l) => Math.round(l.box.y + l.box.h)));
    assert.equal(bottoms.size > 1, layout === 'tiers', `${name}: callouts in ${layout === 'row' ? 'one row' : 'tiers'}`);
    const texts = scene.nodes.filter((n) => n.kind === 'text' && n.box.y < top);
    for (let i = 0; i < texts.length; i++) for (let j = i + 1; j < texts.length; j++) {
      const [a, b] = [texts[i].box, texts[j].box];
      assert.ok(a.x + a.w <= b.x + 0.5 || b.x + b.w <= a.x + 0.5 || a.y + a.h <= b.y + 0.5 || b.y + b.h <= a.y + 0.5, `${name}: ${texts[i].id} and ${texts[j].id} overlap`);
    }
    const leaders = scene.nodes.filter((n) => n.role === 'leader');
    for (const l of leaders) for (const t of texts) assert.ok(!runsThrough(l, t.box), `${name}: ${l.id} runs through ${t.id}`);
  }
});

test('narrow rows of a horizontal mekko keep their names and headers: beside the plot, on leaders, spread apart', async () => {
  const regions = ['Europe', 'North America', 'Middle East', 'Latin America', 'Africa', 'Oceania'];
  const across = (d) => (d.layout.orientation = 'horizontal');
  const cases = [
    ['mekko with 1–4% rows', doc('mekko', regions, [[300, 260, 8, 6, 4, 2], [200, 240, 10, 12, 5, 4], [250, 280, 14, 16, 9, 6]], across)],
    ['narrow rows in the middle', doc('mekko', ['Retail', 'Mining and quarrying', 'Public sector', 'Health'], [[180, 2, 3, 30], [90, 1, 2, 40], [130, 2, 1, 50]], across)],
    ['names on the right', doc('mekko', regions, [[300, 260, 8, 6, 4, 2], [200, 240, 10, 12, 5, 4]], (d) => (across(d), (d.axes.domain.side = 'right')))],
    ['bar-mekko', doc('barMekko', regions, [[500, 480, 12, 10, 8, 6], [6, 8, 14, 21, 9, 12]], across)],
  ];
  for (const [name, d] of cases) {
    const scene = render(d);
    const { plot } = scene;
    const rows = new Map(scene.nodes.filter((n) => n.role === 'segment').map((n) => [n.data.category, n.box]));
    const texts = [];
    d.data.categories.forEach((category, c) => {
      const row = rows.get(c);
      const middle = row.y + row.h / 2;
      const label = node(scene, `axis:domain:label:${c}`);
      assert.ok(label, `${name}: ${category} is named`);
      assert.equal(label.lines.map((l) => l.text).join(' '), category, `${name}: ${category} whole, never cut`);
      const own = [label];
      if (d.chartType === 'mekko') {
        const header = node(scene, `total:${c}`);
        assert.match(header?.text ?? '', /^[\d,.]+ · [\d.]+%$/, `${name}: ${category} keeps its header`);
        own.push(header);
      }
      for (const t of own) {
        texts.push(t);
        // Beside the plot, never over it.
        assert.ok(t.box.x + t.box.w <= plot.x + 0.5 || t.box.x >= plot.x + plot.w - 0.5, `${name}: ${t.id} beside the plot`);
        const onRow = t.box.y >= row.y - 0.5 && t.box.y + t.box.h <= row.y + row.h + 0.5;
        const leader = node(scene, `leader:${t.id}`) ?? (t.role === 'axisLabel' ? node(scene, `leader:total:${c}`) : null);
        // A text its row cannot hold is tied to the row's middle by a leader.
        if (!onRow) {
          assert.ok(leader, `${name}: ${t.id} "${t.text}" has a leader to its row`);
          assert.ok(Math.abs(Number(/^M[^,]+,([^L]+)L/.exec(leader.d)[1]) - middle) < 0.5, `${name}: ${leader.id} starts at its row`);
        }
      }
    });
    for (let i = 0; i < texts.length; i++) for (let j = i + 1; j < texts.length; j++) {
      const [a, b] = [texts[i].box, texts[j].box];
      assert.ok(a.x + a.w <= b.x + 0.5 || b.x + b.w <= a.x + 0.5 || a.y + a.h <= b.y + 0.5 || b.y + b.h <= a.y + 0.5, `${name}: ${texts[i].id} and ${texts[j].id} overlap`);
    }
    for (const l of scene.nodes.filter((n) => n.role === 'leader')) for (const t of texts) assert.ok(!runsThrough(l, t.box), `${name}: ${l.id} runs through ${t.id}`);
  }
  // The texts keep the rows' order and stand as near their rows as they can.
  const { spreadAlong } = await loadPageModule('web/src/chart/render/cartesian/mekko.ts');
  assert.deepEqual(spreadAlong([50, 52, 54, 100], [10, 10, 10, 10], 0, 200, 2), [40, 52, 64, 100], 'a crowd centred on its rows, a free row left where it is');
  assert.deepEqual(spreadAlong([1, 2], [10, 10], 0, 200, 0), [5, 15], 'held inside the band at the top');
  assert.deepEqual(spreadAlong([195, 198], [10, 10], 0, 200, 0), [185, 195], 'and at the bottom');
});

// Thousands of scatter points are one mass: no label could be told to name
// its own point, so each series labels its last, highest and lowest, as a
// crowded line does.
test('a scatter of thousands of points labels each series\' key points only', () => {
  const n = 1_500;
  const xs = Array.from({ length: n }, (_, c) => c);
  // Floored at 20, a nice number: the lowest points lie on the bottom of the plot.
  const ys = (k) => xs.map((c) => Math.max(20, 50 + 40 * Math.sin(c * 0.05 + k)) + (c === 700 + k ? 45 : 0));
  const scene = render(doc('scatter', xs.map((c) => `P${c}`), [xs, ys(0), ys(1)]));
  assert.equal(scene.nodes.filter((node) => node.role === 'point').length, 2 * n);
  const asked = new Set(scene.labels.map((l) => l.id));
  for (const s of [1, 2]) {
    const values = ys(s - 1);
    const hi = values.indexOf(Math.max(...values));
    const lo = values.indexOf(Math.min(...values));
    const id = (c) => (s === 1 ? `label:${c}` : `label:${c}:${s}`);
    for (const c of [n - 1, hi, lo]) assert.ok(asked.has(id(c)), `series ${s}: point ${c} is labelled`);
  }
  assert.ok(asked.size <= 6, `${asked.size} labels asked for`);
  // The lowest points sit on the bottom of the plot: their names stay out
  // of the axes' numbers under it and left of it.
  const { plot } = scene;
  const names = scene.nodes.filter((node) => node.role === 'dataLabel');
  assert.ok(names.length > 0);
  for (const { id, box: b } of names) {
    assert.ok(b.y + b.h <= plot.y + plot.h + 0.5 && b.x >= plot.x - 0.5, `${id} at ${JSON.stringify(b)} is among the axis numbers`);
  }
});
