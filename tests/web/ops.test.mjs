// The chart operations in Node: each one's main path, its argument errors and
// its no-op answer, and undo/redo around every mutation.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { loadPageModule } from '../../web/tools/node-module.mjs';

let ops, model;
before(async () => {
  ops = await loadPageModule('web/src/chart/ops/registry.ts');
  model = await loadPageModule('web/src/chart/model/index.ts');
});

function sample() {
  const doc = model.defaultChartDocument();
  doc.data = {
    categories: ['North', 'South', 'East'],
    series: [
      { name: 'Footwear', values: [10, 20, 30], color: '#112233' },
      { name: 'Apparel', values: [5, 6, 7] },
    ],
  };
  doc.annotations = [{ id: 'a1', kind: 'cagr', startCategory: 0, endCategory: 2, seriesIndex: 0 }];
  doc.dataLabels.texts = [{ seriesIndex: 1, categoryIndex: 2, text: 'late' }];
  return doc;
}

const NO_OP = /produced no changes|requires at least one|No supported edit provided/;

// [operation, args, check of the new document and details]
const mutations = [
  ['set_chart_data', () => ({ chart_data: { ...sample(), chartType: 'line', texts: { title: 'T', subtitle: '', footnote: '' } } }),
    (doc) => { assert.equal(doc.chartType, 'line'); assert.equal(doc.texts.title, 'T'); }],
  ['edit', () => ({ chart_ref: 'chart-1', title: 'Sales', type: 'stackedBar' }),
    (doc) => { assert.equal(doc.texts.title, 'Sales'); assert.equal(doc.chartType, 'stackedBar'); }],
  ['edit', () => ({ categories: ['A', 'B'], series: [{ name: 'Footwear', values: [1, 2] }, { name: 'New', values: [3, null] }] }),
    (doc, details) => {
      assert.deepEqual(doc.data.categories, ['A', 'B']);
      assert.equal(doc.data.series[0].color, '#112233', 'a series of the same name keeps its colour');
      assert.equal(doc.annotations.length, 0, 'an annotation ending past the data is dropped');
      assert.deepEqual(doc.dataLabels.texts, []);
      assert.ok(details.dropped.some((d) => d.includes('a1')), 'and named');
    }],
  ['edit', () => ({ aspect_ratio: 'square' }),
    (doc) => { assert.deepEqual(doc.canvas, { width: 800, height: 800 }); assert.equal(doc.layout.aspectPreset, 'square'); }],
  ['edit', () => ({ dimensions: { width: 900, height: 500 }, colors: ['red', '#00f'] }),
    (doc) => {
      assert.deepEqual(doc.canvas, { width: 900, height: 500 });
      assert.deepEqual(doc.style.palette, ['#FF0000', '#0000FF']);
      assert.equal(doc.data.series[0].color, undefined, 'the new palette shows');
    }],
  ['format_numbers', () => ({ target: 'dataLabels', prefix: '$', decimals: 1, scale: 'B' }),
    (doc, details) => {
      assert.deepEqual(doc.dataLabels.numberFormat, { prefix: '$', decimals: 1, scale: 'B' });
      assert.deepEqual(doc.axes.primaryRange.numberFormat, { prefix: '', postfix: '', decimals: null, thousandSeparator: ',', decimalSeparator: '.', scale: 'none' }, 'the value axis keeps its own');
      assert.equal(details.target, 'dataLabels');
    }],
  ['set_chart_furniture', () => ({ totals: true, legendPosition: 'rightTop', dataLabelTexts: [{ series: 'Footwear', categoryIndex: 1, text: 'peak' }] }),
    (doc) => {
      assert.equal(doc.totals.visible, true);
      assert.equal(doc.legend.position, 'rightTop');
      assert.equal(doc.legend.orientation, 'vertical');
      assert.deepEqual(doc.dataLabels.texts.at(-1), { seriesIndex: 0, categoryIndex: 1, text: 'peak' });
      assert.deepEqual(doc.dataLabels.parts, ['text', 'absolute'], 'a label text turns the text part on');
    }],
  ['set_chart_furniture', () => ({ dataLabelTexts: [{ seriesIndex: 1, category: 'East', text: '' }] }),
    (doc) => assert.deepEqual(doc.dataLabels.texts, [], 'an empty text clears the label')],
  ['style_series', () => ({ series: [{ name: 'apparel', color: '#abc', rename: 'Clothes', line: { dashStyle: 'dashed' } },
    { index: 0, categoryColors: [{ category: 'South', color: 'red' }], visible: false }] }),
    (doc, details) => {
      assert.deepEqual(doc.data.series[1], { name: 'Clothes', values: [5, 6, 7], color: '#AABBCC', line: { dashStyle: 'dashed' } });
      assert.deepEqual(doc.data.series[0].categoryColors, { 1: '#FF0000' });
      assert.equal(doc.data.series[0].visible, false);
      assert.equal(details.count, 2);
    }],
  ['configure_axes', () => ({ axes: [{ target: 'primaryRange', min: 0, max: 50, numberFormat: { postfix: '%' } }, { target: 'bottom', title: 'Region', moveTo: 'top' }] }),
    (doc) => {
      assert.equal(doc.axes.primaryRange.min, 0);
      assert.equal(doc.axes.primaryRange.max, 50);
      assert.equal(doc.axes.primaryRange.numberFormat.postfix, '%');
      assert.equal(doc.axes.domain.title, 'Region', 'the bottom side is the domain axis of a vertical chart');
      assert.equal(doc.axes.domain.side, 'top');
    }],
  ['configure_axes', () => ({ xAxisTitle: 'Year', yAxisGridlines: false, yAxisTickInterval: 5 }),
    (doc) => {
      assert.equal(doc.axes.domain.title, 'Year');
      assert.equal(doc.axes.primaryRange.gridlines, false);
      assert.equal(doc.axes.primaryRange.tickInterval, 5);
    }],
  ['set_layout', () => ({ aspectPreset: '4:3', plotMargins: { left: 0.1, right: 0.9 }, legendArea: 'leftCenter', backgroundColor: '#eee' }),
    (doc) => {
      assert.deepEqual(doc.canvas, { width: 1024, height: 768 });
      assert.equal(doc.layout.plotMargins.left, 102);
      assert.equal(doc.layout.plotMargins.right, 102);
      assert.deepEqual([doc.legend.position, doc.legend.orientation, doc.legend.visible], ['leftCenter', 'vertical', true]);
      assert.equal(doc.layout.backgroundColor, '#EEEEEE');
    }],
  ['set_layout', () => ({ canvas: { width: 640, height: 400 }, marginPreset: { side: 'top', amount: 'more' } }),
    (doc) => {
      assert.deepEqual(doc.canvas, { width: 640, height: 400 });
      assert.equal(doc.layout.plotMargins.top, 56, 'from the usual tenth, one step further in');
    }],
  ['manage_annotations', () => ({ action: 'add', kind: 'differenceArrow', startCategory: 'North', endCategory: 2, seriesName: 'Apparel', label: '+2' }),
    (doc, details) => {
      assert.equal(details.id, 'a2');
      assert.deepEqual(doc.annotations[1], { id: 'a2', kind: 'differenceArrow', startCategory: 0, endCategory: 2, seriesIndex: 1, label: '+2' });
      assert.deepEqual(details.annotations.map((a) => a.id), ['a1', 'a2']);
    }],
  ['manage_annotations', () => ({ action: 'add', kind: 'horizontalLine', value: 17, rangeAxis: 'primaryRange', dashStyle: 'dotted' }),
    (doc) => assert.deepEqual(doc.annotations[1], { id: 'a2', kind: 'horizontalLine', value: 17, rangeAxis: 'primaryRange', dashStyle: 'dotted' })],
  ['manage_annotations', () => ({ action: 'update', id: 'a1', endCategory: 'South', color: 'teal' }),
    (doc) => assert.deepEqual([doc.annotations[0].endCategory, doc.annotations[0].color], [1, '#008080'])],
  ['manage_annotations', () => ({ action: 'remove', id: 'a1' }),
    (doc, details) => { assert.deepEqual(doc.annotations, []); assert.equal(details.removed_id, 'a1'); }],
  ['manage_annotations', () => ({ action: 'clear' }), (doc, details) => { assert.deepEqual(doc.annotations, []); assert.equal(details.cleared, 1); }],
  ['manage_text_boxes', () => ({ action: 'add', text: 'Source: survey', fontColor: 'navy' }),
    (doc, details) => {
      assert.equal(details.id, 'tb1');
      assert.deepEqual(doc.textBoxes[0], { id: 'tb1', text: 'Source: survey', leftXPercentage: 0.62, topYPercentage: 0.12,
        positionRelativeTo: 'drawableChartArea', width: 160, backgroundColor: '#E8E8E8', textAlign: 'left', visible: true, fontColor: '#000080' });
      assert.deepEqual(details.text_boxes, [{ id: 'tb1', text: 'Source: survey', leftXPercentage: 0.62, topYPercentage: 0.12 }]);
    }],
  ['manage_axis_breaks', () => ({ action: 'add', domainStart: 10, domainEnd: 40, gapPixels: 30 }),
    (doc, details) => {
      assert.deepEqual(doc.axisBreaks, [{ id: 'break1', domainStart: 10, domainEnd: 40, gapPixels: 12, style: 'wave', coverageMode: null }]);
      assert.equal(details.gap, 'clamped');
    }],
  ['setup_chart_type', () => ({ waterfall: { totals: [{ columnIndex: 2, isTotal: true }], colors: { total: 'grey' }, connectors: false },
    combo: { seriesTypes: [{ name: 'Apparel', type: 'line' }], barLayout: 'clustered', rightAxisSeries: ['Apparel'] },
    pie: { size: 0.5, holeSize: 0.3, explode: ['South', 0], labelPosition: 'outside' } }),
    (doc) => {
      assert.deepEqual(doc.setup.waterfall, { totals: [{ columnIndex: 2, isTotal: true }], colors: { total: '#808080' }, connectors: false });
      assert.deepEqual(doc.setup.combo, { seriesTypes: [{ index: 1, type: 'line' }], barLayout: 'clustered', rightAxisSeries: ['Apparel'] });
      assert.deepEqual(doc.setup.pie, { scaleFactor: 0.5, innerRadiusRatio: 0.3, explode: ['South', 0], labelPosition: 'outside' });
    }],
  ['apply_house_style', () => ({ fontFamily: 'Arimo', title: { fontSize: 28, fontColor: '#123' }, totals: { fontFamily: 'Carlito' }, palette: ['black', 'orange'] }),
    (doc) => {
      assert.equal(doc.style.fontFamily, 'Arimo');
      assert.deepEqual(doc.style.title, { fontSize: 28, fontColor: '#112233' });
      assert.deepEqual(doc.style.totals, { fontFamily: 'Carlito' });
      assert.deepEqual(doc.style.palette, ['#000000', '#FFA500']);
    }],
];

