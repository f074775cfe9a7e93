// With the decimals a caller set, a value axis's ticks still each print
// their own value: the axis takes a step those decimals can show (whole K
// at no decimals: a step of 1K or more), or, where no such step leaves it
// three ticks, prints the decimals its step needs and says so. Held on every
// family with a value axis (left, right, turned, both of a scatter's, a
// 100 % axis), for each scale, 0 to 2 decimals and ranges from 0.4 to 2,240
// of the printed unit; each tick read back against the value its pixel
// stands for, at the precision it prints, by arithmetic of its own.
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

const CATS = ['A', 'B', 'C', 'D', 'E'];
const UNIT = { none: 1, K: 1e3, M: 1e6, B: 1e9 };
// The tops of the ranges in the printed unit, each from 0.4 of that unit.
const TOPS = [0.42, 0.9, 2.24, 2.61, 7.5, 26, 240, 2240];
// How clients write the unit: a scale letter, or "bn" and "%" after values
// already in that unit.
const FORMATS = [
  { scale: 'K', prefix: '€' },
  { scale: 'M', prefix: '$' },
  { scale: 'B' },
  { scale: 'none', postfix: 'bn' },
  { scale: 'none', postfix: '%' },
];

const spread = (lo, hi) => CATS.map((_, i) => lo + ((hi - lo) * i) / (CATS.length - 1));
const render = (doc) => {
  doc.dataLabels.visible = false;
  return e.renderChart(doc, e.measurer).scene;
};

// Each tick label of an axis: its text and the value at its pixel, from
// where the scene says the axis' ends sit.
function ticksOf(scene, role) {
  const axis = scene.axes.find((a) => a.role === role && a.kind === 'value');
  assert.ok(axis, `a ${role} value axis`);
  const perPixel = (axis.max - axis.min) / (axis.pixelMax - axis.pixelMin);
  return scene.nodes
    .filter((n) => n.kind === 'text' && n.id.startsWith(`axis:${role}:label:`))
    .map((n) => ({ text: n.lines.map((l) => l.text).join(''), at: axis.min + ((axis.direction === 'x' ? n.lines[0].x : n.box.y + n.box.h / 2) - axis.pixelMin) * perPixel }))
    .sort((a, b) => a.at - b.at);
}

// A tick's text taken apart: its number (in the printed unit) and the
// decimals it prints.
function parse(text, { prefix = '', postfix = '', scale = 'none', percent = false }) {
  const m = /^(\u2212?)(.*?)([\d,]+)(?:\.(\d+))?(.*)$/.exec(text);
  assert.ok(m, `"${text}" is a number`);
  const [, minus, before, whole, fraction = '', after] = m;
  assert.equal(before, prefix, `"${text}" starts with ${prefix}`);
  assert.equal(after, percent ? '%' : `${scale === 'none' ? '' : scale}${postfix}`, `"${text}" ends in its unit`);
  return { number: (minus ? -1 : 1) * Number(`${whole.replaceAll(',', '')}.${fraction || '0'}`), decimals: fraction.length };
}

// Every tick prints the value it stands at, at the decimals it prints, and
// no two print alike; the decimals are the caller's unless the chart says
// it prints others, and then only as many as the step needs. Answers the
// decimals printed.
function assertTicksTrue(scene, role, format, what) {
  const ticks = ticksOf(scene, role);
  const texts = ticks.map((t) => t.text).join(' ');
  assert.ok(ticks.length >= 3, `${what}: ${texts}`);
  const unit = format.percent ? 0.01 : UNIT[format.scale ?? 'none'];
  const step = (ticks[1].at - ticks[0].at) / unit;
  const printed = new Set();
  for (const t of ticks) {
    const { number, decimals } = parse(t.text, format);
    printed.add(decimals);
    // Its own value, not one rounded to it: off by far less than the last
    // printed digit, and the step a whole count of that digit.
    const own = t.at / unit;
    assert.ok(Math.abs(own - number) <= 1e-6 * Math.abs(step), `${what}: "${t.text}" stands at ${own} (${texts})`);
    assert.ok(Math.round(own * 10 ** decimals) / 10 ** decimals === number, `${what}: "${t.text}" (${texts})`);
  }
  assert.equal(printed.size, 1, `${what}: one count of decimals (${texts})`);
  const [decimals] = printed;
  const units = step * 10 ** decimals;
  assert.ok(Math.abs(units - Math.round(units)) < 1e-6, `${what}: a step of ${step} shows at ${decimals} decimals (${texts})`);
  assert.equal(new Set(ticks.map((t) => t.text)).size, ticks.length, `${what}: distinct (${texts})`);
  const note = scene.notes.find((n) => n.startsWith(`the ${role} axis prints its ticks with`));
  if (decimals === format.decimals) assert.equal(note, undefined, `${what}: ${note}`);
  else {
    assert.ok(decimals > format.decimals, `${what}: ${decimals} decimals printed where ${format.decimals} are set (${texts})`);
    assert.ok(note?.startsWith(`the ${role} axis prints its ticks with ${decimals} decimal${decimals === 1 ? '' : 's'} where ${format.decimals} `), `${what}: says so (${note})`);
    // The fewest decimals that show the step: one fewer would not.
    assert.ok(Math.abs(units / 10 - Math.round(units / 10)) > 1e-6, `${what}: no more decimals than the step needs`);
  }
  return decimals;
}

