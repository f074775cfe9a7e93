// check_chart finds each class of defect a reader would see: on a chart built
// to have it (a scene put together by hand where the engine no longer makes
// the defect), and nothing at all once the chart is mended.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { loadEngine } from '../../web/tools/node-engine.mjs';
import { FONT_PATHS } from '../../web/tools/fonts.mjs';
import { loadPageModule } from '../../web/tools/node-module.mjs';
import { states } from './chart_docs.mjs';

let e, ops, glyphs;
before(async () => {
  e = await loadEngine();
  ops = await loadPageModule('web/src/chart/ops/registry.ts');
  glyphs = e.createGlyphCoverage(FONT_PATHS.map((path) => new Uint8Array(readFileSync(path))));
});

function cleanDoc() {
  const doc = e.defaultChartDocument();
  doc.texts.title = 'Revenue by region';
  doc.data = { categories: ['North', 'South', 'East'], series: [{ name: 'Revenue', values: [10, 20, 30] }] };
  return doc;
}

const render = (doc) => e.renderChart(doc, e.measurer).scene;
const check = (doc, scene) => ops.runChartOp('check_chart', doc, {}, { scene, glyphs }).details;
const copy = (v) => JSON.parse(JSON.stringify(v));
const text = (id, role, line, x, y, w, size = 19) => ({
  kind: 'text', id, role, font: { family: 'Carlito', size, weight: 400 }, color: '#000000', anchor: 'start',
  box: { x, y, w, h: size * 1.2 }, lines: [{ text: line, x, baseline: y + size }], text: line,
});
const relabel = (scene, id, line) => {
  const node = scene.nodes.find((n) => n.id === id);
  node.lines = [{ ...node.lines[0], text: line }];
  node.text = line;
};

// [defect kind, how to make the clean chart's scene show it (document, scene)]
const defects = [
  ['collision', (doc, scene) => {
    const title = scene.nodes.find((n) => n.id === 'title:0' || n.role === 'title');
    scene.nodes.push(text('textbox:note', 'textBox', 'A note on top of the title', title.box.x, title.box.y, 200));
  }],
  ['clipped', (doc, scene) => scene.nodes.push(text('textbox:edge', 'textBox', 'Runs off the right edge', scene.width - 40, 300, 180))],
  ['truncated', (doc, scene) => relabel(scene, 'axis:domain:label:0', 'Nor…')],
  ['ellipsisOnly', (doc, scene) => relabel(scene, 'axis:domain:label:1', '…')],
  ['undrawnAxis', (doc, scene) => scene.axes.push({ role: 'secondaryRange', kind: 'value', direction: 'y', drawn: false, dataMin: 1, dataMax: 5, min: 0, max: 6, pixelMin: 600, pixelMax: 100 })],
  ['unmarkedBreak', (doc, scene) => {
    scene.axes.find((a) => a.role === 'primaryRange').breaks = [{ id: 'break1', start: 12, end: 25 }];
    scene.nodes = scene.nodes.filter((n) => n.role !== 'axisBreak');
  }],
  ['missingGlyph', (doc, scene) => relabel(scene, 'axis:domain:label:2', 'East \uE000')],
  // A value read against the wrong mark: over another bar, beside another
  // bar rather than its own, across the zero line.
  ['collision', (doc, scene) => moveTo(scene, 'label:0:0', (label, bar) => ({ x: bar.box.x + 2, y: bar.box.y + 10 }), 'seg:1:0')],
  ['collision', (doc, scene) => moveTo(scene, 'label:0:0', (label, bar) => ({ x: bar.box.x - label.box.w - 1, y: bar.box.y + 10 }), 'seg:1:0')],
  ['collision', (doc, scene) => moveTo(scene, 'label:1:0', (label, line, [bar1, bar2]) => ({ x: (bar1.box.x + bar1.box.w + bar2.box.x - label.box.w) / 2, y: line.box.y - label.box.h / 2 }), 'axis:zero')],
  // A category the reader cannot name.
  ['clipped', (doc, scene) => (scene.nodes = scene.nodes.filter((n) => n.id !== 'axis:domain:label:1'))],
  // Text too faint for its background: a pale grey title on white (1.9:1),
  // and a label moved inside its navy bar still in dark text (1.3:1).
  ['illegible', (doc, scene) => (scene.nodes.find((n) => n.role === 'title').color = '#BBBBBB')],
  ['illegible', (doc, scene) => {
    const bar = scene.nodes.find((n) => n.id === 'seg:2:0');
    const label = scene.nodes.find((n) => n.id === 'label:2:0');
    const dy = bar.box.y + bar.box.h / 2 - (label.box.y + label.box.h / 2);
    label.box = { ...label.box, y: label.box.y + dy };
    label.lines = label.lines.map((l) => ({ ...l, baseline: l.baseline + dy }));
    delete label.halo; // as the engine draws a label inside its bar
  }],
  // A value half on its bar's fill and half off it, across the bar's top.
  ['acrossEdge', (doc, scene) => moveTo(scene, 'label:2:0', (label, bar) => ({ x: label.box.x, y: bar.box.y - label.box.h / 2 }), 'seg:2:0')],
  // A callout, on its own white, over the foot of a bar.
  ['covering', (doc, scene) => {
    const bar = scene.nodes.find((n) => n.id === 'seg:2:0').box;
    scene.nodes.push({ ...text('textbox:over', 'textBox', 'Over a bar', bar.x + 10, bar.y + bar.h - 40, 90), background: '#FFFFFF' });
  }],
];

