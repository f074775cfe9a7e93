// Stands in for the page's chart file export, whose rasteriser and fonts
// Node does not have: the "PNG" is the document's JSON text, so a test can
// read back which document a file holds.
export const SAVE_SCALE = 2;

export async function renderChartFile(doc) {
  await new Promise((resolve) => setImmediate(resolve));
  return { pngBase64: Buffer.from(JSON.stringify(doc)).toString('base64'), width: 1, height: 1, canvasWidth: 1, canvasHeight: 1 };
}

export function renderChartSvg(doc) {
  return { svg: `<svg>${JSON.stringify(doc)}</svg>`, notes: [] };
}

export const documentInFile = (pngBase64) => JSON.parse(Buffer.from(pngBase64, 'base64').toString());
