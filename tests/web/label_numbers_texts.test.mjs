// What the labels say: decimals a caller set are drawn on every value,
// share and total; without them the labels of one axis share one count of
// decimals, chosen from the labels drawn; a scatter or bubble point shows
// the label text set for it, named by its category.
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

const run = (doc, tool, args) => ops.runChartOp(tool, doc, args).doc;
// The texts drawn, by label id: what a reader sees, hidden labels left out.
function drawn(doc, role = 'dataLabel') {
  const { scene, svg } = e.renderChart(doc, e.measurer);
  const out = {};
  for (const n of scene.nodes) if (n.role === role) out[n.id] = n.text;
  // The SVG carries each drawn line of text.
  for (const text of Object.values(out)) for (const line of text.split('\n')) assert.ok(svg.includes(`>${line.replace(/&/g, '&amp;').replace(/</g, '&lt;')}<`), `"${line}" is in the SVG`);
  return out;
}
const labelled = (texts) => Object.values(texts).sort();

test('decimals the caller set are drawn on every label, share and total they cover', () => {
  const onePercent = { target: 'all', postfix: '%', decimals: 1 };
  const shares = [[70, 38.5, 71.3], [20, 16.5, 28.4], [10, 45, 0.3]];
  const cases = [
    // The 100 % chart of the fault: whole numbers in some columns, one decimal in another.
    ['100 % parts', 'stackedBar100', ['A', 'B', 'C'], shares, onePercent, 'dataLabel', ['10.0%', '16.5%', '20.0%', '28.4%', '38.5%', '45.0%', '70.0%', '71.3%']],
    ['100 % parts, no decimals', 'stackedBar100', ['A', 'B', 'C'], shares, { decimals: 0 }, 'dataLabel', ['10%', '17%', '20%', '29%', '38%', '45%', '70%', '71%']],
    ['a decimal comma on shares', 'stackedBar100', ['A', 'B'], [[1, 2], [2, 1]], { decimals: 1, decimalSeparator: ',' }, 'dataLabel', ['33,3%', '33,3%', '66,7%', '66,7%']],
    ['values of several series', 'clusteredBar', ['A', 'B'], [[1241, 1100], [1388.1, 7]], { decimals: 2 }, 'dataLabel', ['1,100.00', '1,241.00', '1,388.10', '7.00']],
    ['stack totals', 'stackedBar', ['A', 'B'], [[100, 40], [57, 41.5]], { target: 'totals', decimals: 2 }, 'total', ['157.00', '81.50']],
    ['pie shares', 'pie', ['A', 'B', 'C'], [[50, 30, 20]], { decimals: 1 }, 'dataLabel', ['A\n50.0%', 'B\n30.0%', 'C\n20.0%']],
    ['mekko headers', 'mekko', ['A', 'B'], [[60, 20], [40, 20]], { decimals: 1 }, 'total', ['100.0 · 71.4%', '40.0 · 28.6%']],
    ['a value and its share', 'clusteredBar', ['A', 'B'], [[30, 1], [10, 3]], { decimals: 1 }, 'dataLabel', ['1.0 · 25.0%', '10.0 · 25.0%', '3.0 · 75.0%', '30.0 · 75.0%']],
    ['100 % area shares', 'stackedArea100', ['A', 'B'], [[1, 2], [3, 2]], { decimals: 1 }, 'dataLabel', ['25.0%', '50.0%', '50.0%', '75.0%']],
  ];
  for (const [name, type, categories, series, format, role, want] of cases) {
    let d = chartDoc(e, type, categories, series, (x) => {
      x.dataLabels.visible = true;
      if (role === 'total' && type !== 'mekko') x.totals.visible = true;
      if (name === 'pie shares') x.dataLabels.parts = ['percentage'];
      if (name === 'a value and its share') x.dataLabels.parts = ['absolute', 'percentage'];
    });
    d = run(d, 'format_numbers', format);
    assert.deepEqual(labelled(drawn(d, role)), want, name);
  }
});