// Moves a label's box (and its lines) to where `at` puts it against a mark.
function moveTo(scene, id, at, markId) {
  const label = scene.nodes.find((n) => n.id === id);
  const mark = scene.nodes.find((n) => n.id === markId);
  const { x, y } = at(label, mark, ['seg:1:0', 'seg:2:0'].map((b) => scene.nodes.find((n) => n.id === b)));
  const [dx, dy] = [x - label.box.x, y - label.box.y];
  label.box = { ...label.box, x, y };
  label.lines = label.lines.map((l) => ({ ...l, x: l.x + dx, baseline: l.baseline + dy }));
}

test('check_chart reports each defect class on a chart that has it and nothing on the mended chart', () => {
  const doc = cleanDoc();
  const clean = render(doc);
  assert.deepEqual(check(doc, clean).issues, [], 'the mended chart has nothing to report');
  for (const [kind, spoil] of defects) {
    const scene = copy(clean);
    spoil(doc, scene);
    const found = check(doc, scene);
    assert.equal(found.ok, false, kind);
    assert.deepEqual([...new Set(found.issues.map((i) => i.kind))], [kind], `${kind}: ${JSON.stringify(found.issues)}`);
  }
});

test('the engine itself: characters no face covers, a value axis hidden without labels, an axis break with its marks', () => {
  const doc = cleanDoc();
  doc.data.categories[2] = 'East \uE000';
  const found = check(doc, render(doc));
  assert.deepEqual(found.issues.map((i) => [i.kind, i.ids[0]]), [['missingGlyph', 'axis:domain:label:2']]);
  assert.match(found.issues[0].message, /U\+E000/);

  // A value axis hidden because every bar carries its label is no defect;
  // without the labels, the values cannot be read.
  const unlabelled = cleanDoc();
  unlabelled.dataLabels.visible = false;
  unlabelled.axes.primaryRange.visible = false;
  assert.deepEqual(check(unlabelled, render(unlabelled)).issues.map((i) => i.kind), ['undrawnAxis']);
  unlabelled.axes.primaryRange.visible = true;
  assert.deepEqual(check(unlabelled, render(unlabelled)).issues, []);

  const broken = cleanDoc();
  broken.data.series[0].values = [10, 12, 95];
  broken.axisBreaks = [{ id: 'b1', domainStart: 20, domainEnd: 80, gapPixels: 6, style: 'slashPair', coverageMode: null }];
  const scene = render(broken);
  assert.ok(scene.axes.find((a) => a.role === 'primaryRange').breaks.length, 'the break cuts the axis');
  assert.deepEqual(check(broken, scene).issues.filter((i) => i.kind === 'unmarkedBreak'), [], 'and its marks are drawn');
});