function withBox(doc) {
  doc.textBoxes = [{ id: 'tb1', text: 'note', leftXPercentage: 0.1, topYPercentage: 0.1, positionRelativeTo: 'fullChart', width: null, textAlign: 'left', visible: true }];
  doc.axisBreaks = [{ id: 'b1', domainStart: 10, domainEnd: 20, gapPixels: 4, style: 'wave', coverageMode: null }];
  return doc;
}

test('text boxes and axis breaks update, remove and clear by id', () => {
  const cases = [
    ['manage_text_boxes', { action: 'update', id: 'tb1', topYPercentage: 0.5, textAlign: 'center' }, (doc) => assert.deepEqual([doc.textBoxes[0].topYPercentage, doc.textBoxes[0].textAlign], [0.5, 'center'])],
    ['manage_text_boxes', { action: 'remove', id: 'tb1' }, (doc, d) => { assert.deepEqual(doc.textBoxes, []); assert.equal(d.removed_id, 'tb1'); }],
    ['manage_text_boxes', { action: 'clear' }, (doc, d) => { assert.deepEqual(doc.textBoxes, []); assert.equal(d.cleared, 1); }],
    ['manage_axis_breaks', { action: 'update', id: 'b1', domainEnd: 30, style: 'slashPair' }, (doc) => assert.deepEqual([doc.axisBreaks[0].domainEnd, doc.axisBreaks[0].style], [30, 'slashPair'])],
    ['manage_axis_breaks', { action: 'remove', id: 'b1' }, (doc, d) => { assert.deepEqual(doc.axisBreaks, []); assert.equal(d.removed_id, 'b1'); }],
  ];
  for (const [name, args, check] of cases) {
    const start = withBox(sample());
    const snapshot = JSON.stringify(start);
    const result = ops.runChartOp(name, start, args);
    check(result.doc, result.details);
    const history = new ops.ChartHistory();
    history.record(start);
    assert.equal(JSON.stringify(history.undo(result.doc)), snapshot, `undo after ${name} ${args.action}`);
  }
  const listed = ops.runChartOp('manage_text_boxes', withBox(sample()), { action: 'list' });
  assert.equal(listed.doc, null, 'a listing changes nothing and is not refused');
  assert.deepEqual(listed.details.text_boxes.map((t) => t.id), ['tb1']);
  assert.deepEqual(ops.runChartOp('manage_annotations', sample(), { action: 'list' }).details.annotations,
    [{ id: 'a1', kind: 'cagr', value: null, startCategory: 'North', endCategory: 'East', series: 'Footwear' }]);
});

