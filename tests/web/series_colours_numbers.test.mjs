// Charts that read true for every series, background and number: series
// past the palette get colours of their own, a stack's legend lists it as it
// stands, default colours reach their contrast on any background, and labels
// never print a non-zero value as zero or pad big ones with decimals.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { loadEngine } from '../../web/tools/node-engine.mjs';
import { loadPageModule } from '../../web/tools/node-module.mjs';

let e;
let ops;
before(async () => {
  e = await loadEngine();
  ops = await loadPageModule('web/src/chart/ops/registry.ts');
});

function chart(type, categories, series, f) {
  const d = e.defaultChartDocument();
  d.chartType = type;
  d.texts.title = 'Title';
  d.data = { categories, series: series.map((values, i) => ({ name: `Series ${i + 1}`, values })) };
  f?.(d);
  assert.deepEqual(e.validateChartDocument(d), { ok: true, error: null });
  return d;
}
const render = (d, background = null) => e.renderChart(d, e.measurer, { background }).scene;
const nodes = (scene, re) => scene.nodes.filter((n) => re.test(n.id));
const fillOf = (n) => (n.kind === 'line' || (n.kind === 'path' && n.fill === 'none') ? n.stroke : n.fill);

// WCAG 2.x, worked out here rather than borrowed from the engine.
function luminance(hex) {
  const [r, g, b] = [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16) / 255).map((c) => (c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4));
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}
const contrast = (a, b) => (Math.max(luminance(a), luminance(b)) + 0.05) / (Math.min(luminance(a), luminance(b)) + 0.05);

const many = (n, k = 3) => Array.from({ length: n }, (_, i) => Array.from({ length: k }, (_, c) => 10 + ((i * 7 + c * 3) % 11)));
const names = (n) => Array.from({ length: n }, (_, i) => `C${i + 1}`);

// [case, document, how to read each series' colour in the plot]
const colourCases = () => [
  ['stacked bars, 10 series, house palette', chart('stackedBar', names(3), many(10)), (s, i) => fillOf(s.nodes.find((n) => n.id === `seg:0:${i}`))],
  ['clustered bars, 12 series, apply_house_style palette of 3', (() => {
    const d = chart('clusteredBar', names(2), many(12, 2));
    return ops.runChartOp('apply_house_style', d, { palette: ['#0B3C5D', '#D9B310', '#328CC1'] }).doc;
  })(), (s, i) => fillOf(s.nodes.find((n) => n.id === `seg:0:${i}`))],
  ['lines, 12 series, stored palette of 6', chart('line', names(4), many(12, 4), (d) => (d.style.palette = ['#003F5C', '#58508D', '#BC5090', '#FF6361', '#FFA600', '#2F4B7C'])), (s, i) => fillOf(s.nodes.find((n) => n.id === `line:${i}`))],
  ['stacked areas, 9 series', chart('stackedArea', names(4), many(9, 4)), (s, i) => fillOf(s.nodes.find((n) => n.id === `area:${i}`))],
  ['pie, 12 slices', chart('pie', names(12), [Array.from({ length: 12 }, (_, c) => 30 - c)]), (s, i) => fillOf(s.nodes.find((n) => n.id === `seg:${i}:0`))],
];

test('series past the palette take colours of their own, in the plot and the legend; those within it keep theirs', () => {
  for (const [name, d, colourOf] of colourCases()) {
    const scene = render(d);
    const count = d.chartType === 'pie' ? d.data.categories.length : d.data.series.length;
    const colours = Array.from({ length: count }, (_, i) => colourOf(scene, i));
    assert.equal(new Set(colours).size, count, `${name}: ${colours.join(' ')}`);
    const palette = d.style.palette;
    colours.slice(0, palette.length).forEach((c, i) => assert.equal(c, palette[i].toUpperCase(), `${name}: series ${i + 1} keeps its palette colour`));
    // Extension colours are in the house manner: marks at 3:1 on white.
    for (const c of colours.slice(palette.length)) assert.ok(contrast(c, '#FFFFFF') >= 3, `${name}: ${c} on white`);
    if (d.chartType !== 'pie') {
      for (let i = 0; i < count; i++) assert.equal(fillOf(scene.nodes.find((n) => n.id === `legend:swatch:${i}`)), colours[i], `${name}: legend swatch ${i}`);
    }
  }
  // A colour a caller set wins, past the palette too.
  const own = chart('stackedBar', names(2), many(8, 2), (d) => (d.data.series[6].color = '#FF0000'));
  assert.equal(render(own).nodes.find((n) => n.id === 'seg:0:6').fill, '#FF0000');
});

