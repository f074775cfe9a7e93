// A small chart document for engine tests: a type, categories and series of
// values (named S0, S1, ...), and whatever else the case sets; checked valid.
import assert from 'node:assert/strict';

export function chartDoc(e, type, categories, series, f) {
  const d = e.defaultChartDocument();
  d.chartType = type;
  d.texts.title = 'Title';
  d.data = { categories, series: series.map((values, i) => ({ name: `S${i}`, values })) };
  f?.(d);
  assert.deepEqual(e.validateChartDocument(d), { ok: true, error: null });
  return d;
}

// The texts drawn in the SVG by element id: the visible text of a label is
// its group's last <text> (a halo is drawn first, under it).
export function drawnTexts(svg) {
  const out = new Map();
  for (const [, id, body] of svg.matchAll(/<g id="([^"]+)">(.*?)<\/g>/g)) {
    const texts = [...body.matchAll(/<text [^>]*fill="([^"]+)"[^>]*>([^<]*)<\/text>/g)];
    if (texts.length) out.set(id, { fill: texts.at(-1)[1], text: texts.at(-1)[2] });
  }
  return out;
}

const COUNTRIES = ['Germany', 'France', 'United Kingdom', 'Italy', 'Spain', 'Netherlands', 'Belgium', 'Switzerland', 'Austria', 'Sweden', 'Norway', 'Denmark',
  'Finland', 'Poland', 'Czech Republic', 'Hungary', 'Portugal', 'Greece', 'Ireland', 'Romania', 'Bulgaria', 'Croatia', 'Slovenia', 'Slovakia', 'Estonia', 'Latvia',
  'Lithuania', 'Luxembourg', 'Iceland', 'Serbia', 'United States', 'Canada', 'Mexico', 'Brazil', 'Argentina', 'Chile', 'Colombia', 'Peru', 'Japan', 'South Korea',
  'China', 'India', 'Indonesia', 'Thailand', 'Vietnam', 'Malaysia', 'Singapore', 'Philippines', 'Australia', 'New Zealand', 'South Africa', 'Nigeria', 'Kenya',
  'Egypt', 'Morocco', 'Turkey', 'Saudi Arabia', 'United Arab Emirates', 'Israel', 'Bosnia and Herzegovina'];

// A horizontal bar of 60 countries, their values labelled.
export function countries(e, width, height) {
  return chartDoc(e, 'clusteredBar', COUNTRIES, [COUNTRIES.map((_, i) => Math.round(900 / (1 + i * 0.15)))], (d) => {
    d.layout.orientation = 'horizontal';
    d.canvas = { width, height };
    d.texts = { title: 'Germany and France lead European sales', subtitle: 'Revenue by country, EUR m, 2024', footnote: 'Source: sales ledger' };
    d.dataLabels.visible = true;
  });
}

export const STATES = ['California', 'Texas', 'Florida', 'New York', 'Pennsylvania', 'Illinois', 'Ohio', 'Georgia', 'North Carolina', 'Michigan',
  'New Jersey', 'Virginia', 'Washington', 'Arizona', 'Tennessee', 'Massachusetts', 'Indiana', 'Missouri', 'Maryland', 'Wisconsin', 'Colorado',
  'Minnesota', 'South Carolina', 'Alabama', 'Louisiana', 'Kentucky', 'Oregon', 'Oklahoma', 'Connecticut', 'Utah', 'Iowa', 'Nevada', 'Arkansas',
  'Mississippi', 'Kansas', 'New Mexico', 'Nebraska', 'Idaho', 'West Virginia', 'Hawaii', 'New Hampshire', 'Maine', 'Montana', 'Rhode Island',
  'Delaware', 'South Dakota', 'North Dakota', 'Alaska', 'Vermont', 'Wyoming'];

// The 50 states ranked, on a canvas `width` x `height`, values labelled: a
// `type` chart of one series (two for stacks, the second a line on a combo),
// whatever else the case sets.
export function states(e, type, width, height, f) {
  const ranked = STATES.map((_, i) => Math.round(412 - i * 6.5));
  const series = type === 'stackedBar' || type === 'stackedBar100' || type === 'combo' ? [ranked, ranked.map((v) => Math.round(v / 3))] : [ranked];
  return chartDoc(e, type, STATES, series, (d) => {
    d.canvas = { width, height };
    d.dataLabels.visible = true;
    if (type === 'combo') d.setup.combo.seriesTypes = [{ index: 0, type: 'bar' }, { index: 1, type: 'line' }];
    f?.(d);
  });
}

// The categories a time row names, in order: every k-th from the first at
// one step, and the last. Returns the step, or fails naming what broke the
// run.
export function assertTimeRowNamed(shown, n, what) {
  assert.ok(shown.length >= 2, `${what}: ${shown.length} names`);
  assert.equal(shown[0], 0, `${what}: the first is named`);
  assert.equal(shown.at(-1), n - 1, `${what}: the last is named (${shown.join(',')})`);
  const k = shown[1] - shown[0];
  const run = shown.at(-2) === n - 1 - k ? shown : shown.slice(0, -1);
  run.forEach((c, i) => assert.equal(c, i * k, `${what}: ${shown.join(',')} is not every ${k}-th from the first`));
  // The run reaches as far as a step allows before the end: the last name,
  // hanging inwards at the plot's edge, may take the place of the one or
  // two k-th names before it that it would meet.
  assert.ok(n - 1 - run.at(-1) < 3 * k, `${what}: the run stops at ${run.at(-1)} of ${n}`);
  return k;
}
