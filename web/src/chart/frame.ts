// The frame around the plot: title, subtitle and legend at the top (or the
// legend at its dock), footnote at the bottom left. What is left is the
// region the family draws its axes and marks into.

import { MIN_FOOTNOTE_PX, MIN_TEXT_PX, type RenderContext } from './context';
import { lineHeight, type FontSpec } from './measure';
import { legendShown } from './model';
import { textDirection } from './runs';
import { box, type Box } from './scene';
import { NamingLegend } from './naming_legend';
import { drawItem, type LegendEntry, type LegendItem } from './legend_items';

export type { LegendEntry, LegendItem } from './legend_items';


// The entries of a legend worked out from its room: a pie's slices its
// labels cannot name, which depend on the room the legend leaves the pie.
// It is handed the legend before anything of it is drawn, asks it for the
// region its entries would leave, and gives back the entries to draw.
export type LegendChooser = (legend: NamingLegend) => LegendEntry[];

// `shown` says whether the legend is drawn: as the document says, or (a
// chooser's) for a pie's slices its labels could not name.
export function layoutFrame(ctx: RenderContext, legend: LegendEntry[] | LegendChooser, shown = legendShown(ctx.doc)): Box {
  const { doc } = ctx;
  const W = doc.canvas.width;
  const H = doc.canvas.height;
  const padX = ctx.px(32);
  const padY = ctx.px(24);
  const inner = W - 2 * padX;
  let top = padY;
  let bottom = H - padY;
  // Text written right to left keeps to the right edge, the house style's
  // left alignment mirrored.
  const edge = (text: string) => (textDirection(text) === 'rtl' ? { x: W - padX, anchor: 'end' as const } : { x: padX, anchor: 'start' as const });

  const block = (id: string, role: 'title' | 'subtitle', text: string, font = ctx.fonts.title, colour = ctx.colours.title) => {
    if (!text.trim()) return;
    // Two lines, or as many as the text's own line breaks ask for: a line
    // the caller wrote is never dropped to keep the plot tall.
    const wrapped = ctx.wrap(text.trim(), font, inner, Math.max(2, text.trim().split('\n').length));
    const { x, anchor } = edge(text);
    const node = ctx.add(ctx.textNode(id, role, wrapped.lines, x, top, font, colour, anchor));
    ctx.placer.obstacle(id, node.box);
    top += node.box.h;
  };
  const omitted = leftOut(ctx, typeof legend === 'function' ? [] : legend, inner, shown);
  const subtitle = omitted.has('subtitle') ? '' : doc.texts.subtitle;
  block('title', 'title', doc.texts.title);
  block('subtitle', 'subtitle', subtitle, ctx.fonts.subtitle, ctx.colours.subtitle);
  if (doc.texts.title.trim() || subtitle.trim()) top += ctx.px(19);

  if (doc.texts.footnote.trim() && !omitted.has('footnote')) {
    const font = ctx.fonts.footnote;
    const wrapped = ctx.wrap(doc.texts.footnote.trim(), font, inner, 3);
    const h = wrapped.lines.length * lineHeight(font);
    const { x, anchor } = edge(doc.texts.footnote);
    const node = ctx.add(ctx.textNode('footnote', 'footnote', wrapped.lines, x, bottom - h, font, ctx.colours.footnote, anchor));
    ctx.placer.obstacle('footnote', node.box);
    bottom -= h + ctx.px(12);
  }

  let left = padX;
  let right = W - padX;
  if (typeof legend === 'function') {
    const naming = new NamingLegend(ctx, { top, bottom, left, right });
    const chosen = legend(naming);
    naming.draw(chosen);
    return naming.regionFor(chosen);
  }
  const entries = doc.legend.reverseOrder ? [...legend].reverse() : legend;
  if (shown && entries.length > 0 && !omitted.has('legend')) {
    const dock = doc.legend.position;
    const side = dock.startsWith('top') ? 'top' : dock.startsWith('bottom') ? 'bottom' : dock.startsWith('left') ? 'left' : 'right';
    const font = ctx.fonts.legend;
    const sw = ctx.px(12);
    const gap = ctx.px(6);
    const between = ctx.px(19);
    const lh = lineHeight(font);
    // Entries are measured only as far as the legend's room reaches: those
    // past it (thousands of slices) are only counted.
    const measure = (e: LegendEntry): LegendItem => {
      const label = ctx.wrap(e.label, font, inner * 0.4, 1).lines[0] ?? '';
      return { e, label, w: sw + gap + ctx.width(label, font) };
    };
    const total = entries.length;
    // The entries left out past the legend's room are counted in a last one
    // of text alone.
    const more = (count: number): LegendItem => {
      const label = `+${count} more`;
      return { e: null, label, w: ctx.width(label, font) };
    };
    const leftOut = (count: number, why: string) =>
      ctx.note(`${count} legend entries are left out and counted in its last one: the legend would be ${why}`);
    const vertical = doc.legend.orientation === 'vertical';
    if (side === 'top' || side === 'bottom') {
      // Rows of entries; wrapped to the width, aligned as the dock says
      // ("top" and "bottom" centred); a vertical legend is one entry a row.
      const rowsOf = (list: LegendItem[]): LegendItem[][] => {
        const rows: LegendItem[][] = [[]];
        let rowW = 0;
        for (const it of list) {
          if (rows[rows.length - 1].length && (vertical || rowW + between + it.w > inner)) {
            rows.push([]);
            rowW = 0;
          }
          rowW += (rows[rows.length - 1].length ? between : 0) + it.w;
          rows[rows.length - 1].push(it);
        }
        return rows;
      };
      // At most a quarter of the chart's height: 200 series would otherwise
      // take two thirds of it and leave the plot a strip.
      const maxRows = Math.max(1, Math.floor((bottom - top) / 4 / lh));
      // The entries up to the first that starts a row past the room.
      const all: LegendItem[] = [];
      let count = 0;
      let width = 0;
      for (const e of entries) {
        const it = measure(e);
        all.push(it);
        if (all.length > 1 && (vertical || width + between + it.w > inner)) {
          width = 0;
          if (++count >= maxRows) break;
        }
        width += (width ? between : 0) + it.w;
      }
      let rows = rowsOf(all);
      if (rows.length > maxRows || all.length < total) {
        // The most entries that leave room for the count of the rest.
        const keeping = (kept: number) => rowsOf([...all.slice(0, kept), more(total - kept)]);
        let kept = rows.slice(0, maxRows).reduce((s, row) => s + row.length, 0);
        while (kept > 1 && keeping(kept).length > maxRows) kept--;
        rows = keeping(kept);
        leftOut(total - kept, 'taller than a quarter of the chart');
      }
      const items = rows.flat();
      const height = rows.length * lh;
      let y = side === 'top' ? top : bottom - height;
      // A vertical legend keeps its entries' left edges in one column.
      const colW = Math.max(...items.map((it) => it.w));
      for (const row of rows) {
        const rw = vertical ? colW : row.reduce((s, it) => s + it.w, 0) + between * (row.length - 1);
        const centred = dock === 'top' || dock === 'bottom' || dock.endsWith('Center');
        let x = centred ? padX + (inner - rw) / 2 : dock.endsWith('Right') ? padX + inner - rw : padX;
        for (const it of row) {
          drawItem(ctx, it, x, y, sw, gap);
          x += it.w + between;
        }
        y += lh;
      }
      if (side === 'top') top += height + ctx.px(12);
      else bottom -= height + ctx.px(12);
    } else {
      // Left and right docks are a column whatever the orientation: a row
      // of entries beside the plot would take its width.
      const regionTop = top;
      const regionH = bottom - top;
      // As many entries as the chart's height holds.
      const fits = Math.max(1, Math.floor((regionH + ctx.px(4)) / (lh + ctx.px(4))));
      const all = entries.slice(0, fits).map(measure);
      const rest = total > fits ? total - fits + 1 : 0;
      const items = rest ? [...all.slice(0, fits - 1), more(rest)] : all;
      if (rest) leftOut(rest, 'taller than the chart');
      const colW = Math.max(...items.map((it) => it.w));
      const height = items.length * lh + (items.length - 1) * ctx.px(4);
      let y = dock.endsWith('Bottom') ? regionTop + regionH - height : dock.endsWith('Center') ? regionTop + (regionH - height) / 2 : regionTop;
      const x = side === 'left' ? padX : W - padX - colW;
      for (const it of items) {
        drawItem(ctx, it, x, y, sw, gap);
        y += lh + ctx.px(4);
      }
      if (side === 'left') left += colW + ctx.px(19);
      else right -= colW + ctx.px(19);
    }
  }
  return box(left, top, right - left, bottom - top);
}

