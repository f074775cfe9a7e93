// A value axis's ticks read as the values they stand at, whatever unit they
// are printed in: each tick's text, read back as a number (its scale
// multiplied out, a share's percent divided out), is the value the axis
// places at the tick's pixel, so the ticks are distinct and evenly spaced.
// Held on every axis that prints ticks (left, right, turned, broken, both
// of a scatter's, a 100 % axis) for every scale, over ranges from a fifth
// of the scale to a thousand times it.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { loadEngine } from '../../web/tools/node-engine.mjs';
import { chartDoc } from './chart_docs.mjs';

let e;
before(async () => {
  e = await loadEngine();
});

const UNIT = { none: 1, K: 1e3, M: 1e6, B: 1e9 };
const SCALES = ['none', 'K', 'M', 'B'];
// The tops of the ranges, in the scale's unit: a fifth of it to a thousand times it.
const TOPS = [0.2, 0.26, 0.6, 1, 2, 2.6, 7.5, 26, 60, 260, 1000];
const CATS = ['A', 'B', 'C', 'D', 'E'];

// Values spread from `lo` to `hi`.
const spread = (lo, hi) => CATS.map((_, i) => lo + ((hi - lo) * i) / (CATS.length - 1));

// The number a tick's text says, in the axis' own values.
function readBack(text, { prefix = '', scale = 'none', percent = false, separator = ',' }) {
  let body = text.replace('\u2212', '-');
  assert.ok(body.replace('-', '').startsWith(prefix), `${text} starts with ${prefix}`);
  body = body.replace(prefix, '').split(separator).join('');
  if (percent) {
    assert.ok(body.endsWith('%'), `${text} is a percent`);
    return Number(body.slice(0, -1)) / 100;
  }
  const unit = scale === 'none' ? '' : scale;
  assert.ok(body.endsWith(unit), `${text} ends in ${unit}`);
  const n = Number(unit ? body.slice(0, -unit.length) : body);
  assert.ok(Number.isFinite(n), `${text} reads as a number`);
  return n * UNIT[scale];
}

// Each tick label of an axis: its text, and the value its pixel stands for
// on the axis as the scene records it (where the axis' ends sit).
function ticksOf(scene, role) {
  const axis = scene.axes.find((a) => a.role === role && a.kind === 'value');
  assert.ok(axis, `the chart has a ${role} value axis`);
  const cuts = axis.breaks ?? [];
  // Values per pixel along the axis as drawn, skipped intervals taken out.
  const perPixel = (axis.max - axis.min - cuts.reduce((s, b) => s + b.end - b.start, 0)) / (axis.pixelMax - axis.pixelMin);
  return scene.nodes
    .filter((n) => n.kind === 'text' && n.id.startsWith(`axis:${role}:label:`))
    .map((n) => {
      const pixel = axis.direction === 'x' ? n.lines[0].x : n.box.y + n.box.h / 2;
      // Above a skipped interval a value sits lower by its length.
      let at = axis.min + (pixel - axis.pixelMin) * perPixel;
      for (const b of cuts) if (at > b.start) at += b.end - b.start;
      return { text: n.lines.map((l) => l.text).join(''), at };
    })
    .sort((a, b) => a.at - b.at);
}

// The ticks read back are the values at their pixels, distinct, and a whole
// step apart (a skipped interval between two of them aside).
function assertReadTrue(scene, role, format, what) {
  const ticks = ticksOf(scene, role);
  assert.ok(ticks.length >= 3, `${what}: ${ticks.length} ticks`);
  const read = ticks.map((t) => readBack(t.text, format));
  const texts = ticks.map((t) => t.text).join(' ');
  const step = ticks[1].at - ticks[0].at;
  for (let i = 0; i < ticks.length; i++) {
    assert.ok(Math.abs(read[i] - ticks[i].at) <= Math.abs(step) * 1e-6, `${what}: "${ticks[i].text}" stands at ${ticks[i].at} (${texts})`);
    if (i && !(format.broken)) assert.ok(Math.abs(read[i] - read[i - 1] - step) <= Math.abs(step) * 1e-6, `${what}: evenly spaced (${texts})`);
  }
  assert.equal(new Set(ticks.map((t) => t.text)).size, ticks.length, `${what}: distinct (${texts})`);
  return ticks.map((t) => t.text);
}