// The palette's own rule, past its end: each default colour there reaches
// 3:1 against the background and against the series either side, so the
// series part in greyscale; a caller's colours are kept and the defaults
// beside them move instead. With the house palette on white the rule
// holds for the first 18 colours; past them distance in colour takes over
// (slice_colours.test.mjs).
test('colours past the palette reach 3:1 against the background and their neighbours; a caller\'s colours stay', () => {
  const cases = [
    ['20 series on white: the palette, then the extension', chart('stackedBar', names(2), many(20, 2)), null, {}],
    ['20 series on a dark export', chart('stackedBar', names(2), many(20, 2)), '#0F172A', {}],
    ['20 series on mid grey', chart('stackedBar', names(2), many(20, 2)), '#7F7F7F', {}],
    ['a palette of 3 from apply_house_style', ops.runChartOp('apply_house_style', chart('stackedBar', names(2), many(12, 2)), { palette: ['#0B3C5D', '#D9B310', '#328CC1'] }).doc, null, {}],
    ['caller colours beside defaults', chart('stackedBar', names(2), many(12, 2)), null, { 6: '#A285D1', 9: '#0B0B45' }],
    ['pie, 14 slices', chart('pie', names(14), [Array.from({ length: 14 }, (_, c) => 40 - c)]), null, {}],
  ];
  for (const [name, d, background, own] of cases) {
    for (const [i, colour] of Object.entries(own)) d.data.series[i].color = colour;
    const scene = render(d, background);
    const bg = scene.background;
    const pie = d.chartType === 'pie';
    const count = pie ? d.data.categories.length : d.data.series.length;
    const colours = Array.from({ length: count }, (_, i) => fillOf(scene.nodes.find((n) => n.id === (pie ? `seg:${i}:0` : `seg:0:${i}`))));
    const palette = d.style.palette.length;
    for (const [i, colour] of Object.entries(own)) assert.equal(colours[i], colour, `${name}: series ${i} keeps its colour`);
    const isDefault = (i) => i >= palette && !(i in own);
    for (let i = palette; i < count; i++) {
      if (!isDefault(i)) continue;
      assert.ok(contrast(colours[i], bg) >= 3, `${name}: series ${i} ${colours[i]} on ${bg}: ${contrast(colours[i], bg).toFixed(2)}:1`);
      const onWhite = bg === '#FFFFFF' && d.style.palette.join() === e.defaultChartDocument().style.palette.join();
      for (const j of [i - 1, i + 1].filter((j) => j < count && (!onWhite || Math.max(i, j) < 18))) {
        assert.ok(contrast(colours[i], colours[j]) >= 3, `${name}: series ${i} ${colours[i]} beside ${j} ${colours[j]}: ${contrast(colours[i], colours[j]).toFixed(2)}:1`);
      }
    }
    // Still a colour of its own for each series within the extension.
    const extension = colours.slice(palette, palette + 12);
    assert.equal(new Set(extension).size, extension.length, `${name}: ${extension.join(' ')}`);
  }
});

