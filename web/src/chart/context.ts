// Shared state of one render: the document, the measurer, the scene being
// built, the type scale and the text helpers every family uses.

import type { AxisConfig, ChartDocument, FontStyle } from './model';
import { ensureContrast, normaliseColour, relativeLuminance } from './model';
import { baselineOffset, lineHeight, wrapText, type FontSpec, type TextMeasurer } from './measure';
import { box, type Box, type Role, type Scene, type TextNode } from './scene';
import { LabelPlacer } from './labels';
import { resolveFamily } from './fonts';
import { layoutWork } from './work';

export const TEXT_COLOUR = '#1A1A1A';
export const SECONDARY_COLOUR = '#595959';
export const GRID_COLOUR = '#D9D9D9';
export const ZERO_COLOUR = '#404040';
export const NEUTRAL_DARK = '#3D3D3D';

// The least size text is drawn at, in pixels of the canvas; footnotes may
// be smaller than the rest.
export const MIN_TEXT_PX = 10;
export const MIN_FOOTNOTE_PX = 8;

export interface Fonts {
  title: FontSpec;
  subtitle: FontSpec;
  axis: FontSpec;
  legend: FontSpec;
  dataLabel: FontSpec;
  total: FontSpec;
  footnote: FontSpec;
}

export interface Colours {
  title: string;
  subtitle: string;
  axis: string;
  legend: string;
  dataLabel: string | null; // null: black or white by the fill behind
  total: string;
  footnote: string;
  text: string; // labels outside the marks, on the background
}

export class RenderContext {
  readonly s: number; // the canvas's shorter side / 720: every size in the style guide scales by it
  readonly fonts: Fonts;
  readonly colours: Colours;
  readonly placer: LabelPlacer;
  // The colour under everything (the export's background when it gives one):
  // halos, seams and break gaps are cut in it, and on a dark one the default
  // text and rules turn light so nothing is left as a white patch.
  readonly background: string;
  readonly dark: boolean;
  readonly gridColour: string;
  readonly zeroColour: string;
  // The value axis stays even where every bar is labelled: set for a second
  // build when the first hid labels the caller asked for.
  keepValueAxis = false;
  // The layout left the value axis out because the labels say every value.
  valueAxisLeftOut = false;

  constructor(readonly doc: ChartDocument, readonly m: TextMeasurer, readonly scene: Scene) {
    this.s = textScale(doc.canvas);
    this.background = scene.background;
    this.dark = luminance(scene.background) < 0.18;
    this.gridColour = this.dark ? '#4A5568' : GRID_COLOUR;
    this.zeroColour = this.ink(this.dark ? '#A0AEC0' : ZERO_COLOUR, 3);
    const text = this.ink(this.dark ? '#F2F2F2' : TEXT_COLOUR, 4.5);
    const secondary = this.ink(this.dark ? '#BFC5CF' : SECONDARY_COLOUR, 4.5);
    // The guide's sizes scale with the canvas, but never below what can be
    // read at the canvas's own size: a small canvas keeps legible text and
    // lays the chart out again around it. A size the caller set is kept.
    const make = (style: FontStyle, size: number, weight: 400 | 700, least = MIN_TEXT_PX): FontSpec => ({
      family: this.family(style.fontFamily),
      size: style.fontSize && style.fontSize > 0 ? style.fontSize : Math.max(size * this.s, least),
      weight,
    });
    const st = doc.style;
    this.fonts = {
      title: make(st.title, 28, 700),
      subtitle: make(st.subtitle, 21, 400),
      axis: make(st.axisLabels, 19, 400),
      legend: make(st.legend, 19, 400),
      dataLabel: make(st.dataLabels, 19, 400),
      total: make(st.totals, 19, 700),
      footnote: make(st.footnote, 14, 400, MIN_FOOTNOTE_PX),
    };
    const c = (style: FontStyle, fallback: string) => normaliseColour(style.fontColor) ?? fallback;
    this.colours = {
      title: c(st.title, text),
      subtitle: c(st.subtitle, secondary),
      axis: c(st.axisLabels, text),
      legend: c(st.legend, text),
      dataLabel: normaliseColour(st.dataLabels.fontColor),
      total: c(st.totals, text),
      footnote: c(st.footnote, secondary),
      text,
    };
    this.placer = new LabelPlacer(this);
  }