test('without decimals asked for, the labels of one axis share one count, chosen from the labels drawn', () => {
  const cases = [
    // Two series of one measure once printed "1,241" beside "1,388.1".
    ['series of one axis', 'clusteredBar', [[1241, 1100, 980], [1388.1, 1200, 2.5]], {}, ['1,100.0', '1,200.0', '1,241.0', '1,388.1', '2.5', '980.0']],
    // A part too thin for its label once forced two decimals on "38.50".
    ['a hidden small part', 'stackedBar', [[38.5, 40, 0.25], [20, 30, 40]], {}, ['20.0', '30.0', '38.5', '40.0', '40.0']],
    ['a hidden small share', 'stackedBar100', [[70, 38, 71.3], [20, 17, 28.4], [10, 45, 0.3]], {}, ['10%', '17%', '20%', '29%', '38%', '45%', '70%', '71%']],
    // Bars and a line on one axis read as one measure.
    ['a combo', 'combo', [[12, 14, 16], [31.5, 33, 35]], {
      f: (d) => (d.setup.combo = { seriesTypes: [{ index: 0, type: 'bar' }, { index: 1, type: 'line' }], barLayout: 'clustered', rightAxisSeries: [] }),
    }, ['12.0', '14.0', '16.0', '31.5', '33.0', '35.0']],
    // A bridge's total once read "536" after 512.4 and +23.2.
    ['a waterfall\'s total among its steps', 'waterfall', [[512.4, 23.2, 0]], {
      f: (d) => (d.setup.waterfall.totals = [{ columnIndex: 2, isTotal: true }]),
    }, ['+23.2', '512.4', '535.6']],
  ];
  for (const [name, type, series, { f }, want] of cases) {
    const d = chartDoc(e, type, ['A', 'B', 'C'], series, (x) => {
      x.dataLabels.visible = true;
      f?.(x);
    });
    assert.deepEqual(labelled(drawn(d)), want, name);
  }
  // A pie's shares print one count for every slice, 70.0 % beside 0.3 %.
  const pie = chartDoc(e, 'pie', ['A', 'B', 'C'], [[700, 297, 3]], (d) => (d.dataLabels.parts = ['percentage']));
  assert.deepEqual(labelled(drawn(pie)), ['A\n70.0%', 'B\n29.7%', 'C\n0.3%']);
  // Points whose labels the placer leaves out (one on top of two others)
  // do not force decimals on the points it draws.
  const crowded = chartDoc(e, 'scatter', ['A', 'B', 'C', 'D', 'E'], [[2, 2, 2, 3, 1], [5, 5, 5.004, 7, 3]], (d) => (d.dataLabels.parts = ['absolute']));
  const texts = drawn(crowded);
  const hidden = e.renderChart(crowded, e.measurer).scene.labels.filter((l) => !l.placed);
  assert.ok(hidden.length === 1 && hidden[0].id === 'label:2', `the fixture hides the third point's label: ${JSON.stringify(hidden)}`);
  assert.deepEqual(labelled(texts), ['A\n5', 'B\n5', 'D\n7', 'E\n3']);
});

test('a scatter or bubble point shows the label text set for it by its category; a series drawn as no points is refused', () => {
  const sites = ['Site 010', 'Site 011', 'Site 012', 'Site 013'];
  const scatter = () => chartDoc(e, 'scatter', sites, [[100, 200, 300, 400], [5, 7, 6, 9]]);
  const furniture = (d, texts, parts = ['text']) => run(d, 'set_chart_furniture', { dataLabels: true, dataLabelParts: parts, dataLabelTexts: texts });
  // By category name or index alone; a point without a text gets no label.
  const named = furniture(scatter(), [{ category: 'Site 011', text: 'Flagship Rotterdam' }, { categoryIndex: 3, text: 'New in 2024' }]);
  assert.deepEqual(labelled(drawn(named)), ['Flagship Rotterdam', 'New in 2024']);
  // Or with the series it is drawn from; with the value asked for too,
  // the others keep their names beside their values.
  const withValues = labelled(drawn(furniture(scatter(), [{ seriesIndex: 1, category: 'Site 011', text: 'Flagship' }], ['text', 'absolute'])));
  assert.ok(withValues.includes('Flagship\n7'), 'the point\'s own text');
  assert.deepEqual(withValues.filter((t) => t !== 'Flagship\n7').map((t) => t.split('\n')[0]), ['Site 010', 'Site 012', 'Site 013']);
  // A bubble's point too; clearing by category alone clears it.
  const bubble = furniture(chartDoc(e, 'bubble', sites, [[1, 2, 3, 4], [5, 7, 6, 9], [10, 20, 30, 40]]), [{ category: 'Site 012', text: 'Largest' }]);
  assert.deepEqual(labelled(drawn(bubble)), ['Largest']);
  assert.deepEqual(labelled(drawn(furniture(bubble, [{ category: 'Site 012', text: '' }]))), []);
  // Several y series: the category names the point of each (labelled,
  // though one may find no room).
  const two = furniture(chartDoc(e, 'scatter', sites, [[1, 2, 3, 4], [5, 7, 6, 9], [2, 3, 4, 5]]), [{ category: 'Site 012', text: 'Start' }]);
  assert.deepEqual(e.renderChart(two, e.measurer).scene.labels.map((l) => l.text), ['Start', 'Start']);
  // A series drawn as no points is refused naming the field, not ignored.
  const refusals = [
    ['the x series', scatter(), { seriesIndex: 0, category: 'Site 011', text: 'x' }, /dataLabelTexts\[0\]\.seriesIndex 0: series "S0" holds the x values/],
    ['a bubble\'s sizes', chartDoc(e, 'bubble', sites, [[1, 2, 3, 4], [5, 7, 6, 9], [10, 20, 30, 40]]), { series: 'S2', categoryIndex: 0, text: 'x' }, /dataLabelTexts\[0\]\.series "S2": series "S2" sizes the bubbles/],
    ['a hidden series', chartDoc(e, 'scatter', sites, [[1, 2, 3, 4], [5, 7, 6, 9], [2, 3, 4, 5]], (d) => (d.data.series[2].visible = false)), { seriesIndex: 2, categoryIndex: 0, text: 'x' }, /dataLabelTexts\[0\]\.seriesIndex 2: series "S2" is hidden/],
    ['no category', scatter(), { seriesIndex: 1, text: 'x' }, /dataLabelTexts\[0\] must name its category/],
  ];
  for (const [name, d, entry, message] of refusals) assert.throws(() => furniture(d, [entry]), message, name);
  // Other types keep naming a part by its series and category.
  assert.throws(() => furniture(chartDoc(e, 'clusteredBar', sites, [[1, 2, 3, 4]]), [{ category: 'Site 011', text: 'x' }]), /dataLabelTexts\[0\] must name its series/);
});