test('a stack\'s legend lists its series as the stack stands; legendReverseOrder still turns it round', () => {
  const order = (scene) => nodes(scene, /^legend:swatch:/).map((n) => Number(n.id.split(':')[2]));
  const cases = [
    ['stacked columns: top segment first', chart('stackedBar', names(3), many(4)), [3, 2, 1, 0]],
    ['100% stacked columns', chart('stackedBar100', names(3), many(3)), [2, 1, 0]],
    ['stacked areas', chart('stackedArea', names(3), many(3)), [2, 1, 0]],
    ['mekko', chart('mekko', names(3), many(3)), [2, 1, 0]],
    ['waterfall of several series: its totals and rises stack as columns do', chart('waterfall', names(3), many(3)), [2, 1, 0]],
    ['asked to reverse: bottom segment first', chart('stackedBar', names(3), many(4), (d) => (d.legend.reverseOrder = true)), [0, 1, 2, 3]],
    ['stacked bars run left to right: left segment first', chart('stackedBar', names(3), many(3), (d) => (d.layout.orientation = 'horizontal')), [0, 1, 2]],
    ['clustered bars keep series order', chart('clusteredBar', names(3), many(3)), [0, 1, 2]],
  ];
  for (const [name, d, want] of cases) assert.deepEqual(order(render(d)), want, name);
});

// Every mark in a series colour at 3:1 and every text at 4.5:1 against the
// background, with default colours; check_chart reads the texts, including
// the labels inside bars and slices, against what they are drawn on.
test('on dark and light backgrounds default colours reach 3:1 for marks and 4.5:1 for text; a caller\'s colours are kept', () => {
  const target = (d) => (d.annotations = [{ id: 't', kind: 'horizontalLine', value: 25 }]);
  const cases = [
    ['stacked bars with a target line, dark export', chart('stackedBar', names(3), many(8), target), '#0F172A'],
    ['clustered bars with a target line and a CAGR, black layout', chart('clusteredBar', names(4), many(3, 4), (d) => {
      target(d);
      d.annotations.push({ id: 'c', kind: 'cagr', startCategory: 0, endCategory: 3 });
      d.layout.backgroundColor = '#000000';
    }), null],
    ['lines, dark grey export', chart('line', names(5), many(4, 5)), '#2B2B2B'],
    ['donut, navy export', chart('donut', names(6), [[30, 25, 20, 12, 8, 5]]), '#12436D'],
    ['scatter with a level line, dark export', chart('scatter', names(5), [[1, 2, 3, 4, 5], [3, 1, 4, 1, 5], [2, 7, 1, 8, 2]], target), '#1E1E1E'],
    ['waterfall, dark export', chart('waterfall', names(4), [[100, 20, -15, 0]], (d) => (d.setup.waterfall.totals = [{ columnIndex: 3, isTotal: true }])), '#0F172A'],
    ['combo with a right axis, white', chart('combo', names(4), [[300, 320, 340, 360], [5.5, 6.1, 6.8, 7.2]], (d) => {
      d.setup.combo = { ...d.setup.combo, seriesTypes: [{ index: 0, type: 'bar' }, { index: 1, type: 'line' }], rightAxisSeries: [1] };
    }), null],
    ['stacked bars, mid grey layout', chart('stackedBar', names(3), many(6)), '#7F7F7F'],
    ['bubbles with their labels inside, dark export', chart('bubble', ['Germany', 'France', 'Spain'], [[1, 2, 3], [4, 6, 5], [800, 600, 700]]), '#0F172A'],
  ];
  const marks = new Set(['segment', 'line', 'area', 'slice', 'point', 'legendSwatch', 'annotation']);
  for (const [name, d, background] of cases) {
    const scene = render(d, background);
    const bg = scene.background;
    for (const n of scene.nodes.filter((x) => marks.has(x.role))) {
      const colour = fillOf(n);
      if (n.id.startsWith('seg:') && n.id.endsWith(':total')) continue;
      // A reference line's casing parts it from the bars it crosses; it is
      // cut in the background's colour, not read as a mark.
      if (n.id.startsWith('annotation:') && n.id.endsWith(':casing')) continue;
      assert.ok(contrast(colour, bg) >= 3, `${name}: ${n.id} ${colour} on ${bg} is ${contrast(colour, bg).toFixed(2)}:1`);
    }
    const found = ops.runChartOp('check_chart', d, {}, { scene }).details.issues.filter((i) => i.kind === 'illegible');
    assert.deepEqual(found, [], name);
  }
  // Colours a caller set are kept on a dark background.
  const own = chart('stackedBar', names(2), many(2, 2), (d) => {
    d.data.series[0].color = '#12436D';
    d.annotations = [{ id: 't', kind: 'horizontalLine', value: 5, color: '#404040' }];
  });
  const scene = render(own, '#0F172A');
  assert.equal(scene.nodes.find((n) => n.id === 'seg:0:0').fill, '#12436D');
  assert.equal(scene.nodes.find((n) => n.id === 'annotation:t').stroke, '#404040');
  assert.equal(scene.nodes.find((n) => n.id === 'annotation:t:label').color, '#404040');
  // On white the house palette and the target line are as they always were.
  const white = render(chart('stackedBar', names(2), many(6, 2), target));
  assert.deepEqual([0, 1, 2, 3, 4, 5].map((i) => white.nodes.find((n) => n.id === `seg:0:${i}`).fill), e.defaultChartDocument().style.palette);
  assert.equal(white.nodes.find((n) => n.id === 'annotation:t').stroke, '#404040');
});