test('each mutation changes the document, leaves readiness to the page, and undo/redo restore it exactly', () => {
  for (const [name, args, check] of mutations) {
    const start = sample();
    const snapshot = JSON.stringify(start);
    const result = ops.runChartOp(name, start, args());
    assert.equal(JSON.stringify(start), snapshot, `${name} leaves the given document alone`);
    assert.equal('ready' in result.details, false, `${name}: only the page knows when its render settled`);
    check(result.doc, result.details);
    assert.equal(model.validateChartDocument(result.doc).ok, true, name);

    const history = new ops.ChartHistory();
    history.record(start);
    const undone = history.undo(result.doc);
    assert.equal(JSON.stringify(undone), snapshot, `undo after ${name}`);
    const redone = history.redo(undone);
    assert.deepEqual(redone, result.doc, `redo after ${name}`);
    assert.equal(history.redo(redone), null, 'nothing more to redo');
  }
});

test('a request that changes nothing is refused with a no-op text', () => {
  const cases = [
    ['set_chart_data', () => ({ chart_data: sample() }), /set_chart_data produced no changes/],
    ['edit', () => ({ chart_ref: 'chart-1' }), /No supported edit provided/],
    ['edit', () => ({ title: '' }), /edit produced no changes/],
    ['edit', () => ({ type: 'clusteredBar' }), /edit produced no changes/],
    ['format_numbers', () => ({ target: 'all' }), /requires at least one/],
    ['format_numbers', () => ({ prefix: '' }), /format_numbers produced no changes/],
    ['set_chart_furniture', () => ({}), /requires at least one/],
    ['set_chart_furniture', () => ({ legend: true, dataLabels: true }), /set_chart_furniture produced no changes/],
    ['style_series', () => ({ series: [{ name: 'Footwear', color: '#112233' }] }), /style_series produced no changes/],
    ['configure_axes', () => ({}), /requires at least one/],
    ['setup_chart_type', () => ({}), /requires at least one/],
    ['setup_chart_type', () => ({ pie: { scaleFactor: 0.9 } }), /setup_chart_type produced no changes/],
    ['apply_house_style', () => ({}), /requires at least one/],
    ['apply_house_style', () => ({ fontFamily: 'Carlito', title: {} }), /apply_house_style produced no changes/],
    ['manage_annotations', () => ({ action: 'update', id: 'a1' }), /requires at least one/],
    ['manage_annotations', () => ({ action: 'update', id: 'a1', startCategory: 'North' }), /manage_annotations produced no changes/],
    ['manage_text_boxes', () => ({ action: 'clear' }), /manage_text_boxes produced no changes/],
    ['manage_axis_breaks', () => ({ action: 'clear' }), /manage_axis_breaks produced no changes/],
    ['configure_axes', () => ({ axes: [{ target: 'domain', visible: true }] }), /configure_axes produced no changes/],
    ['set_layout', () => ({ chart_ref: 'chart-1' }), /requires at least one/],
    ['set_layout', () => ({ orientation: 'vertical', marginPreset: { side: 'left', amount: 'default' } }), /set_layout produced no changes/],
  ];
  for (const [name, args, text] of cases) {
    assert.throws(() => ops.runChartOp(name, sample(), args()), (error) => error instanceof ops.NoChangeError && text.test(error.message), `${name} ${JSON.stringify(args())}`);
  }
});