test('check_chart: a title line left out is clipped; the engine draws every one, and narrow columns and totals cleanly', () => {
  const doc = cleanDoc();
  doc.texts.title = 'Both divisions grew profit\nServices added more than Products\nEBIT bridge 2023 to 2024';
  const clean = render(doc);
  assert.deepEqual(check(doc, clean).issues, []);
  const spoiled = copy(clean);
  const title = spoiled.nodes.find((n) => n.role === 'title');
  title.lines = title.lines.slice(0, 2);
  title.text = title.lines.map((l) => l.text).join('\n');
  assert.deepEqual(check(doc, spoiled).issues.map((i) => [i.kind, i.ids[0]]), [['clipped', 'title']]);

  const mekko = cleanDoc();
  mekko.chartType = 'mekko';
  mekko.data = { categories: ['Europe', 'North America', 'Middle East', 'Latin America', 'Africa'], series: [{ name: 'Us', values: [300, 260, 8, 6, 4] }, { name: 'Others', values: [250, 280, 14, 16, 9] }] };
  assert.deepEqual(check(mekko, render(mekko)).issues.filter((i) => i.kind !== 'hiddenLabel'), [], 'names and headers above narrow columns');
  // Turned on its side the narrow rows' names are spread beside the plot;
  // two names of one axis put over each other are a collision.
  mekko.layout.orientation = 'horizontal';
  const rows = render(mekko);
  assert.deepEqual(check(mekko, rows).issues.filter((i) => i.kind !== 'hiddenLabel'), [], 'names and headers beside narrow rows');
  const piled = copy(rows);
  const [africa, latin] = ['axis:domain:label:4', 'axis:domain:label:3'].map((id) => piled.nodes.find((n) => n.id === id));
  africa.box = { ...africa.box, y: latin.box.y + latin.box.h / 3 };
  assert.deepEqual(check(mekko, piled).issues.filter((i) => i.kind === 'collision').map((i) => i.ids), [['axis:domain:label:3', 'axis:domain:label:4']]);
  const bridge = cleanDoc();
  bridge.chartType = 'waterfall';
  bridge.data = { categories: ['2023', 'Volume', 'Price', '2024'], series: [{ name: 'A', values: [80, 30, 20, 0] }, { name: 'B', values: [60, 25, 30, 0] }] };
  bridge.setup.waterfall.totals = [{ columnIndex: 0, isTotal: false, startBar: true }, { columnIndex: 3, isTotal: true }];
  bridge.totals.visible = true;
  assert.deepEqual(check(bridge, render(bridge)).issues, [], 'totals over the total columns');
  // Steps too thin for their parts' labels say their net change instead.
  bridge.data = { categories: ['2023', 'Volume', 'Price', 'Costs', '2024'], series: [{ name: 'A', values: [80, 12, 9, -14, 0] }, { name: 'B', values: [40, 18, 6, -5, 0] }] };
  bridge.setup.waterfall.totals = [{ columnIndex: 0, isTotal: false, startBar: true }, { columnIndex: 4, isTotal: true, showSegments: true }];
  assert.deepEqual(check(bridge, render(bridge)).issues, [], 'thin steps of several series');
});

