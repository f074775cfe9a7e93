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
