// Stands in for the chart page engine's PNG rendering (the drag picture), which
// needs the page's rasteriser.
export async function renderPng() {
  return { png: new Uint8Array([137, 80, 78, 71]), width: 1, height: 1 };
}
