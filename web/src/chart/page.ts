// The engine inside the chart page: the bundled fonts registered with the
// web view (so measureText and the on-screen SVG use the same faces as the
// exporter), the canvas measurer, and PNG export through resvg's WASM build
// in a worker of its own.

import { createCanvasMeasurer, type TextMeasurer } from './measure';
import type { ChartDocument } from './model';
import { renderChart, writeSvg } from './index';
import type { Scene } from './scene';
import { BUNDLED_FACES, CJK_FAMILY, DEFAULT_FAMILY, EMOJI_FAMILY, HANGUL, HANGUL_FAMILY, SCRIPT_FACES, SCRIPT_OR_EMOJI, SCRIPT_RANGES, resolveFamily, type FaceStyle } from './fonts';
import { createGlyphCoverage, type GlyphCoverage } from './coverage';
import { Rasteriser, type RasterTurn, type RasterWorker, type TakeRasterTurn } from './raster_client';
import type { PngOptions } from './rasterise';

export type { PngOptions } from './rasterise';

// The worker's bundle, served beside the page's own.
const RASTER_WORKER_URL = 'raster-worker-entry.js';

interface FaceAsset {
  family: string;
  url: string;
  weight: '400' | '700';
  style: 'normal' | 'italic';
}

const STYLE_OF: Record<FaceStyle, Pick<FaceAsset, 'weight' | 'style'>> = {
  regular: { weight: '400', style: 'normal' }, bold: { weight: '700', style: 'normal' },
  italic: { weight: '400', style: 'italic' }, boldItalic: { weight: '700', style: 'italic' },
};

function familyAssets(family: string): FaceAsset[] {
  const files = BUNDLED_FACES[family] ?? BUNDLED_FACES[DEFAULT_FAMILY];
  return (Object.keys(files) as FaceStyle[]).map((style) => ({ family, url: `fonts/${files[style]}`, ...STYLE_OF[style] }));
}
const scriptAsset = (family: string): FaceAsset[] =>
  SCRIPT_FACES.filter((f) => f.family === family).map((f) => ({ family, url: `fonts/${f.file}`, weight: f.weight === 700 ? '700' : '400', style: 'normal' }));

// Faces every chart needs, loaded at start: the default family upright and
// the CJK fallback. Other families, italics and Hangul load when a chart
// uses them (together they are several megabytes).
const START_FACES: FaceAsset[] = [...familyAssets(DEFAULT_FAMILY).filter((f) => f.style === 'normal'), ...scriptAsset(CJK_FAMILY)];

// One entry per face file, however many family names or asset lists lead to
// it: a face is fetched and registered with the document once per page.
const loaded = new Map<string, Promise<Uint8Array>>(); // url -> bytes
// The loaded faces' bytes as resvg takes them, kept from one export to the
// next and rebuilt only when a face is added.
let faceBytes: Promise<Uint8Array[]> | null = null;
let measurer: TextMeasurer | null = null;
// The registered faces' bytes by family: what each family can draw, so the
// measurer cuts text where the drawing changes face.
const familyBytes = new Map<string, Uint8Array[]>();
const familyCoverage = new Map<string, GlyphCoverage>();
let rasteriser: Rasteriser | null = null;

async function fetchBytes(url: string): Promise<Uint8Array<ArrayBuffer>> {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`could not load ${url}: ${response.status}`);
  return new Uint8Array(await response.arrayBuffer());
}

function registerFace(a: FaceAsset): Promise<Uint8Array> {
  const p = (async () => {
    const bytes = await fetchBytes(a.url);
    const face = new FontFace(a.family, bytes, { weight: a.weight, style: a.style });
    await face.load();
    document.fonts.add(face);
    familyBytes.set(a.family, [...(familyBytes.get(a.family) ?? []), bytes]);
    familyCoverage.delete(a.family);
    return bytes;
  })();
  p.catch(() => {
    loaded.delete(a.url);
    faceBytes = null;
  });
  return p;
}

