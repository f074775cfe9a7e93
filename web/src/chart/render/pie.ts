// Pie and donut: slices from 12 o'clock clockwise in the order given, labels
// inside when they fit and otherwise outside on elbow leaders in two
// columns, the total in the hole. The labels name the slices, so a legend
// of them all is drawn only when one is asked for; slices whose labels find
// no place are named in a legend of their own.

import { arc as d3arc, pie as d3pie, type PieArcDatum } from 'd3-shape';
import { MIN_TEXT_PX, textOn, type RenderContext } from '../context';
import { formatNumber, labelFormat, largestRemainder, percentText, shareDecimals } from '../format';
import { lineHeight } from '../measure';
import { dataLabelFormat, sliceColourList, totalsFormat, type ChartDocument } from '../model';
import type { LegendEntry } from '../frame';
import { box, type Box } from '../scene';
import { textBlockSize, type Candidate } from '../labels';
import { layoutColumns, layoutSome, type Columns, type OutsideLabel } from './pie_columns';
import { sliceCrossings, type SliceShape } from '../segments';
import { customTexts } from './cartesian/label_text';
import { maxOf } from '../extent';
import { layoutWork } from '../work';

interface Slice {
  c: number;
  name: string;
  value: number;
  colour: string;
}

// The slices a pie draws (its first visible series' positive values), in
// their colours, worked out once a draw.
export interface PieData {
  s: number;
  slices: Slice[];
  negative: string[];
}

export function pieSlices(doc: ChartDocument, background: string): PieData {
  const s = doc.data.series.findIndex((x) => x.visible !== false);
  const slices: Slice[] = [];
  const negative: string[] = [];
  if (s < 0) return { s, slices, negative };
  const series = doc.data.series[s];
  const drawn: number[] = [];
  doc.data.categories.forEach((name, c) => {
    const v = series.values[c];
    if (typeof v !== 'number' || !(v > 0)) {
      if (typeof v === 'number' && v < 0) negative.push(name);
      return;
    }
    drawn.push(c);
  });
  const colours = sliceColourList(doc, s, drawn, background);
  drawn.forEach((c, k) => slices.push({ c, name: doc.data.categories[c], value: series.values[c] as number, colour: colours[k] }));
  return { s, slices, negative };
}

// One entry a drawn slice, in slice order, keyed by category.
export function pieLegend(pie: PieData): LegendEntry[] {
  return pie.slices.map((x) => ({ key: `c${x.c}`, label: x.name, colour: x.colour, shape: 'square' }));
}

// The legend of the slices whose labels found no place (`named`, by
// category), in slice order: each names its slice with the values its
// label would show, so every slice can still be told and read.
export function unnamedLegend(pie: PieData, measured: PieLabels, named: ReadonlySet<number>): LegendEntry[] {
  return pie.slices.flatMap((x, i) => (named.has(x.c) ? [{ key: `c${x.c}`, label: measured.texts[i].split('\n').join(': '), colour: x.colour, shape: 'square' as const }] : []));
}

// Each slice's label: its name (or the caller's text for it), then value
// and share as the parts ask.
function labelTexts(doc: ChartDocument, pie: PieData): string[] {
  const { s, slices } = pie;
  const fmt = dataLabelFormat(doc);
  // Shares add up to 100 at the caller's decimals, else at the fewest that
  // show every slice; all printed with that many.
  const shareDigits = fmt.decimals ?? shareDecimals([slices.map((x) => x.value)]);
  const shares = largestRemainder(slices.map((x) => x.value), shareDigits);
  const print = labelFormat(slices.map((x) => x.value), fmt);
  const parts = doc.dataLabels.parts;
  const customs = customTexts(doc);
  return slices.map((x, i) => {
    // The slice's name heads its label (a pie keys no legend); with the
    // "text" part a custom text stands in for it. Value and share follow
    // as the parts ask, in their order.
    const custom = parts.includes('text') ? customs(s, x.c) : undefined;
    const metrics: string[] = [];
    for (const part of parts.length ? parts : ['absolute']) {
      if (part === 'absolute') metrics.push(print(x.value));
      else if (part === 'percentage') metrics.push(percentText(shares[i], shareDigits, fmt.decimalSeparator));
    }
    return metrics.length ? `${custom || x.name}\n${metrics.join(' · ')}` : custom || x.name;
  });
}