// The report an AI client reads stays small at any size of chart: one entry
// per kind with its count and the first few ids, in at most 3,000
// characters of the pretty JSON the client is given.
test('check_chart answers in at most 3,000 characters however many defects the chart has', () => {
  const stacked = cleanDoc();
  stacked.chartType = 'stackedBar';
  stacked.data = { categories: Array.from({ length: 500 }, (_, i) => `C${i}`), series: Array.from({ length: 6 }, (_, s) => ({ name: `S${s}`, values: Array.from({ length: 500 }, (_, i) => 10 + ((i * 7 + s * 3) % 20)) })) };
  const scatter = cleanDoc();
  scatter.chartType = 'scatter';
  scatter.data = { categories: Array.from({ length: 1000 }, (_, i) => `Point ${i}`), series: [{ name: 'x', values: Array.from({ length: 1000 }, (_, i) => (i * 37) % 101) }, { name: 'y', values: Array.from({ length: 1000 }, (_, i) => (i * 53) % 97) }] };
  scatter.dataLabels.parts = []; // each point named by its category
  // Every kind at once, with ids and messages as long as a client may make them.
  const everything = cleanDoc();
  const spoiled = copy(render(everything));
  for (const [, spoil] of defects) spoil(everything, spoiled);
  for (let i = 0; i < 300; i++) spoiled.nodes.push(text(`textbox:${'a very long text box id '.repeat(4)}${i}`, 'textBox', 'x'.repeat(200), spoiled.width - 10, 20 + i, 300, 6));
  spoiled.notes.push(...Array.from({ length: 40 }, (_, i) => `a note the renderer made about something it adjusted, number ${i}, at some length`));
  for (const [name, doc, scene] of [['500 x 6 stack', stacked, render(stacked)], ['1,000 named points', scatter, render(scatter)], ['every kind', everything, spoiled]]) {
    const report = check(doc, scene);
    const size = JSON.stringify(report, null, 2).length;
    assert.ok(size <= 3000, `${name}: ${size} characters`);
    assert.equal(report.ok, false, name);
    const kinds = report.issues.map((i) => i.kind);
    assert.equal(new Set(kinds).size, kinds.length, `${name}: one entry per kind`);
    for (const issue of report.issues) assert.ok(issue.ids.length <= 5 && issue.count >= 1, `${name}: ${JSON.stringify(issue)}`);
    const hidden = scene.labels.filter((l) => !l.placed).length;
    if (hidden) assert.equal(report.issues.find((i) => i.kind === 'hiddenLabel')?.count, hidden, `${name}: every hidden label counted`);
    assert.equal(report.issueCount, report.issues.reduce((sum, i) => sum + i.count, 0), name);
  }
});

test('check_chart cuts ids, messages and quoted texts between characters: emoji at every cut position leave no half of a pair', async () => {
  const cuts = await loadPageModule('web/src/chart/text_cut.ts');
  // [text, units, head]: a pair the limit would split is left out whole.
  for (const [text, units, head] of [['ab😀c', 3, 'ab'], ['ab😀c', 4, 'ab😀'], ['😀', 1, ''], ['abc', 5, 'abc'], ['a\ud800', 2, 'a\ud800']]) assert.equal(cuts.headOf(text, units), head, `${text} at ${units}`);
  assert.equal(cuts.shortened('😀😀😀', 4), '😀…');
  assert.equal(cuts.wellFormed('a\ud800b\udc00😀'), 'a\ufffdb\ufffd😀');
  const emoji = '😀'.repeat(150);
  const wellFormed = (value) => typeof value === 'string' ? value.isWellFormed() : value && typeof value === 'object' ? Object.values(value).every(wellFormed) : true;
  // A few letters before the emoji put every cut, in ids, messages and the
  // texts they quote, now between two halves, now between two pairs.
  for (const letters of ['', 'a', 'ab', 'abc']) {
    const doc = cleanDoc();
    const scene = copy(render(doc));
    for (const [k, w] of [[0, 180], [1, 400]]) scene.nodes.push(text(`${letters}${k}${emoji}`, 'textBox', `${letters}${emoji}`, scene.width - 40, 300 + 30 * k, w));
    const pie = cleanDoc();
    pie.chartType = 'pie';
    pie.data = { categories: Array.from({ length: 6 }, (_, c) => `${letters}${c}${'😀'.repeat(130)}`), series: [{ name: 'Share', values: [5, 4, 3, 2, 1, 1] }] };
    for (const [what, report] of [['text boxes', check(doc, scene)], ['pie', check(pie, render(pie))]]) {
      assert.ok(JSON.stringify(report).includes('😀'), `${what} after ${letters.length} letters: the report quotes the emoji`);
      assert.ok(wellFormed(report), `${what} after ${letters.length} letters: ${JSON.stringify(report)}`);
    }
  }
});

test('check_chart reports first the name and the value of a category the caller singled out that the chart leaves out', () => {
  // Columns whose parts are too thin for their values, and rows thinner
  // than a line, states 30 to 32 given a colour of their own: too near each
  // other for all three to be named.
  const colour = (d) => (d.data.series[0].categoryColors = { 30: '#C00000', 31: '#C00000', 32: '#C00000' });
  const cases = [
    ['stacked columns', states(e, 'stackedBar', 1280, 720, colour), 'label:30:', 'axis:domain:label:32'],
    ['rows', states(e, 'clusteredBar', 1080, 1300, (d) => {
      d.layout.orientation = 'horizontal';
      colour(d);
    }), 'label:30:', 'axis:domain:label:31'],
  ];
  for (const [name, doc, value, label] of cases) {
    const { issues } = check(doc, render(doc));
    const hidden = issues.find((i) => i.kind === 'hiddenLabel');
    assert.ok(hidden?.ids[0].startsWith(value), `${name}: ${JSON.stringify(hidden)}`);
    assert.match(hidden.message, /, though the caller singled out its category, is hidden: /, name);
    const leftOut = issues.find((i) => i.kind === 'nameLeftOut');
    assert.equal(leftOut?.ids[0], label, `${name}: ${JSON.stringify(leftOut)}`);
    assert.match(leftOut.message, /though the caller singled it out/, name);
  }
});

