// Large chart documents for the benchmarks and the engine tests: one per
// chart family at a given size, up to the largest the document limits
// accept. Values are deterministic, vary in sign only where the family
// draws negatives, and carry one decimal, like long daily series do.

// The families and the chart type each is drawn as.
export const FAMILIES = [
  ['clusteredBar', 'clusteredBar'], ['stackedBar', 'stackedBar'], ['stackedBar100', 'stackedBar100'],
  ['line', 'line'], ['stackedArea', 'stackedArea'], ['combo', 'combo'], ['waterfall', 'waterfall'],
  ['mekko', 'mekko'], ['barMekko', 'barMekko'], ['pie', 'pie'], ['donut', 'donut'], ['scatter', 'scatter'], ['bubble', 'bubble'],
];

// The largest shapes the limits accept: [categories, series].
export const LIMIT_SHAPES = [[10_000, 20], [1_000, 200]];

export function largeValues(n, s) {
  const out = new Array(n);
  for (let c = 0; c < n; c++) out[c] = Math.round((60 + 40 * Math.sin((c + 1) * 0.37 + s * 1.3) + ((c * 7 + s * 13) % 11)) * 10) / 10;
  return out;
}

// The document of a chart type with `categories` x `series` values, built
// on the engine's default document.
export function largeDocument(engine, type, categories, series) {
  const doc = engine.defaultChartDocument();
  doc.chartType = type;
  doc.texts.title = `${type}, ${categories.toLocaleString('en-US')} x ${series}`;
  doc.data.categories = Array.from({ length: categories }, (_, c) => `Day ${c + 1}`);
  doc.data.series = Array.from({ length: series }, (_, s) => ({ name: `Series ${s + 1}`, values: largeValues(categories, s) }));
  return doc;
}
