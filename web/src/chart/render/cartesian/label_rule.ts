// Which points of a line or area series carry a data label. One rule for
// every line and area chart, applied per series, that a reader can follow:
// every point while neighbouring labels have room side by side; else only
// the last point and the series' highest and lowest (the first of equal
// values), so a crowded series never shows a random-looking subset.

// `values` are the series' values (null where missing), `at` each point's
// place along the category axis and `size` its label's extent along it.
export function labelledPoints(values: (number | null)[], at: number[], size: number[], gap: number): Set<number> {
  const shown = values.flatMap((v, c) => (v === null ? [] : [c]));
  let fits = true;
  for (let k = 1; k < shown.length && fits; k++) {
    const a = shown[k - 1];
    const b = shown[k];
    fits = Math.abs(at[b] - at[a]) >= (size[a] + size[b]) / 2 + gap;
  }
  if (fits) return new Set(shown);
  let hi = shown[0];
  let lo = shown[0];
  for (const c of shown) {
    if (values[c]! > values[hi]!) hi = c;
    if (values[c]! < values[lo]!) lo = c;
  }
  return new Set([shown[shown.length - 1], hi, lo]);
}