// The share of the canvas's height the plot and its axes keep (the guide's
// plot takes 60-70 % of it).
const PLOT_SHARE = 0.6;

// The texts a small canvas cannot hold at a legible size while the plot
// and its axes keep 60% of its height: the footnote first, then the
// subtitle, then a legend above or below the plot; the title, the chart's
// message, stays. Each one left out is named in the notes, which the
// caller is told. A canvas whose text is drawn at the guide's sizes keeps
// its layout as it is.
function leftOut(ctx: RenderContext, legend: LegendEntry[], inner: number, shown: boolean): Set<'footnote' | 'subtitle' | 'legend'> {
  const { doc } = ctx;
  const H = doc.canvas.height;
  const out = new Set<'footnote' | 'subtitle' | 'legend'>();
  if (14 * ctx.s >= MIN_FOOTNOTE_PX && 19 * ctx.s >= MIN_TEXT_PX) return out;
  const blockHeight = (text: string, font: FontSpec, most: number) =>
    text.trim() ? ctx.wrap(text.trim(), font, inner, most).lines.length * lineHeight(font) : 0;
  const title = blockHeight(doc.texts.title, ctx.fonts.title, Math.max(2, doc.texts.title.trim().split('\n').length));
  const needs = {
    subtitle: blockHeight(doc.texts.subtitle, ctx.fonts.subtitle, Math.max(2, doc.texts.subtitle.trim().split('\n').length)),
    footnote: doc.texts.footnote.trim() ? blockHeight(doc.texts.footnote, ctx.fonts.footnote, 3) + ctx.px(12) : 0,
    legend: 0,
  };
  const dock = doc.legend.position;
  if (shown && legend.length && (dock.startsWith('top') || dock.startsWith('bottom'))) {
    // One row, or as many as its entries side by side need: enough to
    // tell whether the plot keeps its share.
    const font = ctx.fonts.legend;
    const width = legend.reduce((sum, e) => sum + ctx.px(12 + 6 + 19) + ctx.width(e.label, font), 0);
    const rows = doc.legend.orientation === 'vertical' ? legend.length : Math.max(1, Math.ceil(width / inner));
    needs.legend = Math.min(rows, Math.max(1, Math.floor(H / 4 / lineHeight(font)))) * lineHeight(font) + ctx.px(12);
  }
  const gap = (subtitle: boolean) => (doc.texts.title.trim() || (subtitle && doc.texts.subtitle.trim()) ? ctx.px(19) : 0);
  const used = () => 2 * ctx.px(24) + title + gap(!out.has('subtitle')) + (['subtitle', 'footnote', 'legend'] as const).reduce((sum, k) => sum + (out.has(k) ? 0 : needs[k]), 0);
  for (const what of ['footnote', 'subtitle', 'legend'] as const) {
    if (H - used() >= H * PLOT_SHARE) break;
    if (!needs[what]) continue;
    out.add(what);
    ctx.note(`the ${what} is left out: at a legible size it would leave the plot less than ${PLOT_SHARE * 100}% of the ${doc.canvas.width} x ${H} canvas`);
  }
  return out;
}