// The labels' texts, placed or not: how a label reads is what is asked here.
const labelsOf = (scene, series) => scene.labels.filter((l) => new RegExp(`^label:\\d+:${series}$`).test(l.id)).sort((a, b) => Number(a.id.split(':')[1]) - Number(b.id.split(':')[1])).map((l) => l.text);

test('labels with no decimals asked for: shared along a series, never zero for a non-zero value, never padded past 100', () => {
  const dollars = (d) => (d.axes.primaryRange.numberFormat.prefix = '$');
  const cases = [
    ['tiny next to big', 'clusteredBar', [0.004, 12000, 3.5], dollars, ['$0.004', '$12,000', '$3.5']],
    ['all tiny', 'clusteredBar', [0.004, 0.0125, 0.5], dollars, ['$0.004', '$0.013', '$0.5']],
    ['equal decimals while every value shows', 'clusteredBar', [1.5, 2.25, 3], null, ['1.50', '2.25', '3.00']],
    ['whole numbers stay whole', 'clusteredBar', [12000, 8000, 15000], dollars, ['$12,000', '$8,000', '$15,000']],
    ['negative tiny', 'clusteredBar', [-0.004, 5, 7], null, ['\u22120.004', '5', '7']],
    ['in thousands', 'clusteredBar', [1500, 4, 2000], (d) => (d.axes.primaryRange.numberFormat.scale = 'K'), ['1.5K', '0.004K', '2K']],
    ['line', 'line', [0.004, 12000, 3.5], dollars, ['$0.004', '$12,000', '$3.5']],
    ['stacked area', 'stackedArea', [0.004, 12000, 3.5], dollars, ['$0.004', '$12,000', '$3.5']],
    ['decimals the caller set win', 'clusteredBar', [0.004, 12000, 3.5], (d) => {
      dollars(d);
      d.axes.primaryRange.numberFormat.decimals = 0;
    }, ['$0', '$12,000', '$4']],
  ];
  for (const [name, type, values, f, want] of cases) {
    const d = chart(type, names(3), [values], (x) => {
      x.dataLabels.visible = true;
      f?.(x);
    });
    assert.deepEqual(labelsOf(render(d), 0), want, name);
  }
  // A pie is one series; a bubble's labels follow its sizes.
  const pie = render(chart('pie', ['A', 'B', 'C'], [[0.004, 12000, 3.5]], dollars));
  assert.deepEqual(['A', 'B', 'C'].map((n) => pie.nodes.find((x) => x.role === 'dataLabel' && x.text.startsWith(n))?.text.split('\n')[1]), ['$0.004', '$12,000', '$3.5']);
  const bubble = render(chart('bubble', ['A', 'B', 'C'], [[1, 2, 3], [4, 5, 6], [0.004, 1200, 3.5]]));
  assert.deepEqual(nodes(bubble, /^label:/).map((n) => n.text.split('\n')[1]).sort(), ['0.004', '1,200', '3.5'].sort());
  // Shares and changes in percent: a share or change that is there never reads 0%.
  const shares = render(chart('pie', ['A', 'B', 'C'], [[995, 3, 2]], (d) => (d.dataLabels.parts = ['percentage'])));
  assert.deepEqual(['A', 'B', 'C'].map((n) => shares.labels.find((l) => l.text.startsWith(n)).text.split('\n')[1]), ['99.5%', '0.3%', '0.2%']);
  const change = render(chart('clusteredBar', names(2), [[1000, 1003]], (d) => (d.annotations = [{ id: 'd', kind: 'differenceArrow', startCategory: 0, endCategory: 1, seriesIndex: 0 }])));
  assert.equal(change.labels.find((l) => l.id === 'annotation:d:label').text, '+0.3%');
});