// Loads and registers the faces not yet loaded; true when any was added.
async function loadFaces(assets: FaceAsset[]): Promise<boolean> {
  let added = false;
  for (const a of assets) {
    if (loaded.has(a.url)) continue;
    loaded.set(a.url, registerFace(a));
    added = true;
  }
  if (added) faceBytes = null;
  await Promise.all(assets.map((a) => loaded.get(a.url)));
  // Widths measured before the faces arrived came from another font.
  if (added) measurer = null;
  return added;
}

function loadedFaceBytes(): Promise<Uint8Array[]> {
  if (!faceBytes) faceBytes = Promise.all([...loaded.values()]);
  return faceBytes;
}

// Registers the start faces with the document; resolves with every loaded face's bytes.
export async function loadChartFonts(): Promise<Uint8Array[]> {
  await loadFaces(START_FACES);
  return loadedFaceBytes();
}

// The faces a document draws with beyond the start set.
function facesFor(doc: ChartDocument): FaceAsset[] {
  const names = new Set<string>([doc.style.fontFamily]);
  for (const surface of Object.values(doc.style)) if (surface && typeof surface === 'object' && 'fontFamily' in surface && surface.fontFamily) names.add(surface.fontFamily);
  for (const axis of Object.values(doc.axes)) if (axis.labelFont.fontFamily) names.add(axis.labelFont.fontFamily);
  for (const tb of doc.textBoxes) if (tb.fontFamily) names.add(tb.fontFamily);
  const out: FaceAsset[] = [...START_FACES];
  for (const name of names) {
    const all = familyAssets(resolveFamily(name).family);
    // Italics only where text boxes can ask for them.
    out.push(...all.filter((f) => f.style === 'normal' || doc.textBoxes.length > 0));
  }
  const texts = JSON.stringify([doc.texts, doc.data.categories, doc.data.series.map((x) => x.name), doc.textBoxes.map((t) => t.text), doc.annotations.map((a) => a.label ?? ''), doc.dataLabels.texts.map((t) => t.text), doc.axes]);
  if (HANGUL.test(texts)) out.push(...scriptAsset(HANGUL_FAMILY));
  if (SCRIPT_OR_EMOJI.test(texts)) {
    for (const [range, family] of SCRIPT_RANGES) if (range.test(texts)) out.push(...scriptAsset(family));
    // Symbols past the Latin faces' few, and emoji.
    out.push(...scriptAsset(EMOJI_FAMILY));
  }
  return out;
}

// Loads what a document needs; true when new faces arrived (draw it again).
export async function ensureFontsFor(doc: ChartDocument): Promise<boolean> {
  return loadFaces(facesFor(doc));
}

let coverage: { faces: number; covers: GlyphCoverage } | null = null;

// The characters the faces a document draws with can draw, read from their
// bytes once the faces it needs are loaded.
export async function pageGlyphCoverage(doc: ChartDocument): Promise<GlyphCoverage> {
  await ensureFontsFor(doc);
  const faces = await loadedFaceBytes();
  if (!coverage || coverage.faces !== faces.length) coverage = { faces: faces.length, covers: createGlyphCoverage(faces) };
  return coverage.covers;
}

export function pageMeasurer(): TextMeasurer {
  if (!measurer) {
    const canvas = document.createElement('canvas');
    const context = canvas.getContext('2d');
    if (!context) throw new Error('no 2D canvas for text measurement');
    measurer = createCanvasMeasurer(context, (family, _style, cp) => {
      let covers = familyCoverage.get(family);
      if (!covers) familyCoverage.set(family, (covers = createGlyphCoverage(familyBytes.get(family) ?? [])));
      return covers(cp);
    });
  }
  return measurer;
}

export interface PngResult {
  png: Uint8Array;
  width: number;
  height: number;
  svg: string;
  notes: string[]; // what the chart left out or changed to draw at this size
}