// A pie's labels, written and measured once a draw however often the pie
// is laid out to find which of them a legend names.
export interface PieLabels {
  texts: string[];
  sizes: { w: number; h: number }[];
}

export function pieLabels(ctx: RenderContext, pie: PieData): PieLabels {
  const texts = pie.s < 0 ? [] : labelTexts(ctx.doc, pie);
  const font = ctx.fonts.dataLabel;
  const sizes = texts.map((text) => (ctx.doc.dataLabels.visible ? textBlockSize(ctx, text.split('\n'), font) : { w: 0, h: 0 }));
  return { texts, sizes };
}

// A pie laid out, not yet drawn: the categories of the slices whose labels
// find no place in it, and the drawing of it. Its drawing is told which
// slices the legend drawn before it names (those it laid out with no
// label, and those whose labels then found no place), and what the notes
// say of those the legend had no room for.
export interface PiePlan {
  unplaced: number[];
  // The labels placed beside the pie, the thickest slices' first (the
  // columns keep those when they cannot hold them all): each slice's
  // category and the height of its row.
  outside: { c: number; h: number }[];
  draw(named?: ReadonlySet<number>, past?: string): void;
}

// The pie laid out in `frame`. `named` holds the categories of slices a
// legend names instead of a label: theirs take no place, nor room; with
// `legendNames` a legend names any slice its label leaves unnamed. Laying
// out adds nothing to the scene, so a pie can be laid out against a
// legend's room before the legend is drawn.
export function planPie(ctx: RenderContext, frame: Box, pie: PieData, measured: PieLabels, named: ReadonlySet<number> = new Set(), legendNames = false): PiePlan {
  const { doc } = ctx;
  const { s, slices, negative } = pie;
  if (s < 0) return { unplaced: [], outside: [], draw: () => {} };
  // Plot margins, in pixels from the canvas edges, bound the pie and its labels.
  const pm = doc.layout.plotMargins;
  let region = frame;
  if (pm.left !== null) region = box(pm.left, region.y, region.x + region.w - pm.left, region.h);
  if (pm.top !== null) region = box(region.x, pm.top, region.w, region.y + region.h - pm.top);
  if (pm.right !== null) region = box(region.x, region.y, doc.canvas.width - pm.right - region.x, region.h);
  if (pm.bottom !== null) region = box(region.x, region.y, region.w, doc.canvas.height - pm.bottom - region.y);
  region = box(region.x, region.y, Math.max(region.w, 1), Math.max(region.h, 1));
  const unmarked = () => {
    for (const name of negative) ctx.note(`slice ${name} is negative and is not drawn`);
    ctx.scene.plot = region;
  };
  if (!slices.length) return { unplaced: [], outside: [], draw: () => unmarked() };
  const total = slices.reduce((a, b) => a + b.value, 0);
  const fmt = totalsFormat(doc);
  const font = ctx.fonts.dataLabel;
  const labels = measured.texts;
  // Slices a legend names take no label, nor room for one.
  const own = slices.map((x) => !named.has(x.c));
  const sizes = measured.sizes;
  const elbow = ctx.px(10);
  const showLabels = doc.dataLabels.visible;
  const pos = doc.setup.pie.labelPosition;
  const cx = region.x + region.w / 2;
  const middle = region.y + region.h / 2;
  const tallest = region.h / 2 - lineHeight(font) / 2;
  // Where a legend names what labels leave unnamed, a label whose column
  // beside the pie would leave it under a quarter of the size its region
  // allows is not set beside it (it may still fit inside its slice): one
  // long name would otherwise shrink the pie to a dot. Without one, it is
  // the only name its slice has, and the pie makes room for it.
  const widest = region.w / 2 - Math.min(tallest, region.w / 2) / 4 - 2 * elbow - ctx.px(8);
  const tooWide = sizes.map((size, i) => legendNames && showLabels && own[i] && pos !== 'inside' && size.w > widest);
  const labelW = maxOf(sizes.map((size, i) => (own[i] && !tooWide[i] ? size.w : 0)), 0);
  const room = showLabels && pos !== 'inside' ? labelW + 2 * elbow + ctx.px(8) : 0;
  const maxR = Math.max(ctx.px(20), Math.min(tallest, region.w / 2 - room));
  const ratio = doc.setup.pie.innerRadiusRatio ?? (doc.chartType === 'donut' ? 0.55 : 0);
  const arcs = d3pie<Slice>().sort(null).value((x) => x.value)(slices);
  const explode = doc.setup.pie.explode;
  const exploded = arcs.map((a) => explode.some((e) => e === a.data.c || e === a.data.name));
  const mids = arcs.map((a) => (a.startAngle + a.endAngle) / 2);

  // What every try below shares, worked out once: a pie of thousands of
  // slices is laid out at up to a dozen radii and shifts, and a try that
  // read every slice would make its time grow with how many tries its
  // labels happen to need. Each try reads only the slices thick enough to
  // hold their labels and the thickest slices whose labels fit the columns.
  const n = arcs.length;
  const zero = { dx: 0, dy: 0 };
  const offsetsAt = (r: number) => (i: number) => {
    if (!exploded[i]) return zero;
    const off = r * 0.08;
    return { dx: Math.sin(mids[i]) * off, dy: -Math.cos(mids[i]) * off };
  };
  // The labels that may go beside the pie, their rows' heights, and the
  // order they are kept in when the columns cannot hold them all: the
  // thickest slices' first.
  const heights = new Float64Array(n);
  const outsideOrder: number[] = [];
  let allOutside = 0;
  let lowest = Infinity;
  if (showLabels && pos !== 'inside') {
    for (let i = 0; i < n; i++) {
      if (!own[i] || tooWide[i]) continue;
      heights[i] = lineHeight(font) * labels[i].split('\n').length + ctx.px(4);
      outsideOrder.push(i);
      allOutside += heights[i];
      lowest = Math.min(lowest, heights[i]);
    }
    outsideOrder.sort((p, q) => arcs[q].data.value - arcs[p].data.value || p - q);
  }
  // A slice too thin to hold its label at the full radius holds it at no
  // smaller one: a box inside a slice holds a disc as wide as its shorter
  // side, which the slice's arc at the rim is wider than.
  const full = maxR * doc.setup.pie.scaleFactor;
  const roomy: number[] = [];
  if (showLabels) for (let i = 0; i < n; i++) if (own[i] && (arcs[i].endAngle - arcs[i].startAngle) * full >= Math.min(sizes[i].w, sizes[i].h) + 6) roomy.push(i);
  layoutWork.visits += n;

  // The pie at a radius, its centre `shift` below the region's middle:
  // which labels fit inside their slices, and the rows of the others in the
  // two columns, or null when they find none.
  const layoutAt = (r: number, shift: number, left: Set<number>) => {
    const cy = middle + shift;
    const r0 = r * ratio;
    const path = d3arc<PieArcDatum<Slice>>().innerRadius(r0).outerRadius(r);
    const offsetOf = offsetsAt(r);
    // Where each label sits inside its slice; none where it does not fit.
    const inside = new Map<number, { x: number; y: number }>();
    let insideHeight = 0;
    for (const i of roomy) {
      const a = arcs[i];
      if ((a.endAngle - a.startAngle) * r < Math.min(sizes[i].w, sizes[i].h) + 6) continue;
      const { dx, dy } = offsetOf(i);
      // Midway across the ring first; a slice too narrow there may hold it
      // further out, where it widens, or further in, where a box lying
      // across it meets its sides later: slices of one size keep their
      // labels alike inside, whichever way the ring turns under them.
      for (const t of INSIDE_AT) {
        const d = r0 + (r - r0) * t;
        const x = cx + dx + Math.sin(mids[i]) * d;
        const y = cy + dy - Math.cos(mids[i]) * d;
        if (fitsInSlice(x, y, sizes[i].w, sizes[i].h, cx + dx, cy + dy, r0, r, a.startAngle, a.endAngle)) {
          inside.set(i, { x, y });
          if (pos === null) insideHeight += heights[i];
          break;
        }
      }
    }
    layoutWork.visits += roomy.length;
    const goesOut = (i: number) => !(pos === null && inside.has(i)) && !left.has(i);
    let leftHeight = 0;
    for (const i of left) if (!(pos === null && inside.has(i))) leftHeight += heights[i];
    // Two columns hold at most twice the region's height of labels: the
    // thickest slices' labels are kept, the rest left out at once (a pie
    // of thousands of slices would otherwise be laid out again for each).
    // Once no label's row fits the room left, the rest are left out unread.
    const keys: number[] = [];
    let kept: Set<number> | null = null;
    if (allOutside - insideHeight - leftHeight > 2 * region.h) {
      let room = 2 * region.h;
      for (const i of outsideOrder) {
        if (room < lowest) break;
        layoutWork.visits++;
        if (!goesOut(i)) continue;
        if (heights[i] <= room) {
          room -= heights[i];
          keys.push(i);
        }
      }
      kept = new Set(keys);
    } else {
      for (const i of outsideOrder) if (goesOut(i)) keys.push(i);
      layoutWork.visits += outsideOrder.length;
    }
    keys.sort((p, q) => p - q);
    const crowded = (i: number) => kept !== null && heights[i] > 0 && goesOut(i) && !kept.has(i);
    const outside: OutsideLabel[] = keys.map((i) => {
      const { dx, dy } = offsetOf(i);
      const u = { x: Math.sin(mids[i]), y: -Math.cos(mids[i]) };
      return {
        key: i, theta: mids[i], h: heights[i],
        anchor: { x: cx + dx + u.x * r, y: cy + dy + u.y * r }, out: u, elbow: { x: cx + dx + u.x * (r + elbow), y: cy + dy + u.y * (r + elbow) },
      };
    });
    // One column per side, just outside the pie (and any slice drawn out
    // of it, which the rim's tangent alone does not keep leaders clear of).
    const drawnOut = exploded.some(Boolean);
    const radius = r + (drawnOut ? r * 0.08 : 0);
    let clear: Columns['clear'];
    if (drawnOut) {
      const shapes: SliceShape[] = arcs.map((a, i) => ({ id: '', cx: cx + offsetOf(i).dx, cy: cy + offsetOf(i).dy, r, r0, a0: a.startAngle, a1: a.endAngle }));
      const crosses = sliceCrossings(shapes, cx, cy, r, r * 0.08);
      clear = (pieces) => pieces.every((piece, k) => !crosses(piece, k === 0));
    }
    const geo: Columns = { elbow, rightX: cx + radius + 2 * elbow, leftX: cx - radius - 2 * elbow, top: region.y, bottom: region.y + region.h, clear };
    const placed = layoutColumns(outside, geo);
    return { r, cy, shift, r0, path, offsetOf, inside, outside, crowded, geo, placed };
  };
  // Labels that find no rows beside the pie at its full size move it in
  // (to 70% of it), down or up to make room above or below it; when they
  // find none even so, the thickest slices' labels that do are kept.
  const dropped = new Set<number>();
  let layout = layoutAt(full, 0, dropped);
  for (const shrink of [1, 0.9, 0.8, 0.7]) {
    const slack = Math.max(0, tallest - full * shrink);
    for (const shift of slack > 0.5 ? [0, slack, -slack] : [0]) {
      if (layout.placed) break;
      if (shrink === 1 && shift === 0) continue;
      layout = layoutAt(full * shrink, shift, dropped);
    }
  }
  if (!layout.placed) {
    layout = layoutAt(full * 0.7, 0, dropped);
    const some = layoutSome(layout.outside, layout.geo, (key) => arcs[key].data.value);
    for (const key of some.left) dropped.add(key);
    layout = { ...layout, placed: some.placed };
  }
  const { r, cy, r0, path, offsetOf, inside, crowded } = layout;
  // The labels that find no place: too big for their slices where they
  // must be inside, or given no row beside the pie.
  const unplaced = showLabels
    ? arcs.filter((a, i) => own[i] && (pos === 'inside' ? !inside.has(i) : !(pos === null && inside.has(i)) && (dropped.has(i) || crowded(i) || tooWide[i]))).map((a) => a.data.c)
    : [];
  const rowH = new Map(layout.outside.map((p) => [p.key, p.h]));
  const outside = (layout.placed ?? []).map((p) => p.key).sort((p, q) => arcs[q].data.value - arcs[p].data.value || p - q).map((i) => ({ c: arcs[i].data.c, h: rowH.get(i) ?? 0 }));
  const draw = (legendNamed: ReadonlySet<number> = named, past = '') => {
    unmarked();
    const legendTexts = new Set(legendNamed.size || tooWide.some(Boolean) ? ctx.scene.nodes.filter((n) => n.role === 'legendLabel').map((n) => n.id) : []);
    arcs.forEach((a, i) => {
      const { dx, dy } = offsetOf(i);
      const d = path(a) ?? '';
      ctx.add({
        kind: 'path', id: `seg:${a.data.c}:${s}`, role: 'slice', d: translatePath(d, cx + dx, cy + dy), fill: a.data.colour,
        stroke: ctx.background, strokeWidth: Math.max(1, ctx.s), box: box(cx - r + dx, cy - r + dy, 2 * r, 2 * r),
        data: { category: a.data.c, series: s, value: a.data.value },
      });
      if (!showLabels) return;
      const text = labels[i];
      if (!own[i] || legendNamed.has(a.data.c)) {
        // The legend is laid out before the pie: its entry is drawn, or was
        // left out past the legend's room, and the record says which.
        const entry = `legend:c${a.data.c}`;
        if (legendTexts.has(entry)) ctx.scene.labels.push({ id: `label:${a.data.c}:${s}`, text, placed: false, candidate: null, reason: 'hidden: named in the legend, as its label found no place', tried: [{ candidate: 'legend', result: 'named in the legend' }], fontSize: font.size, shownBy: entry });
        else ctx.scene.labels.push({ id: `label:${a.data.c}:${s}`, text, placed: false, candidate: null, reason: `hidden: its label found no place, and the legend had no room left to name it${past ? `; ${past}` : ''}`, tried: [{ candidate: 'legend', result: 'left out past the legend\'s room' }], fontSize: font.size });
        return;
      }
      const at = inside.get(i);
      if ((pos === 'inside' || pos === null) && at) {
        ctx.placer.request({
          id: `label:${a.data.c}:${s}`, role: 'dataLabel', text, font, color: ctx.colours.dataLabel ?? textOn(a.data.colour), priority: 60,
          candidates: [{ name: 'inside', x: at.x, y: at.y, align: 'middle', valign: 'middle' }],
          data: { category: a.data.c, series: s, value: a.data.value },
        });
        return;
      }
      if (pos === 'inside') {
        ctx.scene.labels.push({ id: `label:${a.data.c}:${s}`, text, placed: false, candidate: null, reason: 'hidden: does not fit inside its slice', tried: [{ candidate: 'inside', result: 'does not fit inside its mark' }], fontSize: font.size });
        return;
      }
      if (tooWide[i]) {
        const entry = `legend:c${a.data.c}`;
        ctx.scene.labels.push({
          id: `label:${a.data.c}:${s}`, text, placed: false, candidate: null, reason: 'hidden: too wide for a column beside the pie that leaves the pie a quarter of its size; the legend names its slice',
          tried: [{ candidate: 'outside', result: 'too wide for the room beside the pie' }], fontSize: font.size, ...(legendTexts.has(entry) ? { shownBy: entry } : {}),
        });
        return;
      }
      if (dropped.has(i) || crowded(i)) {
        ctx.scene.labels.push({ id: `label:${a.data.c}:${s}`, text, placed: false, candidate: null, reason: 'hidden: no row beside the pie its leader reaches without crossing a slice or another leader', tried: [{ candidate: 'outside', result: 'its leader would cross a slice or another leader' }], fontSize: font.size });
      }
    });
    // Outside labels, the left column then the right, each top to bottom.
    for (const p of layout.placed ?? []) {
      const a = arcs[p.key];
      const cand: Candidate = {
        name: 'outside', x: p.right ? p.leader.x3 + ctx.px(4) : p.leader.x3 - ctx.px(4), y: p.y, align: p.right ? 'start' : 'end', valign: 'middle',
        leader: p.leader,
      };
      ctx.placer.request({
        id: `label:${a.data.c}:${s}`, role: 'dataLabel', text: labels[p.key], font, color: ctx.colours.dataLabel ?? ctx.colours.text, priority: 50,
        candidates: [cand], data: { category: a.data.c, series: s, value: a.data.value },
      });
    }
    // The total in the hole is a total like any other: shown when totals are.
    if (r0 > 0 && doc.totals.visible) {
      const t = formatNumber(total, fmt);
      const tf = { ...ctx.fonts.total, size: Math.max(Math.min(ctx.fonts.total.size * 1.3, r0 * 0.5), Math.min(ctx.fonts.total.size, MIN_TEXT_PX)) };
      const w = ctx.width(t, tf);
      if (w < r0 * 1.6) {
        const node = ctx.textNode('total:pie', 'total', [t], cx, cy - lineHeight(tf) / 2, tf, ctx.colours.total, 'middle');
        ctx.add(node);
      }
    }
  };
  return { unplaced, outside, draw };
}