  // An axis' labels: its own font, size and colour win over the chart's axis style.
  axisFont(axis: AxisConfig): FontSpec {
    const f = axis.labelFont;
    return {
      ...this.fonts.axis,
      family: f.fontFamily ? this.family(f.fontFamily) : this.fonts.axis.family,
      size: f.fontSize && f.fontSize > 0 ? f.fontSize : this.fonts.axis.size,
    };
  }

  // The bundled face a family is drawn in (its own or its surface's, else
  // the chart's); a family drawn in a stand-in face is named in the notes.
  family(requested?: string): string {
    const name = requested?.trim() || this.doc.style.fontFamily;
    const resolved = resolveFamily(name);
    if (!resolved.exact && name) this.note(`font "${name}" is drawn in ${resolved.family}`);
    return resolved.family;
  }

  axisColour(axis: AxisConfig): string {
    return normaliseColour(axis.labelFont.fontColor) ?? this.colours.axis;
  }

  // A default colour made to stand out from the background: text needs
  // 4.5:1, marks and rules 3:1. Colours a caller set are never passed here.
  ink(colour: string, ratio: 3 | 4.5): string {
    return ensureContrast(colour, this.background, ratio);
  }

  px(v: number): number {
    return v * this.s;
  }

  width(text: string, font: FontSpec): number {
    layoutWork.measured += text.length;
    return this.m.width(text, font);
  }

  // A block of lines whose box starts at (x, top); x is the anchor point.
  textNode(
    id: string, role: Role, lines: string[], x: number, top: number, font: FontSpec, color: string,
    anchor: 'start' | 'middle' | 'end' = 'start',
  ): TextNode {
    const lh = lineHeight(font);
    const widths = lines.map((l) => this.m.width(l, font));
    const w = Math.max(0, ...widths);
    const left = anchor === 'start' ? x : anchor === 'middle' ? x - w / 2 : x - w;
    return {
      kind: 'text', id, role, font, color, anchor,
      box: box(left, top, w, lh * lines.length),
      lines: lines.map((text, i) => ({ text, x, baseline: top + i * lh + baselineOffset(font) })),
      text: lines.join('\n'),
    };
  }

  add<T extends Scene['nodes'][number]>(node: T): T {
    this.scene.nodes.push(node);
    return node;
  }

  wrap(text: string, font: FontSpec, maxWidth: number, maxLines: number) {
    return wrapText(text, font, maxWidth, maxLines, this.m);
  }

  // Each note once. The notes said so far are kept in a set as well (those
  // pushed onto the scene's list directly taken in as they are met): a pie
  // of thousands of negative values says one for each, and reading the
  // list for every one costs the square of them.
  note(text: string): void {
    const notes = this.scene.notes;
    for (; this.notesSeen < notes.length; this.notesSeen++) this.noted.add(notes[this.notesSeen]);
    layoutWork.visits++;
    if (this.noted.has(text)) return;
    notes.push(text);
  }

  private readonly noted = new Set<string>();
  private notesSeen = 0;
}

// The style guide's sizes are set for a 1280 x 720 canvas. They scale by
// the canvas's shorter side: its height on a landscape canvas (the stored
// 16:9, 4:3 and square charts draw as they always have), its width on a
// portrait one, which so gives more rows of the same text rather than
// larger text in as many rows.
export function textScale(canvas: { width: number; height: number }): number {
  return Math.min(canvas.width, canvas.height) / 720;
}

export function shiftBox(b: Box, dx: number, dy: number): Box {
  return box(b.x + dx, b.y + dy, b.w, b.h);
}

export const luminance = relativeLuminance;

export function textOn(fill: string): string {
  return luminance(fill) < 0.18 ? '#FFFFFF' : '#000000';
}