// The documents of each family with a value axis, the values from `lo` to
// `hi`, the axis' format as given: [what, document, axis role].
function familyDocs(lo, hi, format) {
  const values = spread(lo, hi);
  const set = (axis) => Object.assign(axis.numberFormat, format);
  const out = [];
  for (const orientation of ['vertical', 'horizontal']) {
    const turned = (d) => { d.layout.orientation = orientation; };
    out.push([`clusteredBar ${orientation}`, chartDoc(e, 'clusteredBar', CATS, [values], (d) => { turned(d); set(d.axes.primaryRange); }), 'primaryRange']);
    out.push([`stackedBar ${orientation}`, chartDoc(e, 'stackedBar', CATS, [values.map((v) => v / 2), values.map((v) => v / 2)], (d) => { turned(d); set(d.axes.primaryRange); }), 'primaryRange']);
    out.push([`waterfall ${orientation}`, chartDoc(e, 'waterfall', CATS.slice(0, 3), [[lo, hi - lo, -lo / 2]], (d) => { turned(d); set(d.axes.primaryRange); }), 'primaryRange']);
    out.push([`line ${orientation}`, chartDoc(e, 'line', CATS, [values], (d) => { turned(d); set(d.axes.primaryRange); }), 'primaryRange']);
    out.push([`stackedArea ${orientation}`, chartDoc(e, 'stackedArea', CATS, [values.map((v) => v / 2), values.map((v) => v / 2)], (d) => { turned(d); set(d.axes.primaryRange); }), 'primaryRange']);
    out.push([`combo right axis ${orientation}`, chartDoc(e, 'combo', CATS, [[3, 4, 5, 6, 7], values], (d) => {
      turned(d);
      d.setup.combo.seriesTypes = [{ index: 0, type: 'bar' }, { index: 1, type: 'line' }];
      d.setup.combo.rightAxisSeries = [1];
      set(d.axes.secondaryRange);
    }), 'secondaryRange']);
  }
  const scatter = chartDoc(e, 'scatter', CATS, [values, [...values].reverse()], (d) => { set(d.axes.domain); set(d.axes.primaryRange); });
  out.push(['scatter x', scatter, 'domain'], ['scatter y', scatter, 'primaryRange']);
  out.push(['bubble y', chartDoc(e, 'bubble', CATS, [[1, 2, 3, 4, 5], values, [1, 2, 3, 2, 1]], (d) => set(d.axes.primaryRange)), 'primaryRange']);
  return out;
}

test('with the caller\'s decimals every tick prints its own value, on every family with a value axis', () => {
  let axes = 0;
  const raised = new Set();
  for (const format of FORMATS) {
    const unit = UNIT[format.scale];
    for (const top of TOPS) {
      for (const decimals of [0, 1, 2]) {
        const f = { ...format, decimals };
        for (const [what, doc, role] of familyDocs(0.4 * unit, top * unit, f)) {
          const printed = assertTicksTrue(render(doc), role, f, `${what}, ${JSON.stringify(f)}, 0.4..${top}`);
          if (printed !== decimals) raised.add(`${top}:${decimals}`);
          axes++;
        }
      }
    }
  }
  assert.equal(axes, FORMATS.length * TOPS.length * 3 * 15);
  // Only ranges too short for three ticks of the last printed digit: under
  // two units at no decimals, never at two.
  assert.ok([...raised].every((k) => Number(k.split(':')[0]) < 2 || k.endsWith(':1') && Number(k.split(':')[0]) < 0.2), [...raised].join(' '));
  assert.ok(raised.has('0.42:0') && raised.has('0.9:0'), [...raised].join(' '));
});