// d3-arc paths use absolute M/L/A/Z commands: shift every x,y pair. Read
// in one pass over the characters, with no list of tokens nor a regular
// expression per token: a pie of thousands of slices shifts thousands of
// paths each draw.
function translatePath(d: string, dx: number, dy: number): string {
  let out = '';
  let cmd = '';
  const args: number[] = [];
  const flush = () => {
    if (!cmd) return;
    if (cmd === 'A') {
      for (let k = 0; k + 7 <= args.length; k += 7) {
        out += `A${args[k]},${args[k + 1]},${args[k + 2]},${args[k + 3]},${args[k + 4]},${round(args[k + 5] + dx)},${round(args[k + 6] + dy)}`;
      }
    } else if (cmd === 'Z' || cmd === 'z') out += 'Z';
    else {
      out += cmd;
      for (let k = 0; k + 1 < args.length; k += 2) out += `${k ? ',' : ''}${round(args[k] + dx)},${round(args[k + 1] + dy)}`;
    }
  };
  const n = d.length;
  let p = 0;
  while (p < n) {
    const ch = d.charCodeAt(p);
    if (COMMANDS.has(ch)) {
      flush();
      cmd = d[p];
      args.length = 0;
      p++;
      continue;
    }
    const end = numberEnd(d, p);
    if (end > p) {
      args.push(Number(d.slice(p, end)));
      p = end;
    } else p++;
  }
  flush();
  return out;
}

