// The chart window's panels in Node: the wire form of right-click menus, the
// data panel's grid both ways and its edits, the menu's series edits, and
// finding the series under the pointer.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { loadPageModule } from '../../web/tools/node-module.mjs';

let menu, edits, model, chartMenus, panel;
before(async () => {
  menu = await loadPageModule('web/src/host/context_menu.ts');
  edits = await loadPageModule('web/src/chart/ops/panel_edits.ts');
  model = await loadPageModule('web/src/chart/model/index.ts');
  chartMenus = await loadPageModule('web/src/host/chart_menus.ts');
  panel = await loadPageModule('web/src/host/data_panel.ts');
});

function sample() {
  const doc = model.defaultChartDocument();
  doc.data = {
    categories: ['North', 'South'],
    series: [
      { name: 'Footwear', values: [10, 20], color: '#112233' },
      { name: 'Apparel', values: [5, null] },
      { name: 'Bags', values: [1, 2] },
    ],
  };
  doc.annotations = [
    { id: 'a1', kind: 'cagr', startCategory: 0, endCategory: 1, seriesIndex: 1 },
    { id: 'a2', kind: 'cagr', startCategory: 0, endCategory: 1, seriesIndex: 2 },
  ];
  doc.dataLabels.texts = [{ seriesIndex: 2, categoryIndex: 0, text: 'x' }];
  return doc;
}

test('menus: ids per generation, headers, tidy separators, icons sent once', () => {
  const run = () => {};
  const entries = [
    { kind: 'separator' },
    { kind: 'item', label: 'Colour', icon: { name: 'swatch', color: '#12436D' }, run },
    { kind: 'separator' },
    { kind: 'separator' },
    { kind: 'header', label: 'Series' },
    { kind: 'check', label: 'Labels', checked: true, run },
    { kind: 'submenu', label: 'More', items: [{ kind: 'separator' }, { kind: 'item', label: 'Delete', enabled: false, run }, { kind: 'separator' }] },
    { kind: 'separator' },
  ];
  const built = menu.buildMenu(entries, 7, new Set(), () => 'AAAA');
  assert.deepEqual(built.items, [
    { kind: 'item', id: 'qfctx-7-0', label: 'Colour', enabled: true, accelerator: null, icon: { key: 'swatch@#12436D@36', rgba: 'AAAA', width: 36, height: 36 } },
    { kind: 'separator' },
    { kind: 'item', id: 'qfctx-7-1', label: 'Series', enabled: false, accelerator: null, icon: null },
    { kind: 'check', id: 'qfctx-7-2', label: 'Labels', enabled: true, checked: true },
    { kind: 'submenu', label: 'More', enabled: true, items: [{ kind: 'item', id: 'qfctx-7-3', label: 'Delete', enabled: false, accelerator: null, icon: null }] },
  ]);
  assert.deepEqual([...built.handlers.keys()], ['qfctx-7-0', 'qfctx-7-2', 'qfctx-7-3'], 'a header runs nothing');
  assert.deepEqual(built.iconKeys, ['swatch@#12436D@36']);

  const again = menu.buildMenu(entries, 8, new Set(built.iconKeys), () => 'AAAA');
  assert.equal(again.items[0].icon.rgba, null, 'a key already sent goes without its pixels');
  assert.equal(again.items[0].id, 'qfctx-8-0');
  assert.ok(menu.onlySeparators(menu.buildMenu([{ kind: 'separator' }], 1, new Set(), () => null).items));
});

test('data grid: the chart as rows, and rows back with blanks dropped and numbers read', () => {
  const doc = sample();
  assert.deepEqual(edits.chartToGrid(doc), [['', 'North', 'South'], ['Footwear', 10, 20], ['Apparel', 5, null], ['Bags', 1, 2]]);
  const grid = [
    ['', 'North', 'South', ''],
    ['Footwear', '1,234.5', '3,5', null],
    ['', '', '', ''],
    ['Apparel', '−2', 'n/a', ''],
    ['', '7', '', ''],
  ];
  assert.deepEqual(edits.gridToData(grid), {
    categories: ['North', 'South'],
    series: [
      { name: 'Footwear', values: [1234.5, 3.5] },
      { name: 'Apparel', values: [-2, null] },
      { name: 'Series 3', values: [7, null] },
    ],
  });
  const cases = [[' 42 ', 42], ['1e3', 1000], ["1'000", 1000], ['12abc', null], ['', null], [null, null], [Infinity, null], ['.5', 0.5]];
  for (const [cell, want] of cases) assert.equal(edits.cellNumber(cell), want, JSON.stringify(cell));
});