test('argument errors name the field and never read as a no-op', () => {
  const cases = [
    ['set_chart_data', {}, /chart_data is required/],
    ['set_chart_data', { chart_data: { canvas: { width: 10, height: 10 } } }, /canvas\.width/],
    ['edit', { colour: 'red' }, /colour is not a known field/],
    ['edit', { type: 'radar' }, /type must be one of/],
    ['edit', { series: [{ name: 'x', values: ['1'] }] }, /series\[0\]\.values\[0\] must be a number/],
    ['edit', { categories: ['A'], series: [{ name: 'x', values: [1, 2] }] }, /series\[0\]\.values has 2 values for 1 categories/],
    ['edit', { dimensions: { width: 20 } }, /dimensions\.width must be between/],
    ['edit', { aspect_ratio: 'tall' }, /aspect_ratio must be/],
    ['edit', { colors: ['red', 'nope'] }, /colors\[1\] is not a colour/],
    ['format_numbers', { decimals: 11 }, /decimals must be at most 10/],
    ['format_numbers', { decimals: 1.5 }, /decimals must be a whole number/],
    ['format_numbers', { scale: 'k' }, /scale must be one of/],
    ['format_numbers', { target: 'xAxis', prefix: '$' }, /target must be one of/],
    ['set_chart_furniture', { dataLabelParts: [] }, /dataLabelParts must name at least one/],
    ['set_chart_furniture', { dataLabelParts: ['text', 'text'] }, /dataLabelParts\[1\] repeats/],
    ['set_chart_furniture', { legendPosition: 'middle' }, /legendPosition must be one of/],
    ['set_chart_furniture', { dataLabelTexts: [{ series: 'Hats', categoryIndex: 0, text: 'x' }] }, /dataLabelTexts\[0\]\.series "Hats" names no series/],
    ['set_chart_furniture', { dataLabelTexts: [{ seriesIndex: 0, categoryIndex: 9, text: 'x' }] }, /dataLabelTexts\[0\]\.categoryIndex 9 is out of range/],
    ['set_chart_furniture', { dataLabelTexts: [{ seriesIndex: 0, text: 'x' }] }, /dataLabelTexts\[0\] must name its category/],
    ['style_series', {}, /series is required/],
    ['style_series', { series: [] }, /series must hold at least one entry/],
    ['style_series', { series: [{ color: 'red' }] }, /series\[0\] must name its series/],
    ['style_series', { series: [{ index: 5, color: 'red' }] }, /series\[0\]\.index 5 is out of range/],
    ['style_series', { series: [{ name: 'Footwear', line: { dashStyle: 'wavy' } }] }, /series\[0\]\.line\.dashStyle must be one of/],
    ['style_series', { series: [{ name: 'Footwear', bar: { radius: 2 } }] }, /series\[0\]\.bar\.radius is not a known field/],
    ['style_series', { series: [{ name: 'Footwear', categoryColors: [{ category: 'West', color: 'red' }] }] }, /categoryColors\[0\]\.category "West" names no category/],
    ['configure_axes', { axes: [] }, /axes must hold at least one update/],
    ['configure_axes', { axes: [{ min: 1 }] }, /axes\[0\]\.target is required/],
    ['configure_axes', { axes: [{ target: 'top', title: 'x' }] }, /axes\[0\]\.target "top": no axis is drawn on that side/],
    ['configure_axes', { axes: [{ target: 'primaryRange', min: 10, max: 5 }] }, /axes\[0\]\.max must be greater than min/],
    ['configure_axes', { axes: [{ target: 'primaryRange', numberFormat: { decimals: -1 } }] }, /axes\[0\]\.numberFormat\.decimals must be at least 0/],
    ['configure_axes', { yAxisMin: 'low' }, /yAxisMin must be a number or null/],
    ['set_layout', { aspectPreset: 'Wide' }, /aspectPreset must be one of/],
    ['set_layout', { canvas: { width: 640.5 } }, /canvas\.width must be a whole number/],
    ['set_layout', { canvas: null }, /canvas must be an object/],
    ['set_layout', { plotMargins: { left: 0.6, right: 0.4 } }, /plotMargins\.right must be greater than plotMargins\.left/],
    ['set_layout', { plotMargins: { top: 1.5 } }, /plotMargins\.top must be between 0 and 1/],
    ['set_layout', { marginPreset: { side: 'left' } }, /marginPreset\.amount is required/],
    ['set_layout', { backgroundColor: 'paper' }, /backgroundColor is not a colour/],
    ['manage_annotations', { kind: 'cagr' }, /action is required/],
    ['manage_annotations', { action: 'add' }, /kind is required/],
    ['manage_annotations', { action: 'add', kind: 'cagr', startCategory: 'West', endCategory: 1 }, /startCategory "West" names no category/],
    ['manage_annotations', { action: 'add', kind: 'cagr', startCategory: 0, endCategory: 1, seriesName: 'Hats' }, /seriesName "Hats" names no series/],
    ['manage_annotations', { action: 'add', kind: 'cagr', startCategory: 0, endCategory: 1, seriesIndex: 4 }, /seriesIndex 4 is out of range/],
    ['manage_annotations', { action: 'add', kind: 'cagr', startCategory: 0 }, /endCategory is required for kind cagr/],
    ['manage_annotations', { action: 'add', kind: 'horizontalLine' }, /value is required for kind horizontalLine/],
    ['manage_annotations', { action: 'add', kind: 'cagr', id: 'a1', startCategory: 0, endCategory: 1 }, /id "a1" is already used/],
    ['manage_annotations', { action: 'remove', id: 'zz' }, /id "zz" names no annotation/],
    ['manage_annotations', { action: 'remove' }, /id is required/],
    ['manage_text_boxes', { action: 'add' }, /text is required to add a text box/],
    ['manage_text_boxes', { action: 'add', text: 'x', leftXPercentage: 1.2 }, /leftXPercentage must be at most 1/],
    ['manage_text_boxes', { action: 'add', text: 'x', textAlign: 'justify' }, /textAlign must be one of/],
    ['manage_text_boxes', { action: 'update', id: 'tb9', text: 'x' }, /id "tb9" names no text box/],
    ['manage_axis_breaks', { action: 'add', domainStart: 5 }, /domainEnd is required/],
    ['manage_axis_breaks', { action: 'add', domainStart: 5, domainEnd: 5 }, /domainEnd must be greater than domainStart/],
    ['manage_axis_breaks', { action: 'add', domainStart: 5, domainEnd: 9, style: 'zigzag' }, /style must be one of/],
    ['manage_axis_breaks', { action: 'list' }, /action must be one of add, update, remove, clear$/],
    ['setup_chart_type', { waterfall: { totals: [{ isTotal: true }] } }, /waterfall\.totals\[0\]\.columnIndex is required/],
    ['setup_chart_type', { waterfall: { totals: [{ columnIndex: 3 }] } }, /waterfall\.totals\[0\]\.columnIndex 3 is out of range/],
    ['setup_chart_type', { waterfall: { colors: { up: 'red' } } }, /waterfall\.colors\.up is not a known field/],
    ['setup_chart_type', { combo: { seriesTypes: [{ index: 0, type: 'area' }] } }, /combo\.seriesTypes\[0\]\.type must be one of bar, line/],
    ['setup_chart_type', { combo: { rightAxisSeries: ['Hats'] } }, /combo\.rightAxisSeries\[0\] "Hats" names no series/],
    ['setup_chart_type', { pie: { holeSize: 0.99 } }, /pie\.holeSize must be at most 0\.95/],
    ['setup_chart_type', { pie: { explode: [7] } }, /pie\.explode\[0\] 7 is out of range/],
    ['setup_chart_type', { bar: {} }, /bar is not a known field of setup_chart_type/],
    ['apply_house_style', { title: { fontSize: 2 } }, /title\.fontSize must be at least 4/],
    ['apply_house_style', { legend: { fontColor: 'sky' } }, /legend\.fontColor is not a colour/],
    ['apply_house_style', { palette: [] }, /palette must hold at least one colour/],
    ['get_chart_state', { verbose: true }, /verbose is not a known field/],
    ['no_such_op', {}, /unknown chart operation: no_such_op/],
  ];
  for (const [name, args, text] of cases) {
    assert.throws(() => ops.runChartOp(name, sample(), args), (error) => {
      assert.match(error.message, text, `${name} ${JSON.stringify(args)}`);
      assert.doesNotMatch(error.message, NO_OP);
      assert.ok(!(error instanceof ops.NoChangeError));
      return true;
    }, `${name} ${JSON.stringify(args)} is refused`);
  }
});