// Text boxes and annotations over what a reader came to read: a callout
// over points, bars, slices, a line or a target line; an annotation's label
// over bars; an annotation's line through a value or another annotation's
// label. An annotation crossing the marks it measures is its job, and a
// callout on empty plot area covers nothing: neither is reported.
test('check_chart names each text box and annotation that covers data or another annotation, and lets intended crossings be', () => {
  const months = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
  const box = (id, text, x, y, width, f) => ({ id, text, leftXPercentage: x, topYPercentage: y, positionRelativeTo: 'drawableChartArea', width, textAlign: 'left', visible: true, backgroundColor: '#EEEEEE', ...f });
  const make = (type, categories, series, f) => {
    const doc = cleanDoc();
    doc.chartType = type;
    doc.data = { categories, series: series.map((values, i) => ({ name: `S${i}`, values })) };
    doc.dataLabels.visible = true;
    f(doc);
    assert.deepEqual(e.validateChartDocument(doc), { ok: true, error: null });
    return doc;
  };
  // Cost per acquisition crossing its target of 50 in June.
  const cpa = (f) => make('line', months, [[62, 60, 58, 57, 53, 49, 46, 44, 43, 42, 41, 40]], (d) => {
    d.dataLabels.visible = false;
    d.annotations = [{ id: 'a1', kind: 'horizontalLine', value: 50 }];
    f(d);
  });
  const bars = (f) => make('clusteredBar', ['A', 'B', 'C', 'D'], [[40, 60, 80, 100]], (d) => {
    d.annotations = [{ id: 't', kind: 'horizontalLine', value: 70 }, { id: 'd1', kind: 'differenceArrow', startCategory: 0, endCategory: 1 }];
    f?.(d);
  });
  // Moves a node (and its lines) so that its box's centre lands on (x, y).
  const centreOn = (scene, id, x, y) => {
    const node = scene.nodes.find((n) => n.id === id);
    const [dx, dy] = [x - (node.box.x + node.box.w / 2), y - (node.box.y + node.box.h / 2)];
    node.box = { ...node.box, x: node.box.x + dx, y: node.box.y + dy };
    node.lines = node.lines.map((l) => ({ ...l, x: l.x + dx, baseline: l.baseline + dy }));
  };
  const at = (scene, id) => scene.nodes.find((n) => n.id === id);
  // [case, document, how to spoil its scene, the covering entry: its count and first ids]
  const cases = [
    ['a callout over the line where it crosses its target', cpa((d) => (d.textBoxes = [box('tb1', 'Relaunch in May<br>brought CPA<br>under target', 0.33, 0.22, 260)])), null,
      [1, ['textbox:tb1', 'point:4:0', 'point:5:0', 'point:6:0', 'annotation:a1']]],
    ['a callout on empty plot area', cpa((d) => (d.textBoxes = [box('tb1', 'Target met from June', 0.05, 0.75, 260)])), null, null],
    ['a callout over bars', bars((d) => (d.textBoxes = [box('tb1', 'Over the bars', 0.55, 0.75, 300)])), null, [1, ['textbox:tb1', 'seg:2:0', 'seg:3:0']]],
    ['a callout over a line drawn without markers', make('line', Array.from({ length: 200 }, (_, i) => `D${i}`), [Array.from({ length: 200 }, (_, i) => 50 + 20 * Math.sin(i / 9))], (d) => {
      d.dataLabels.visible = false;
      d.textBoxes = [box('tb1', 'Over the wave', 0.3, 0.25, 300)];
    }), null, [1, ['textbox:tb1', 'line:0']]],
    ['a callout on a pie', make('pie', ['A', 'B', 'C', 'D'], [[40, 30, 20, 10]], (d) => {
      d.dataLabels.visible = false;
      d.textBoxes = [box('tb1', 'On the pie', 0.45, 0.45, 200, { positionRelativeTo: 'fullChart' })];
    }), null, [1, ['textbox:tb1', 'seg:0:0', 'seg:2:0', 'seg:3:0']]],
    // Crossings that are the annotations' job.
    ['a target line across bars and a difference arrow beside them', bars(), null, null],
    ['turned on its side', bars((d) => (d.layout.orientation = 'horizontal')), null, null],
    ['a CAGR bracket over its stacks, an arrow\'s projections behind their values', make('stackedBar', ['Q1', 'Q2', 'Q3', 'Q4', 'Q5', 'Q6'], [[18, 19, 21, 23, 25, 27], [9, 10, 10, 11, 12, 12], [6, 6, 6, 7, 7, 7]], (d) => {
      d.totals.visible = true;
      d.annotations = [{ id: 'a1', kind: 'cagr', startCategory: 0, endCategory: 5 }, { id: 'd1', kind: 'differenceArrow', startCategory: 3, endCategory: 4 }];
    }), null, null],
    // Annotations put where they cover something.
    ['an arrow\'s label over a bar', bars(), (scene) => {
      const bar = at(scene, 'seg:3:0').box;
      centreOn(scene, 'annotation:d1:label', bar.x + bar.w / 2, bar.y + bar.h - 40);
    }, [1, ['annotation:d1', 'seg:3:0']]],
    ['a value on the target line', bars(), (scene) => {
      const line = at(scene, 'annotation:t');
      centreOn(scene, 'label:0:0', at(scene, 'seg:0:0').box.x + 20, line.y1);
    }, [1, ['annotation:t', 'label:0:0']]],
    ['an arrow\'s label on the target line', bars(), (scene) => {
      const line = at(scene, 'annotation:t');
      centreOn(scene, 'annotation:d1:label', (line.x1 + line.x2) / 2, line.y1);
    }, [1, ['annotation:t', 'annotation:d1:label']]],
  ];
  for (const [name, doc, spoil, want] of cases) {
    const scene = copy(render(doc));
    spoil?.(scene);
    const report = check(doc, scene);
    const covering = report.issues.find((i) => i.kind === 'covering');
    assert.deepEqual(covering ? [covering.count, covering.ids] : null, want, `${name}: ${JSON.stringify(report.issues)}`);
    if (want) assert.equal(report.ok, false, name);
  }
});