test('a 100 % axis pinned to a short span prints whole percents where it can, and the decimals its step needs where not', () => {
  // [axis min, max, decimals set, ticks printed]
  const cases = [
    [0.9, 1, 0, ['90%', '92%', '94%', '96%', '98%', '100%']],
    [0.96, 1, 0, ['96%', '97%', '98%', '99%', '100%']],
    [0.98, 1, 0, ['98%', '99%', '100%']],
    [0.99, 1, 0, ['99.0%', '99.2%', '99.4%', '99.6%', '99.8%', '100.0%']],
    [0.995, 1, 1, ['99.5%', '99.6%', '99.7%', '99.8%', '99.9%', '100.0%']],
    [0, 0.004, 2, ['0.00%', '0.10%', '0.20%', '0.30%', '0.40%']],
  ];
  for (const [min, max, decimals, printed] of cases) {
    for (const orientation of ['vertical', 'horizontal']) {
      const doc = chartDoc(e, 'stackedBar100', CATS, [[1, 2, 3, 4, 5], [5, 4, 3, 2, 1]], (d) => {
        d.layout.orientation = orientation;
        Object.assign(d.axes.primaryRange, { min, max });
        d.axes.primaryRange.numberFormat.decimals = decimals;
      });
      const scene = render(doc);
      const what = `100 % ${orientation} ${min}..${max} at ${decimals}`;
      assertTicksTrue(scene, 'primaryRange', { percent: true, decimals }, what);
      assert.deepEqual(ticksOf(scene, 'primaryRange').map((t) => t.text), printed, what);
    }
  }
});

const check = (doc) => ops.runChartOp('check_chart', doc, {}, { scene: render(doc) }).details;

test('the cases of the fault: whole K and M take a step of one unit, a right axis too, and a tick interval finer than the decimals prints its own', () => {
  const bars = (values, format, f) => chartDoc(e, 'clusteredBar', CATS.slice(0, values.length), [values], (d) => {
    Object.assign(d.axes.primaryRange.numberFormat, format);
    f?.(d);
  });
  const texts = (doc, role = 'primaryRange') => ticksOf(render(doc), role).map((t) => t.text);
  // Once "€0K €1K €1K €2K €2K €3K".
  const euros = bars([640, 1100, 1500, 1900, 2240], { prefix: '€', scale: 'K', decimals: 0 });
  assert.deepEqual(texts(euros), ['€0K', '€1K', '€2K', '€3K']);
  assert.equal(check(euros).ok, true);
  // Once "$0M $1M $1M $2M $2M $3M $3M".
  assert.deepEqual(texts(bars([420000, 900000, 1500000, 2000000, 2610000], { prefix: '$', scale: 'M', decimals: 0 })), ['$0M', '$1M', '$2M', '$3M']);
  const right = chartDoc(e, 'combo', CATS, [[3, 4, 5, 6, 7], [640, 1100, 1500, 1900, 2240]], (d) => {
    d.setup.combo.seriesTypes = [{ index: 0, type: 'bar' }, { index: 1, type: 'line' }];
    d.setup.combo.rightAxisSeries = [1];
    Object.assign(d.axes.secondaryRange.numberFormat, { scale: 'K', decimals: 0 });
  });
  assert.deepEqual(texts(right, 'secondaryRange'), ['0K', '1K', '2K', '3K']);
  // The caller's tick interval of 500 cannot print at whole K: it prints
  // to one decimal and the check says why.
  const interval = bars([640, 1100, 1500, 1900, 2240], { scale: 'K', decimals: 0 }, (d) => { d.axes.primaryRange.tickInterval = 500; });
  assert.deepEqual(texts(interval), ['0.0K', '0.5K', '1.0K', '1.5K', '2.0K', '2.5K']);
  const said = check(interval);
  assert.equal(said.ok, false);
  assert.deepEqual(said.issues.filter((i) => i.kind === 'note').map((i) => i.message), [
    'the primaryRange axis prints its ticks with 1 decimal where 0 are set: at 0, ticks 0.5K apart would print alike, and the tickInterval set is 0.5K',
  ]);
  // Bars to 400 in whole K: 1K ticks would leave the axis two.
  const short = check(bars([100, 200, 300, 400], { scale: 'K', decimals: 0 }));
  assert.deepEqual(short.issues.map((i) => i.message), [
    'the primaryRange axis prints its ticks with 1 decimal where 0 are set: at 0, ticks 0.1K apart would print alike, and ticks 1K apart would leave it fewer than three',
  ]);
});

