// What the page hands the shell to store: the chart file (PNG pixels from
// the engine with the chart chunk after IHDR) as bare base64, and the clean
// SVG markup of an export.

import { renderChart, type ChartDocument, type Scene } from '../chart/index';
import { pageMeasurer, renderPng, type RasterTurnRequest } from '../chart/page';
import { toBase64, writeChartFile } from '../chart/codec/index';
import { exportSizeError, fittingScale } from './host_limits';

export const SAVE_SCALE = 2;

export interface ChartFileImage {
  pngBase64: string;
  width: number; // pixels of the image
  height: number;
  canvasWidth: number; // logical size of the chart drawn
  canvasHeight: number;
  notes: string[]; // what the chart left out or changed to draw at that size
}

export interface ChartImageOptions {
  scale?: number | null;
  background?: string | null;
  width?: number | null;
  height?: number | null;
  // An image above the pixel limit: refused (an export asked for at that
  // size), or drawn at the largest scale that fits (a save, whose image only
  // carries the chart; the default).
  oversize?: 'refuse' | 'fit';
  // The Hub request the image is drawn for, and the check made when its turn comes.
  turn?: RasterTurnRequest;
  // The scene the window shows when it is the document's as measured now
  // (ChartWindow.drawnScene): an image at the chart's own size writes it.
  drawn?: (doc: ChartDocument) => Scene | null;
}

export async function renderChartFile(doc: ChartDocument, options: ChartImageOptions = {}): Promise<ChartFileImage> {
  const sized = options.width && options.height && options.width > 0 && options.height > 0;
  const canvasWidth = sized ? (options.width as number) : doc.canvas.width;
  const canvasHeight = sized ? (options.height as number) : doc.canvas.height;
  let scale = options.scale && options.scale > 0 ? options.scale : SAVE_SCALE;
  const tooLarge = exportSizeError(canvasWidth, canvasHeight, scale);
  if (tooLarge && options.oversize === 'refuse') throw new Error(tooLarge);
  if (tooLarge) scale = fittingScale(canvasWidth, canvasHeight);
  const image = await renderPng(doc, {
    scale,
    background: options.background ?? null,
    width: sized ? options.width : null,
    height: sized ? options.height : null,
  }, options.turn, options.drawn);
  const file = await writeChartFile(image.png, doc);
  return {
    pngBase64: toBase64(file),
    width: image.width,
    height: image.height,
    canvasWidth: sized ? (options.width as number) : doc.canvas.width,
    canvasHeight: sized ? (options.height as number) : doc.canvas.height,
    notes: image.notes,
  };
}

export function renderChartSvg(doc: ChartDocument): { svg: string; notes: string[] } {
  const { svg, scene } = renderChart(doc, pageMeasurer());
  return { svg, notes: scene.notes };
}
