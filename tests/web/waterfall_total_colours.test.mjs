// A waterfall's totals and start bars are neutral by default; a colour the
// caller gave a column wins on them as on any bar, and a column of several
// series drawn as its segments wears each series' colour, as its legend
// says, so that its split can be read.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { loadEngine } from '../../web/tools/node-engine.mjs';
import { chartDoc } from './chart_docs.mjs';

let e;
before(async () => {
  e = await loadEngine();
});

const RED = '#C00000';
const GOLD = '#B8860B';
const NAMES = ['EBIT 2023', 'Volume', 'Subtotal', 'Costs', 'EBIT 2024'];

// Totals at columns 2 and 4 (segments shown when `segments`).
function bridge(series, segments, f) {
  return chartDoc(e, 'waterfall', NAMES, series, (d) => {
    d.setup.waterfall.totals = [2, 4].map((columnIndex) => ({ columnIndex, isTotal: true, ...(segments ? { showSegments: true } : {}) }));
    f?.(d);
  });
}
const one = (f) => bridge([[148, 22, 0, -38, 0]], false, f);
const two = (segments, f) => bridge([[80, 12, 0, -14, 0], [40, 18, 0, -5, 0]], segments, f);

const fills = (d) => {
  const { scene } = e.renderChart(d, e.measurer);
  return new Map(scene.nodes.filter((n) => /^(seg|legend:swatch):/.test(n.id)).map((n) => [n.id, n.fill]));
};

test('a single series\' total wears the caller\'s colour for its column; the others keep the total colour', () => {
  const neutral = fills(one()).get('seg:2:total');
  assert.equal(fills(one()).get('seg:4:total'), neutral);
  // [case, document, wanted fill of each total column]
  const cases = [
    ['red on the last total', one((d) => (d.data.series[0].categoryColors = { 4: RED })), { 2: neutral, 4: RED }],
    ['red on the last total, a total colour set', one((d) => {
      d.data.series[0].categoryColors = { 4: RED };
      d.setup.waterfall.colors = { total: GOLD };
    }), { 2: GOLD, 4: RED }],
    ['red on a step only', one((d) => (d.data.series[0].categoryColors = { 1: RED })), { 2: neutral, 4: neutral }],
  ];
  for (const [name, d, want] of cases) {
    const f = fills(d);
    for (const [c, colour] of Object.entries(want)) assert.equal(f.get(`seg:${c}:total`), colour, `${name}: column ${c}`);
  }
});

test('on a bridge of several series, a total showing its segments and a start bar wear each series\' colour, as the legend shows', () => {
  // [case, document, columns drawn as segments, { id: a colour the caller set }]
  const cases = [
    ['segments shown', two(true), [0, 2, 4], {}],
    ['segments shown, increase and decrease colours set', two(true, (d) => (d.setup.waterfall.colors = { increase: GOLD, decrease: RED, total: '#222222' })), [0, 2, 4], {}],
    ['segments shown, the caller\'s red on one segment of a total', two(true, (d) => (d.data.series[1].categoryColors = { 4: RED })), [0, 2, 4], { 'seg:4:1': RED }],
    ['a start bar mid-bridge', two(false, (d) => d.setup.waterfall.totals.push({ columnIndex: 3, isTotal: false, startBar: true })), [0, 3], {}],
  ];
  for (const [name, d, columns, set] of cases) {
    const f = fills(d);
    const legend = [0, 1].map((s) => f.get(`legend:swatch:${s}`));
    assert.notEqual(legend[0], legend[1], name);
    // "increase" and "decrease" are the first two series' colours.
    const { increase, decrease } = d.setup.waterfall.colors;
    if (increase) assert.deepEqual(legend, [increase, decrease], `${name}: legend`);
    // Each series' step on column 1 is as its legend says.
    for (const s of [0, 1]) assert.equal(f.get(`seg:1:${s}`), legend[s], `${name}: step of series ${s}`);
    for (const c of columns) {
      for (const s of [0, 1]) assert.equal(f.get(`seg:${c}:${s}`), set[`seg:${c}:${s}`] ?? legend[s], `${name}: seg:${c}:${s}`);
    }
  }
});

test('"increase" and "decrease" colour the first two series drawn, and no default colour repeats them', () => {
  const PLUM = '#801650'; // the palette's third colour
  const three = (f) => chartDoc(e, 'waterfall', NAMES, [[80, 12, 0, -14, 0], [40, 18, 0, -5, 0], [20, 3, 0, -2, 0]], (d) => {
    d.setup.waterfall.totals = [{ columnIndex: 2, isTotal: true, showSegments: true }];
    d.setup.waterfall.colors = { increase: GOLD, decrease: PLUM };
    f?.(d);
  });
  // [case, document, each series' fill wanted on column 1: a colour, or null for "none of the others"]
  const cases = [
    ['three series', three(), [GOLD, PLUM, null]],
    ['the first hidden', three((d) => (d.data.series[0].visible = false)), [undefined, GOLD, PLUM]],
  ];
  for (const [name, d, want] of cases) {
    const f = fills(d);
    want.forEach((colour, s) => {
      const fill = f.get(`seg:1:${s}`);
      if (colour === undefined) return assert.equal(fill, undefined, `${name}: series ${s} is not drawn`);
      assert.equal(f.get(`legend:swatch:${s}`), fill, `${name}: the legend says series ${s}'s colour`);
      if (colour) assert.equal(fill, colour, `${name}: series ${s}`);
      else assert.ok(![GOLD, PLUM].includes(fill), `${name}: series ${s} in ${fill}, a colour of its own`);
    });
  }
});

test('a solid total of several series wears a colour every series gave its column, else the total colour', () => {
  const neutral = fills(two(false)).get('seg:4:total');
  // [case, the series' colours of column 4, the total's fill wanted]
  const cases = [
    ['both series red', [RED, RED], RED],
    // Whose colour the column would wear is not the caller's to say
    // through one of its series.
    ['one series red', [RED, undefined], neutral],
    ['red and gold', [RED, GOLD], neutral],
  ];
  for (const [name, colours, want] of cases) {
    const f = fills(two(false, (d) => colours.forEach((c, s) => c && (d.data.series[s].categoryColors = { 4: c }))));
    assert.equal(f.get('seg:4:total'), want, name);
    assert.equal(f.get('seg:2:total'), neutral, `${name}: the other total`);
  }
});