test('read operations describe the chart without changing it', () => {
  const doc = sample();
  const snapshot = JSON.stringify(doc);
  const data = ops.runChartOp('get_chart_data', doc, { chart_ref: 'chart-1' });
  assert.equal(data.doc, null);
  assert.equal(data.details.chart_data, doc);
  const state = ops.runChartOp('get_chart_state', doc, null).details;
  assert.equal(state.chartType, 'clusteredBar');
  assert.deepEqual(state.series.map((s) => [s.index, s.name, s.color]), [[0, 'Footwear', '#112233'], [1, 'Apparel', '#28A197']]);
  assert.deepEqual(state.categories[2], { index: 2, name: 'East' });
  assert.equal(state.annotations[0].id, 'a1');
  assert.ok('primaryRange' in state.axes && 'numberFormat' in state.axes.primaryRange);
  assert.equal(JSON.stringify(doc), snapshot);

  const waterfall = sample();
  waterfall.chartType = 'waterfall';
  waterfall.setup.waterfall.colors = { total: '#808080' };
  assert.deepEqual(ops.runChartOp('get_chart_state', waterfall, {}).details.structure.waterfall.colors,
    { increase: '#112233', decrease: '#28A197', total: '#808080' });
  // A hidden first series lends neither colour: the next two drawn do.
  const third = { ...waterfall.data.series[1], name: 'Kids', color: '#801650' };
  const hidden = { ...waterfall, data: { ...waterfall.data, series: [{ ...waterfall.data.series[0], visible: false }, waterfall.data.series[1], third] } };
  assert.deepEqual(ops.runChartOp('get_chart_state', hidden, {}).details.structure.waterfall.colors,
    { increase: '#28A197', decrease: '#801650', total: '#808080' });

  const scatter = sample();
  scatter.chartType = 'scatter';
  assert.deepEqual(ops.runChartOp('get_chart_state', scatter, {}).details.structure.scatter.points[1], { label: 'South', x: 20, y: 6 });
});

