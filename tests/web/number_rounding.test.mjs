// Every number a chart prints is the number sent: the shortest decimal that
// reads back as the same double, scaled and rounded half away from zero on
// its digits. The formatter is held against the same rounding done here in
// big integers, over values from 1e-9 to 1e21, both signs, exact halves, at
// 0 to 4 decimals and every scale; an axis's ticks are the exact multiples
// of their step, and print so.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { loadEngine } from '../../web/tools/node-engine.mjs';
import { loadPageModule } from '../../web/tools/node-module.mjs';
import { chartDoc } from './chart_docs.mjs';

let e;
let axes;
let ticks;
before(async () => {
  e = await loadEngine();
  axes = await loadPageModule('web/src/chart/axes.ts');
  ticks = await loadPageModule('web/src/chart/tick_text.ts');
});

const fmt = (over = {}) => ({ prefix: '', postfix: '', decimals: null, thousandSeparator: ',', decimalSeparator: '.', scale: 'none', ...over });
const SHIFT = { none: 0n, K: 3n, M: 6n, B: 9n };

// The shortest decimal of |x| as a big integer and a power of ten.
function decimalOf(x) {
  const [mantissa, power = '0'] = String(Math.abs(x)).split('e');
  const [whole, fraction = ''] = mantissa.split('.');
  return { digits: BigInt(whole + fraction), exp: BigInt(power) - BigInt(fraction.length) };
}

// The reference: |x| / 10^shift to `decimals` places, half away from zero,
// as whole and fraction digits worked out by integer division.
function reference(x, decimals, scale, { thousands = ',', point = '.', signed = false } = {}) {
  const { digits, exp } = decimalOf(x);
  const k = exp - SHIFT[scale] + BigInt(decimals);
  let n;
  if (k >= 0n) n = digits * 10n ** k;
  else {
    const unit = 10n ** -k;
    n = digits / unit + (2n * (digits % unit) >= unit ? 1n : 0n);
  }
  const unit = 10n ** BigInt(decimals);
  const whole = (n / unit).toString().replace(/\B(?=(\d{3})+(?!\d))/g, thousands);
  const fraction = decimals ? (n % unit).toString().padStart(decimals, '0') : '';
  const sign = n === 0n ? '' : x < 0 ? '\u2212' : signed ? '+' : '';
  return `${sign}${whole}${fraction ? point + fraction : ''}${scale === 'none' ? '' : scale}`;
}

const HALVES = [0.5, 2.5, 1.005, 1.015, 1234567.125, 0.125, 99.995, 1.0005, 12.345, 0.045];
const AMOUNTS = [1.2e9, 1.2e10, 3.91e11, 9.99e12, 1.24e7, 1.58e7, 1428627663, 1.2e20, 1e21, 9.007199254740993e15, 123456789012.345, 5e8, 1.5e9];
function values() {
  const out = [...HALVES, ...AMOUNTS];
  // Every power of ten from 1e-9 to 1e21, times a few mantissas.
  for (let p = -9; p <= 21; p++) for (const m of ['1', '1.5', '2.25', '4.999', '7.0625']) out.push(Number(`${m}e${p}`));
  return out.flatMap((v) => [v, -v]);
}

// Separators of a format's own choosing, none for thousands among them: a
// value already holding the decimals asked prints from its own text, whose
// point and thousands are then the format's.
const SEPARATORS = [[',', '.'], ['', '.'], ['.', ','], ['\u202f', ',']];

test('the formatter prints the shortest decimal rounded half away from zero, at every decimals, scale and separators', () => {
  let checked = 0;
  for (const v of [...values(), 0, -0, 141, 1234, 64.3, 1234.5]) {
    for (const scale of ['none', 'K', 'M', 'B']) {
      for (let decimals = 0; decimals <= 4; decimals++) {
        for (const [thousands, point] of SEPARATORS) {
          const format = fmt({ decimals, scale, thousandSeparator: thousands, decimalSeparator: point });
          assert.equal(e.formatNumber(v, format), reference(v, decimals, scale, { thousands, point }), `${v} at ${decimals} dp, scale ${scale}, "${thousands}" "${point}"`);
          assert.equal(e.formatNumber(v, format, { signed: true }), reference(v, decimals, scale, { thousands, point, signed: true }), `${v} signed`);
          checked++;
        }
      }
    }
  }
  assert.ok(checked > 12000);
});