test('reference levels print the decimals of their axis\' ticks', () => {
  const levels = (values, format, lines, f) => {
    const doc = chartDoc(e, 'clusteredBar', CATS.slice(0, values.length), [values], (d) => {
      Object.assign(d.axes.primaryRange.numberFormat, format);
      d.annotations = lines.map((value, i) => ({ id: `l${i}`, kind: 'horizontalLine', value, ...(f ? f(d) : {}) }));
    });
    const scene = render(doc);
    return scene.nodes.filter((n) => n.kind === 'text' && /^annotation:l\d+:label$/.test(n.id)).map((n) => n.lines[0].text).sort();
  };
  // Over ticks "0.0K" … "2.0K": once "2K" beside "2.5K".
  assert.deepEqual(levels([1200, 1500, 1700, 1800, 2000], { scale: 'K' }, [2000, 2500]), ['2.0K', '2.5K']);
  // A level the ticks' decimals would round keeps its own.
  assert.deepEqual(levels([1200, 1500, 1700, 1800, 2000], { scale: 'K' }, [2000, 2250]), ['2.0K', '2.25K']);
  // The caller's decimals, as the ticks print them.
  assert.deepEqual(levels([640, 1100, 1500, 1900, 2240], { prefix: '€', scale: 'K', decimals: 0 }, [2000, 2500]), ['€2K', '€3K']);
  // A right axis' level in its own ticks' decimals.
  const doc = chartDoc(e, 'combo', CATS, [[3, 4, 5, 6, 7], [1200, 1500, 1700, 1800, 2000]], (d) => {
    d.setup.combo.seriesTypes = [{ index: 0, type: 'bar' }, { index: 1, type: 'line' }];
    d.setup.combo.rightAxisSeries = [1];
    d.axes.secondaryRange.numberFormat.scale = 'K';
    d.annotations = [{ id: 'r', kind: 'horizontalLine', value: 2000, rangeAxis: 'secondaryRange' }];
  });
  const label = render(doc).nodes.find((n) => n.id === 'annotation:r:label');
  assert.equal(label?.lines[0].text, '2.0K');
  // A scatter's level too.
  const scatter = chartDoc(e, 'scatter', CATS, [[1, 2, 3, 4, 5], [600, 1100, 1500, 1900, 2400]], (d) => {
    d.axes.primaryRange.numberFormat.scale = 'K';
    d.annotations = [{ id: 's', kind: 'horizontalLine', value: 1000 }];
  });
  assert.equal(render(scatter).nodes.find((n) => n.id === 'annotation:s:label')?.lines[0].text, '1.0K');
});

test('check_chart reports an axis two of whose ticks print alike', () => {
  const doc = chartDoc(e, 'clusteredBar', CATS, [[640, 1100, 1500, 1900, 2240]], (d) => Object.assign(d.axes.primaryRange.numberFormat, { scale: 'K', decimals: 0 }));
  const scene = render(doc);
  // A scene as an axis that printed rounded values would draw it.
  for (const n of scene.nodes) if (n.id === 'axis:primaryRange:label:2') n.lines = n.lines.map((l) => ({ ...l, text: '€1K' }));
  for (const n of scene.nodes) if (n.id === 'axis:primaryRange:label:1') n.lines = n.lines.map((l) => ({ ...l, text: '€1K' }));
  const report = ops.runChartOp('check_chart', doc, {}, { scene }).details;
  assert.equal(report.ok, false);
  const found = report.issues.filter((i) => i.kind === 'repeatedTicks');
  assert.deepEqual(found.map((i) => [i.ids, i.message]), [[
    ['axis:primaryRange', 'axis:primaryRange:label:1', 'axis:primaryRange:label:2'],
    'the primaryRange axis prints "€1K" at 2 ticks: each tick but one says a value it does not stand at; give its number format more decimals or a larger tickInterval',
  ]]);
});
