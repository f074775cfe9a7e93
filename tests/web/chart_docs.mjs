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