test('stack totals and mekko headers print one decimals count along their row', () => {
  const totals = render(chart('stackedBar', names(2), [[100, 40], [57, 41.5]], (d) => (d.totals.visible = true)));
  assert.deepEqual(nodes(totals, /^total:\d+$/).map((n) => n.text), ['157.0', '81.5']);
  const tiny = render(chart('stackedBar', names(2), [[0.002, 1000], [0.002, 200]], (d) => (d.totals.visible = true)));
  assert.deepEqual(nodes(tiny, /^total:\d+$/).map((n) => n.text), ['0.004', '1,200']);
  const mekko = render(chart('mekko', names(2), [[100, 40], [57, 41.5]]));
  assert.deepEqual(nodes(mekko, /^total:\d+$/).map((n) => n.text.split(' · ')[0]), ['157.0', '81.5']);
  const asked = render(chart('stackedBar', names(2), [[100, 40], [57, 41.5]], (d) => {
    d.totals.visible = true;
    d.axes.primaryRange.numberFormat.decimals = 0;
  }));
  assert.deepEqual(nodes(asked, /^total:\d+$/).map((n) => n.text), ['157', '82']);
});

// A pie's slices close a ring: its last slice past the palette meets the
// first as well as the one before. With an even count both reach 3:1; with
// an odd one no colour can (contrast is lightness alone, and only two
// lightnesses reach 3:1 on one background), so the last comes as near as
// it can against both rather than wearing the first's lightness.
test('a pie\'s last colour past the palette is held apart from its first slice too; a caller\'s colours stay', () => {
  for (const background of [null, '#0F172A']) {
    for (let n = 7; n <= 16; n++) {
      for (const own of [{}, { [n - 1]: '#A285D1' }]) {
        const d = chart('donut', names(n), [Array.from({ length: n }, (_, c) => 20 + (c % 3))], (doc) => {
          for (const [c, colour] of Object.entries(own)) doc.data.series[0].categoryColors = { [c]: colour };
        });
        const scene = render(d, background);
        const fills = Array.from({ length: n }, (_, c) => fillOf(scene.nodes.find((x) => x.id === `seg:${c}:0`)));
        const what = `${n} slices on ${scene.background}${Object.keys(own).length ? ', the last set by the caller' : ''}`;
        if (Object.keys(own).length) {
          assert.equal(fills[n - 1], own[n - 1], `${what}: kept`);
          continue;
        }
        const [last, first, before] = [fills[n - 1], fills[0], fills[n - 2]];
        const least = Math.min(contrast(last, first), contrast(last, before), contrast(last, scene.background));
        assert.ok(least >= (n % 2 ? 2 : 3), `${what}: ${last} against first ${first} ${contrast(last, first).toFixed(2)}:1, before ${before} ${contrast(last, before).toFixed(2)}:1`);
      }
    }
  }
});