// Drawn without data labels, which would take the value axis' place.
const render = (doc) => {
  doc.dataLabels.visible = false;
  return e.renderChart(doc, e.measurer).scene;
};

test('every scaled value axis prints ticks that read back as their values', () => {
  let axesChecked = 0;
  for (const scale of SCALES) {
    for (const top of TOPS) {
      const hi = top * UNIT[scale];
      // From a quarter of the top (a range off zero) and from near zero.
      for (const lo of [hi * 0.23, hi * 0.02]) {
        const what = (axis) => `${axis}, scale ${scale}, ${lo}..${hi}`;
        const format = { prefix: '$', scale };
        // The value axis, upright and turned, the value axis kept beside no labels.
        for (const orientation of ['vertical', 'horizontal']) {
          const doc = chartDoc(e, 'clusteredBar', CATS, [spread(lo, hi)], (d) => {
            d.layout.orientation = orientation;
            Object.assign(d.axes.primaryRange.numberFormat, format);
          });
          assertReadTrue(render(doc), 'primaryRange', format, what(`value axis ${orientation}`));
          axesChecked++;
        }
        // The right axis, a line over bars of another measure.
        const combo = chartDoc(e, 'combo', CATS, [[3, 4, 5, 6, 7], spread(lo, hi)], (d) => {
          d.setup.combo.seriesTypes = [{ index: 0, type: 'bar' }, { index: 1, type: 'line' }];
          d.setup.combo.rightAxisSeries = [1];
          d.axes.secondaryRange.numberFormat.scale = scale;
        });
        assertReadTrue(render(combo), 'secondaryRange', { scale }, what('right axis'));
        // Both axes of a scatter.
        const scatter = chartDoc(e, 'scatter', CATS, [spread(lo, hi), spread(lo, hi).reverse()], (d) => {
          d.axes.domain.numberFormat.scale = scale;
          d.axes.primaryRange.numberFormat.scale = scale;
        });
        const points = render(scatter);
        assertReadTrue(points, 'domain', { scale }, what('scatter x'));
        assertReadTrue(points, 'primaryRange', { scale }, what('scatter y'));
        axesChecked += 3;
      }
    }
  }
  assert.equal(axesChecked, SCALES.length * TOPS.length * 2 * 5);
});