function pageRasteriser(): Rasteriser {
  if (!rasteriser) rasteriser = new Rasteriser(() => new Worker(RASTER_WORKER_URL) as unknown as RasterWorker);
  return rasteriser;
}

// Starts the rasteriser's worker ahead of the first export (2.5 MB of WASM
// took about 400 ms to compile when the first export paid for it) and hands
// it the faces loaded so far. Failures are left to the export that needs it.
export function prepareRasteriser(): void {
  try {
    pageRasteriser().prepare();
  } catch (error) {
    console.warn('[png] the rasteriser did not start', error);
    return;
  }
  loadedFaceBytes().then((faces) => pageRasteriser().prepare(faces), () => undefined);
}

// What a raster asks its turn for: the Hub request it is drawn for (none:
// the window's own), and a last check once the turn has come, which throws
// to leave the image undrawn.
export interface RasterTurnRequest {
  requestId?: string | null;
  beforeDrawing?: () => void;
}

// Asks the Hub for `pixels`; resolves with the turn once they are counted.
export type RasterTurnTaker = (pixels: number, requestId: string | null) => Promise<RasterTurn>;

// Set by the chart window; without one (tools, tests) images are drawn at once.
let turnTaker: RasterTurnTaker | null = null;

export function useRasterTurns(taker: RasterTurnTaker | null): void {
  turnTaker = taker;
}

// The pixels resvg draws for a canvas at a scale, counted at their most: it
// rounds each side to the nearest pixel, and rounding up never counts fewer.
export function rasterPixels(canvas: { width: number; height: number }, scale: number | undefined): number {
  const zoom = scale && scale > 0 ? scale : 2;
  return Math.ceil(canvas.width * zoom) * Math.ceil(canvas.height * zoom);
}

// The markup an image of `doc` draws, and what the chart left out to draw
// at its size. `drawn` hands the scene on screen when it is `doc`'s as
// measured now: an image at the window's own size and background writes it
// rather than build a second scene of a large chart beside the first. Only
// the notes leave: the scene is not held while the image is drawn.
function imageMarkup(doc: ChartDocument, options: PngOptions, drawn?: (doc: ChartDocument) => Scene | null): { svg: string; notes: string[] } {
  const resized = !!(options.width && options.height && options.width > 0 && options.height > 0)
    && (options.width !== doc.canvas.width || options.height !== doc.canvas.height);
  const onScreen = !resized && !options.background ? drawn?.(doc) ?? null : null;
  if (onScreen) return { svg: writeSvg(onScreen), notes: [...onScreen.notes] };
  const sized = resized ? { ...doc, canvas: { width: options.width as number, height: options.height as number } } : doc;
  const { svg, scene } = renderChart(sized, pageMeasurer(), { background: options.background ?? null });
  return { svg, notes: scene.notes };
}

export async function renderPng(doc: ChartDocument, options: PngOptions = {}, turn: RasterTurnRequest = {},
  drawn?: (doc: ChartDocument) => Scene | null): Promise<PngResult> {
  await ensureFontsFor(doc);
  const fonts = await loadedFaceBytes();
  const sized = options.width && options.height && options.width > 0 && options.height > 0 ? { width: options.width, height: options.height } : doc.canvas;
  const { svg, notes } = imageMarkup(doc, options, drawn);
  // Counted from the very SVG drawn: a canvas changed since the Hub last
  // heard of it counts at its new size.
  const pixels = rasterPixels(sized, options.scale);
  const take = turnTaker;
  const takeTurn: TakeRasterTurn | undefined = take ? async () => {
    const granted = await take(pixels, turn.requestId ?? null);
    try {
      turn.beforeDrawing?.();
    } catch (error) {
      granted.end();
      throw error;
    }
    return granted;
  } : undefined;
  const image = await pageRasteriser().render(svg, fonts, options, takeTurn);
  return { ...image, svg, notes };
}