function round(v: number): number {
  return Math.round(v * 100) / 100;
}

// The places across a slice's ring a label inside it tries, as shares of
// the way from the hole (or centre) to the rim, the middle first.
const INSIDE_AT = [0.5, 0.56, 0.44, 0.62, 0.38, 0.68, 0.32];

function fitsInSlice(x: number, y: number, w: number, h: number, cx: number, cy: number, r0: number, r: number, a0: number, a1: number): boolean {
  const pad = 3;
  const corners = [[x - w / 2 - pad, y - h / 2 - pad], [x + w / 2 + pad, y - h / 2 - pad], [x - w / 2 - pad, y + h / 2 + pad], [x + w / 2 + pad, y + h / 2 + pad]];
  return corners.every(([px, py]) => {
    const dx = px - cx;
    const dy = py - cy;
    const dist = Math.hypot(dx, dy);
    if (dist > r || dist < r0) return false;
    let ang = Math.atan2(dx, -dy);
    if (ang < 0) ang += 2 * Math.PI;
    return (ang >= a0 && ang <= a1) || a1 - a0 >= 2 * Math.PI - 1e-9;
  });
}

const COMMANDS = new Set([...'MLAZCQmlazcq'].map((c) => c.charCodeAt(0)));

const isDigit = (c: number) => c >= 48 && c <= 57;

// Where a number starting at `p` ends (an optional minus, digits with an
// optional fraction, an optional exponent), or `p` when none starts there.
function numberEnd(d: string, p: number): number {
  let q = p;
  if (d.charCodeAt(q) === 45) q++;
  let j = q;
  while (isDigit(d.charCodeAt(j))) j++;
  let end: number;
  if (d.charCodeAt(j) === 46 && isDigit(d.charCodeAt(j + 1))) {
    end = j + 1;
    while (isDigit(d.charCodeAt(end))) end++;
  } else if (j > q) end = j;
  else return p;
  const e = d.charCodeAt(end);
  if (e === 101 || e === 69) {
    let m = end + 1;
    if (d.charCodeAt(m) === 45) m++;
    if (isDigit(d.charCodeAt(m))) {
      while (isDigit(d.charCodeAt(m))) m++;
      end = m;
    }
  }
  return end;
}