// The covering check looks the few callouts up against the marks, reading
// a line's path only beside the callouts it passes: once a chart had a
// text box it filed every piece of every line, and a 10,000 x 20 line
// chart's check took eight times as long with ten text boxes as without.
// Counted in the work counters the check adds to (the cells, nodes and
// path points it reads); what it names is what reading every piece of
// every line finds.
test('check_chart\'s covering check on 10,000 x 20 lines reads the parts beside its 10 text boxes, and names what every piece finds', async () => {
  const { largeDocument } = await import('../../web/tools/large-docs.mjs');
  const tools = await loadPageModule('tests/web/modules/check_work.ts');
  const check = (boxes) => {
    const doc = largeDocument(e, 'line', 10_000, 20);
    // Over the lines, above them, at the plot's edges and across its middle.
    doc.textBoxes = Array.from({ length: boxes }, (_, i) => ({
      id: `tb${i}`, text: `N${i}`, leftXPercentage: 0.02 + 0.097 * i, topYPercentage: [0.05, 0.3, 0.55, 0.8][i % 4],
      positionRelativeTo: 'drawableChartArea', width: 30 + 4 * i, textAlign: 'left', visible: true,
    }));
    const scene = e.renderChart(doc, e.measurer).scene;
    tools.layoutWork.visits = 0;
    const report = tools.runChartOp('check_chart', doc, {}, { scene }).details;
    return { scene, report, work: tools.layoutWork.visits };
  };
  const [none, ten] = [check(0), check(10)];
  // Of each line, the points beside a box (its width's share of the
  // 10,000) and a few dozen read halving the path to find the first: the
  // ten boxes stand beside about half the 200,000 points the lines hold.
  const boxes = ten.scene.nodes.filter((n) => n.role === 'textBox');
  const beside = boxes.reduce((sum, t) => sum + 20 * ((t.box.w / ten.scene.plot.w) * 10_000 + 48), 0);
  assert.ok(beside < 0.6 * 10_000 * 20, `${beside} points beside the boxes`);
  assert.ok(ten.work <= 1.5 * none.work + beside, `work ${none.work} without text boxes, ${ten.work} with ten (${Math.round(beside)} points beside them)`);
  // Every piece of every line, read whole: the lines each box's inside
  // (less 1.5 px all round) meets, in the order drawn.
  const inside = ([a, b], x0, y0, x1, y1) => {
    let [t0, t1] = [0, 1];
    const [dx, dy] = [b.x - a.x, b.y - a.y];
    for (const [p, q] of [[-dx, a.x - x0], [dx, x1 - a.x], [-dy, a.y - y0], [dy, y1 - a.y]]) {
      if (p === 0) {
        if (q < 0) return false;
        continue;
      }
      const r = q / p;
      if (p < 0) t0 = Math.max(t0, r);
      else t1 = Math.min(t1, r);
    }
    return t1 - t0 > 1e-9;
  };
  const lines = ten.scene.nodes.filter((n) => n.role === 'line').map((n) => {
    const pts = [...n.d.matchAll(/[ML](-?[\d.]+),(-?[\d.]+)/g)].map((m) => ({ x: Number(m[1]), y: Number(m[2]) }));
    return { id: n.id, pieces: pts.slice(1).map((p, k) => [pts[k], p]) };
  });
  const expected = [];
  for (const t of ten.scene.nodes.filter((n) => n.role === 'textBox')) {
    const [x0, y0, x1, y1] = [t.box.x + 1.5, t.box.y + 1.5, t.box.x + t.box.w - 1.5, t.box.y + t.box.h - 1.5];
    const met = lines.filter((l) => l.pieces.some((piece) => inside(piece, x0, y0, x1, y1))).map((l) => l.id);
    if (met.length) expected.push(`${t.id} covers ${met.length > 6 ? `${met.slice(0, 6).join(', ')} and ${met.length - 6} more` : met.join(', ')}`);
  }
  assert.ok(expected.length >= 3 && expected.length < 10, `${expected.length} boxes over lines`);
  const covering = ten.report.issues.find((i) => i.kind === 'covering');
  assert.equal(covering?.count, expected.length);
  assert.equal(covering.message, expected[0]);
  assert.equal(none.report.issues.find((i) => i.kind === 'covering'), undefined);
});