test('the cases of the fault read as their values', () => {
  const bars = (values, format, f) => chartDoc(e, 'clusteredBar', CATS.slice(0, values.length), [values], (d) => {
    Object.assign(d.axes.primaryRange.numberFormat, format);
    f?.(d);
  });
  // Bars of 500 to 2,000 in K: once "$0K $1K $1K $2K $2K".
  assert.deepEqual(assertReadTrue(render(bars([500, 1000, 1500, 2000], { prefix: '$', scale: 'K' })), 'primaryRange', { prefix: '$', scale: 'K' }, 'K bars'),
    ['$0.0K', '$0.5K', '$1.0K', '$1.5K', '$2.0K']);
  // A right axis in M over 0.4 to 2.6 million: once "0M 1M 1M 2M 2M 3M 3M".
  const combo = chartDoc(e, 'combo', CATS, [[3, 4, 5, 6, 7], [4e5, 9e5, 1.5e6, 2e6, 2.6e6]], (d) => {
    d.setup.combo.seriesTypes = [{ index: 0, type: 'bar' }, { index: 1, type: 'line' }];
    d.setup.combo.rightAxisSeries = [1];
    d.axes.secondaryRange.numberFormat.scale = 'M';
  });
  assert.deepEqual(assertReadTrue(render(combo), 'secondaryRange', { scale: 'M' }, 'M right axis'), ['0.0M', '0.5M', '1.0M', '1.5M', '2.0M', '2.5M', '3.0M']);
  // A scatter's x in K over 60 to 260: once "0K" six times.
  const scatter = chartDoc(e, 'scatter', CATS, [[60, 110, 160, 210, 260], [1, 2, 3, 4, 5]], (d) => {
    d.axes.domain.numberFormat.scale = 'K';
  });
  assert.deepEqual(assertReadTrue(render(scatter), 'domain', { scale: 'K' }, 'K scatter x'), ['0.05K', '0.10K', '0.15K', '0.20K', '0.25K', '0.30K']);
  // A tick interval the caller set is printed to its own digits: 0.25 is
  // not "0.3", 250 in K is "0.25K".
  assert.deepEqual(assertReadTrue(render(bars([0.5, 1], {}, (d) => { d.axes.primaryRange.tickInterval = 0.25; })), 'primaryRange', {}, 'interval 0.25'),
    ['0.00', '0.25', '0.50', '0.75', '1.00']);
  assert.deepEqual(assertReadTrue(render(bars([500, 1000], { scale: 'K' }, (d) => { d.axes.primaryRange.tickInterval = 250; })), 'primaryRange', { scale: 'K' }, 'interval 250 in K'),
    ['0.00K', '0.25K', '0.50K', '0.75K', '1.00K']);
  // A broken axis prints the true values in its scale.
  const broken = bars([400, 600, 800, 9000], { scale: 'K' }, (d) => {
    d.axisBreaks = [{ id: 'b', domainStart: 1000, domainEnd: 8000, gapPixels: 6, style: 'slashPair', coverageMode: null }];
  });
  assertReadTrue(render(broken), 'primaryRange', { scale: 'K', broken: true }, 'broken axis in K');
  // Decimals the caller set are printed as set, on every axis that prints
  // ticks, over spans with three ticks of their last digit (a shorter one
  // prints the decimals its step needs: caller_decimal_ticks).
  for (const decimals of [0, 3]) {
    const bar = chartDoc(e, 'clusteredBar', CATS, [spread(500, 2000)], (d) => Object.assign(d.axes.primaryRange.numberFormat, { scale: 'K', decimals }));
    const points = chartDoc(e, 'scatter', CATS, [spread(600, 2600), spread(600, 2600)], (d) => {
      Object.assign(d.axes.domain.numberFormat, { scale: 'K', decimals });
      Object.assign(d.axes.primaryRange.numberFormat, { scale: 'K', decimals });
    });
    const share = chartDoc(e, 'stackedBar100', CATS, [[1, 2, 3, 4, 5], [5, 4, 3, 2, 1]], (d) => { d.axes.primaryRange.numberFormat.decimals = decimals; });
    const right = chartDoc(e, 'combo', CATS, [[3, 4, 5, 6, 7], spread(4e5, 2.6e6)], (d) => {
      d.setup.combo.seriesTypes = [{ index: 0, type: 'bar' }, { index: 1, type: 'line' }];
      d.setup.combo.rightAxisSeries = [1];
      Object.assign(d.axes.secondaryRange.numberFormat, { scale: 'M', decimals });
    });
    const places = new RegExp(decimals ? `^[^.]*\\.\\d{${decimals}}[^\\d]*$` : '^[^.]*$');
    for (const [doc, role] of [[bar, 'primaryRange'], [points, 'domain'], [points, 'primaryRange'], [share, 'primaryRange'], [right, 'secondaryRange']]) {
      const texts = ticksOf(render(doc), role).map((t) => t.text);
      assert.ok(texts.length >= 3 && texts.every((t) => places.test(t)), `${doc.chartType} ${role} at ${decimals} decimals: ${texts.join(' ')}`);
    }
  }
});

test('a 100 % axis prints its ticks in percent to the decimals of its step', () => {
  const cases = [
    // [axis min, max, tick interval, ticks printed]
    [null, null, null, ['0%', '25%', '50%', '75%', '100%']],
    [0.9, 1, null, ['90%', '92%', '94%', '96%', '98%', '100%']],
    [0.99, 1, null, ['99.0%', '99.2%', '99.4%', '99.6%', '99.8%', '100.0%']],
    [0.995, 1, null, ['99.5%', '99.6%', '99.7%', '99.8%', '99.9%', '100.0%']],
    [0, 1, 0.125, ['0.0%', '12.5%', '25.0%', '37.5%', '50.0%', '62.5%', '75.0%', '87.5%', '100.0%']],
  ];
  for (const [min, max, tickInterval, printed] of cases) {
    for (const orientation of ['vertical', 'horizontal']) {
      const doc = chartDoc(e, 'stackedBar100', CATS, [[1, 2, 3, 4, 5], [5, 4, 3, 2, 1]], (d) => {
        d.layout.orientation = orientation;
        Object.assign(d.axes.primaryRange, { min, max, tickInterval });
      });
      assert.deepEqual(assertReadTrue(render(doc), 'primaryRange', { percent: true }, `100 % axis ${orientation} ${min}..${max} by ${tickInterval}`), printed);
    }
  }
});