test('data grid edits: values change, renamed rows keep their colour, an empty grid is refused', () => {
  const doc = sample();
  const grid = edits.chartToGrid(doc);
  grid[1][1] = '42';
  grid[1][0] = 'Shoes';
  const next = edits.applyGrid(doc, grid);
  assert.deepEqual(next.data.series.map((s) => [s.name, s.values, s.color]), [['Shoes', [42, 20], '#112233'], ['Apparel', [5, null], undefined], ['Bags', [1, 2], undefined]]);
  assert.equal(doc.data.series[0].values[0], 10, 'the document itself is left as it was');
  assert.equal(edits.applyGrid(doc, edits.chartToGrid(doc)), null, 'an unchanged grid changes nothing');
  assert.throws(() => edits.applyGrid(doc, [['', 'North']]), /at least one series/);
});

test('transpose swaps series and categories, twice gives the data back', () => {
  const doc = sample();
  const once = edits.transposeChart(doc);
  assert.deepEqual(once.data.categories, ['Footwear', 'Apparel', 'Bags']);
  assert.deepEqual(once.data.series.map((s) => [s.name, s.values]), [['North', [10, 5, 1]], ['South', [20, null, 2]]]);
  const twice = edits.transposeChart(once);
  assert.deepEqual(twice.data.categories, doc.data.categories);
  assert.deepEqual(twice.data.series.map((s) => s.values), doc.data.series.map((s) => s.values));
});

test('menu edits: colour, data labels, and delete moving later settings down', () => {
  const doc = sample();
  assert.equal(edits.setSeriesColour(doc, 1, '#abc').data.series[1].color, '#AABBCC');
  assert.equal(edits.setSeriesColour(doc, 0, '#112233'), null);
  assert.equal(edits.setDataLabels(doc, false).dataLabels.visible, false);
  assert.equal(edits.setDataLabels(doc, true), null);

  const deleted = edits.deleteSeries(doc, 1);
  assert.deepEqual(deleted.data.series.map((s) => s.name), ['Footwear', 'Bags']);
  assert.deepEqual(deleted.annotations.map((a) => [a.id, a.seriesIndex]), [['a2', 1]], "the deleted series' annotation goes, a later one moves down");
  assert.deepEqual(deleted.dataLabels.texts, [{ seriesIndex: 1, categoryIndex: 0, text: 'x' }]);
  assert.equal(edits.deleteSeries(doc, 5), null);
  const single = sample();
  single.data.series = [single.data.series[0]];
  single.annotations = [];
  single.dataLabels.texts = [];
  assert.throws(() => edits.deleteSeries(single, 0), /last series/);
});

test('the series under the pointer is the topmost mark that covers it', () => {
  const node = (id, series, x, y, w, h) => ({ id, kind: 'rect', role: 'segment', fill: '#000', box: { x, y, w, h }, ...(series === null ? {} : { data: { series } }) });
  const scene = { width: 100, height: 100, nodes: [node('bg', null, 0, 0, 100, 100), node('a', 0, 10, 10, 30, 80), node('b', 1, 30, 10, 30, 80), node('t', null, 30, 10, 10, 10)] };
  assert.equal(chartMenus.seriesAt(scene, 15, 50), 0);
  assert.equal(chartMenus.seriesAt(scene, 35, 50), 1, 'the later mark is drawn on top');
  assert.equal(chartMenus.seriesAt(scene, 35, 12), 1, 'marks without a series do not hide one');
  assert.equal(chartMenus.seriesAt(scene, 80, 50), null);
});

test('a cell typed on an out-of-date grid lands in the chart as it is now', () => {
  const now = [['', 'North', 'South'], ['Footwear', 11, 20]];
  assert.deepEqual(panel.gridWithCell(now, { row: 1, column: 2, text: '25' }), [['', 'North', 'South'], ['Footwear', 11, '25']]);
  assert.deepEqual(panel.gridWithCell(now, { row: 2, column: 0, text: 'Bags' }), [['', 'North', 'South'], ['Footwear', 11, 20], ['Bags']]);
  assert.deepEqual(panel.gridWithCell(now, { row: 1, column: 1, text: ' ' }), [['', 'North', 'South'], ['Footwear', null, 20]]);
  assert.deepEqual(panel.gridWithCell(now, { row: 9, column: 1, text: '1' }), now, 'a cell beyond the spare row is dropped');
  assert.equal(now[1][2], 20, 'the grid given is left as it was');
});