test('the history forgets the redo branch after a new edit and keeps at most its depth', () => {
  const history = new ops.ChartHistory(2);
  const docs = [1, 2, 3, 4].map((n) => ({ ...sample(), canvas: { width: 100 * n, height: 100 } }));
  history.record(docs[0]);
  history.record(docs[1]);
  history.record(docs[2]);
  assert.equal(history.undo(docs[3]).canvas.width, 300);
  assert.equal(history.undo(docs[2]).canvas.width, 200);
  assert.equal(history.undo(docs[1]), null, 'the oldest step fell out');
  history.record(docs[1]);
  assert.equal(history.canRedo, false, 'a new edit drops what could be redone');
});

test('layout and check report a clipped title and a crowded label, and nothing once the chart is mended', async () => {
  const { loadEngine } = await import('../../web/tools/node-engine.mjs');
  const e = await loadEngine();
  const scene = (doc) => e.renderChart(doc, e.measurer).scene;
  const crowded = model.defaultChartDocument();
  crowded.canvas = { width: 420, height: 300 };
  crowded.texts.title = 'An overlong title that cannot possibly fit on one line of a chart this narrow, not even wrapped'.repeat(3);
  crowded.data = { categories: ['A', 'B', 'C', 'D', 'E', 'F'], series: [
    { name: 'Big', values: [1000, 1000, 1000, 1000, 1000, 1000] }, { name: 'Tiny', values: [1, 1, 1, 1, 1, 1] }] };
  crowded.chartType = 'stackedBar';
  crowded.totals.visible = true;

  const check = ops.runChartOp('check_chart', crowded, {}, { scene: scene(crowded) }).details;
  assert.equal(check.ok, false);
  const kinds = new Set(check.issues.map((i) => i.kind));
  assert.ok(check.issues.some((i) => i.kind === 'clipped' && i.ids[0] === 'title'), JSON.stringify(check.issues.slice(0, 5)));
  assert.ok(kinds.has('hiddenLabel') || kinds.has('collision'), 'the tiny segments have no room for their labels');

  const layout = ops.runChartOp('get_chart_layout', crowded, { include_labels: true, grid_cols: 4, grid_rows: 3 }, { scene: scene(crowded) }).details;
  assert.deepEqual(layout.canvas, { width: 420, height: 300 });
  assert.equal(layout.freeSpace.occupancy.length, 3);
  assert.equal(layout.freeSpace.occupancy[0].length, 4);
  const title = layout.regions.find((r) => r.id === 'title');
  assert.ok(title && title.normalized.x >= 0 && title.normalized.w <= 1, 'the title region in pixels and as fractions of the canvas');
  assert.ok(layout.regions.some((r) => r.id === 'axis:bottom'), 'the category axis, named by its side');

  const mended = JSON.parse(JSON.stringify(crowded));
  mended.texts.title = 'Sales';
  mended.data.series = [{ name: 'Big', values: [10, 20, 30, 40, 50, 60] }];
  mended.totals.visible = false;
  mended.canvas = { width: 900, height: 500 };
  const clean = ops.runChartOp('check_chart', mended, {}, { scene: scene(mended) }).details;
  assert.deepEqual(clean.issues, []);
  assert.equal(clean.ok, true);
  assert.ok(clean.largestFreeRect.w > 0);

  const listing = ops.runChartOp('explain_label_placement', mended, {}, { scene: scene(mended) }).details;
  assert.ok(listing.labels.some((l) => l.id === 'label:2:0'));
  const why = ops.runChartOp('explain_label_placement', mended, { label_id: 'dataLabel-2-0', top_n: 1, probe_x: 1, probe_y: 1 }, { scene: scene(mended) }).details;
  assert.equal(why.id, 'label:2:0');
  assert.equal(why.considered.length, 1);
  assert.deepEqual(why.probe.insideLabel, false);

  for (const [name, args, text] of [
    ['get_chart_layout', { grid_cols: 30 }, /grid_cols must be at most 24/],
    ['explain_label_placement', { label_id: 'label:99:0' }, /label_id "label:99:0" names no label/],
    ['explain_label_placement', { probe_x: 3 }, /probe_y is required with probe_x/],
    ['check_chart', { strict: true }, /strict is not a known field/],
  ]) assert.throws(() => ops.runChartOp(name, mended, args, { scene: scene(mended) }), text);
  assert.throws(() => ops.runChartOp('check_chart', mended, {}, {}), /has not been rendered yet/);
});