test('the cases of the fault print the number sent', () => {
  const cases = [
    [1.2e9, fmt(), '1,200,000,000'],
    [1.2e10, fmt(), '12,000,000,000'],
    [3.91e11, fmt(), '391,000,000,000'],
    [9.99e12, fmt(), '9,990,000,000,000'],
    [1.24e7, fmt({ decimals: 2 }), '12,400,000.00'],
    [1.58e7, fmt({ decimals: 2 }), '15,800,000.00'],
    [1.2e20, fmt(), '120,000,000,000,000,000,000'],
    [1.2e20, fmt({ scale: 'B' }), '120,000,000,000B'],
    [1.005, fmt({ decimals: 2 }), '1.01'],
    [1.015, fmt({ decimals: 2 }), '1.02'],
    [2.5, fmt({ decimals: 0 }), '3'],
    [-2.5, fmt({ decimals: 0 }), '\u22123'],
    // Automatic decimals as before: what the value needs, at most two.
    [0.1 + 0.2, fmt(), '0.3'],
    [12.5, fmt(), '12.5'],
    [1234.5678, fmt(), '1,235'],
    [0.004, fmt(), '0.004'],
  ];
  for (const [value, format, want] of cases) assert.equal(e.formatNumber(value, format), want, `${value} ${JSON.stringify(format)}`);
});

test('an axis\'s ticks are the exact multiples of their step, and print as such', () => {
  const axis = (over = {}) => ({ ...e.defaultChartDocument().axes.primaryRange, ...over });
  const cases = [
    // [lo, hi, axis, the ticks printed]
    [0, 1428627663, axis(), ['0', '500,000,000', '1,000,000,000', '1,500,000,000']],
    [0.1, 0.7, axis(), ['0.1', '0.2', '0.3', '0.4', '0.5', '0.6', '0.7']],
    [0, 1.2e20, axis(), ['0', ...[2, 4, 6, 8, 10, 12].map((k) => `${k}0,000,000,000,000,000,000`)]],
    [0, 0.9, axis({ tickInterval: 0.3 }), ['0.0', '0.3', '0.6', '0.9']],
    [-0.35, 0.35, axis(), ['−0.4', '−0.2', '0.0', '0.2', '0.4']],
    // Past 2^53 the multiples are the doubles nearest them.
    [1e20, 1e20 + 5e4, axis(), null],
  ];
  for (const [lo, hi, config, printed] of cases) {
    const scale = axes.niceScale(lo, hi, config);
    const { digits, exp } = decimalOf(scale.step);
    for (const t of scale.ticks) {
      const k = BigInt(Math.round(t / scale.step));
      assert.equal(t, Number(`${k * digits}e${exp}`), `${t} is ${k} steps of ${scale.step}`);
    }
    for (const end of scale.domain) {
      const k = BigInt(Math.round(end / scale.step));
      assert.equal(end, Number(`${k * digits}e${exp}`), `the domain's end ${end} is a multiple of ${scale.step}`);
    }
    if (printed) {
      const print = ticks.tickPrinter(fmt({ decimals: config.numberFormat.decimals }), scale.step);
      assert.deepEqual(scale.ticks.map(print), printed, `${lo}..${hi}`);
    }
  }
});

test('a chart of raw amounts prints them as sent, on its labels and its value axis', () => {
  // Populations: labels left to their own, the axis drawn beside them.
  const doc = chartDoc(e, 'clusteredBar', ['China', 'India', 'United States'], [[1428627663, 1425775850, 339996563]]);
  doc.dataLabels.visible = true;
  doc.dataLabels.replaceValueAxis = false;
  const { scene } = e.renderChart(doc, e.measurer);
  const texts = (re) => scene.nodes.filter((n) => re.test(n.id)).map((n) => n.text);
  assert.deepEqual(texts(/^label:/).sort(), ['1,425,775,850', '1,428,627,663', '339,996,563']);
  assert.deepEqual(texts(/^axis:primaryRange:label:/), ['0', '500,000,000', '1,000,000,000', '1,500,000,000']);
});