// A bracket a family does not draw (a difference on lines, a CAGR on an
// area) points a reader at nothing: its categories are not singled out, and
// a value hidden there is reported plainly, not "though the caller singled
// out its category". One the family draws still singles its ends out.
test('an annotation the chart does not draw singles out none of its categories', () => {
  const months = ['2021', '2022', '2023', '2024'];
  // Two lines meeting at 2023 hide both values there, turned.
  const doc = (type, kind) => {
    const d = e.defaultChartDocument();
    d.chartType = type;
    d.layout.orientation = 'horizontal';
    d.texts.title = 'Share by channel';
    d.data = { categories: months, series: [{ name: 'Online', values: [20, 30, 40, 55] }, { name: 'Retail', values: [50, 45, 40, 30] }] };
    d.dataLabels.visible = true;
    d.annotations = [{ id: 'a', kind, startCategory: 1, endCategory: 2, seriesIndex: 0 }];
    return d;
  };
  for (const [type, kind, singled] of [['line', 'differenceArrow', false], ['line', 'cagr', false], ['line', 'levelArrow', true]]) {
    const d = doc(type, kind);
    const issues = check(d, render(d)).issues;
    const hidden = issues.find((i) => i.kind === 'hiddenLabel' && (i.ids.includes('label:2:0') || i.ids.includes('label:2:1')));
    assert.ok(hidden, `${type} ${kind}: the fixture hides the values where the lines meet (${JSON.stringify(issues)})`);
    assert.equal(/though the caller singled out its category/.test(hidden.message), singled, `${type} ${kind}: ${hidden.message}`);
  }
});
