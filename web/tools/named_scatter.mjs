// A cloud of `n` stores, revenue against floor space, the same for every
// call, with `names` of its points named by the caller: the named scatter
// the layout bench times and the engine tests count the work of.
export function namedScatter(e, n, names) {
  const doc = e.defaultChartDocument();
  doc.chartType = 'scatter';
  doc.texts.title = 'Revenue against floor space';
  let seed = 7;
  const rnd = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
  const xs = Array.from({ length: n }, () => Math.round((20 + 160 * rnd()) * 10) / 10);
  const ys = xs.map((x) => Math.round((0.8 * x + 30 * (rnd() + rnd() + rnd() - 1.5)) * 10) / 10);
  doc.data.categories = xs.map((_, i) => `Store ${i + 1}`);
  doc.data.series = [{ name: 'Floor space', values: xs }, { name: 'Revenue', values: ys }];
  doc.dataLabels.visible = true;
  doc.dataLabels.parts = ['text', ...doc.dataLabels.parts];
  doc.dataLabels.texts = Array.from({ length: names }, (_, k) => ({ seriesIndex: 1, categoryIndex: Math.floor(((k + 0.5) * n) / names), text: `Named store ${k + 1}` }));
  return doc;
}