test('create starts from a fresh chart with the given type, data and texts', () => {
  const result = ops.runChartOp('create', sample(), { type: 'line', categories: ['Q1', 'Q2'], series: [{ name: 'Rev', values: [1, 2] }], title: 'New', setup: {} });
  assert.equal(result.doc.chartType, 'line');
  assert.deepEqual(result.doc.annotations, [], 'nothing of the old chart is kept');
  assert.equal(result.doc.texts.title, 'New');
  assert.throws(() => ops.runChartOp('create', sample(), { type: 'line', categories: [] }), /series is required/);
});

test('axis moves: each axis moves along its own edge pair in either orientation, refused naming moveTo across the chart', () => {
  const turned = () => {
    const d = sample();
    d.layout.orientation = 'horizontal';
    return d;
  };
  const refused = [
    [turned, 'configure_axes', { target: 'domain', moveTo: 'top' }, /moveTo "top": the domain axis moves between left and right/],
    [turned, 'configure_axes', { axes: [{ target: 'primaryRange', moveTo: 'right' }] }, /axes\[0\]\.moveTo "right": the primaryRange axis moves between bottom and top/],
    [sample, 'configure_axes', { target: 'domain', moveTo: 'left' }, /moveTo "left": the domain axis moves between bottom and top/],
    [sample, 'configure_axes', { target: 'primaryRange', moveTo: 'top' }, /moveTo "top": the primaryRange axis moves between left and right/],
  ];
  for (const [make, name, args, text] of refused) assert.throws(() => ops.runChartOp(name, make(), args), text, JSON.stringify(args));
  let doc = ops.runChartOp('configure_axes', sample(), { target: 'primaryRange', moveTo: 'right' }).doc;
  assert.equal(doc.axes.primaryRange.side, 'right');
  // A moved axis turns with the chart and stays on the far side of the plot.
  const flat = ops.runChartOp('set_layout', structuredClone(doc), { orientation: 'horizontal' }).doc;
  assert.equal(flat.axes.primaryRange.side, 'top');
  assert.equal(ops.runChartOp('set_layout', flat, { orientation: 'vertical' }).doc.axes.primaryRange.side, 'right');
  doc = ops.runChartOp('configure_axes', doc, { target: 'secondaryRange', moveTo: 'right' }).doc;
  assert.deepEqual([doc.axes.primaryRange.side, doc.axes.secondaryRange.side], [null, null], 'moved back, both value axes are on their own sides');
  // On a horizontal chart the category axis moves right, the value axis to the top.
  const moved = ops.runChartOp('configure_axes', turned(), { axes: [{ target: 'domain', moveTo: 'right' }, { target: 'primaryRange', moveTo: 'top' }] }).doc;
  assert.deepEqual([moved.axes.domain.side, moved.axes.primaryRange.side], ['right', 'top']);
  assert.equal(ops.runChartOp('configure_axes', moved, { target: 'right', title: 'Region' }).doc.axes.domain.title, 'Region', 'the moved axis is named by its new side');
  // The usual side of a horizontal chart's axis is no move and is accepted.
  assert.throws(() => ops.runChartOp('configure_axes', turned(), { target: 'domain', moveTo: 'left' }), (error) => error instanceof ops.NoChangeError);
});
