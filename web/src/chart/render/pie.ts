// Pie and donut: slices from 12 o'clock clockwise in the order given, labels
// inside when they fit and otherwise outside on elbow leaders in two
// columns, the total in the hole. The labels name the slices, so a legend
// is drawn only when one is asked for.

import { arc as d3arc, pie as d3pie, type PieArcDatum } from 'd3-shape';
import { textOn, type RenderContext } from '../context';
import { formatNumber, labelFormat, largestRemainder, percentText, shareDecimals } from '../format';
import { lineHeight } from '../measure';
import { normaliseColour, seriesColour, type ChartDocument } from '../model';
import type { LegendEntry } from '../frame';
import { box, type Box } from '../scene';
import type { Candidate } from '../labels';
import { customTexts } from './cartesian/label_text';
import { maxOf } from '../extent';

interface Slice {
  c: number;
  name: string;
  value: number;
  colour: string;
}

function pieSlices(doc: ChartDocument, background: string): { s: number; slices: Slice[]; negative: string[] } {
  const s = doc.data.series.findIndex((x) => x.visible !== false);
  const slices: Slice[] = [];
  const negative: string[] = [];
  if (s < 0) return { s, slices, negative };
  const series = doc.data.series[s];
  doc.data.categories.forEach((name, c) => {
    const v = series.values[c];
    if (typeof v !== 'number' || !(v > 0)) {
      if (typeof v === 'number' && v < 0) negative.push(name);
      return;
    }
    const colour = normaliseColour(series.categoryColors?.[String(c)]) ?? seriesColour(doc, c, background);
    slices.push({ c, name, value: v, colour });
  });
  return { s, slices, negative };
}

// One entry a drawn slice, in slice order, keyed by category.
export function pieLegend(doc: ChartDocument, background: string): LegendEntry[] {
  return pieSlices(doc, background).slices.map((x) => ({ key: `c${x.c}`, label: x.name, colour: x.colour, shape: 'square' }));
}

export function renderPie(ctx: RenderContext, frame: Box): void {
  const { doc } = ctx;
  const { s, slices, negative } = pieSlices(doc, ctx.background);
  if (s < 0) return;
  for (const name of negative) ctx.note(`slice ${name} is negative and is not drawn`);
  // Plot margins, in pixels from the canvas edges, bound the pie and its labels.
  const pm = doc.layout.plotMargins;
  let region = frame;
  if (pm.left !== null) region = box(pm.left, region.y, region.x + region.w - pm.left, region.h);
  if (pm.top !== null) region = box(region.x, pm.top, region.w, region.y + region.h - pm.top);
  if (pm.right !== null) region = box(region.x, region.y, doc.canvas.width - pm.right - region.x, region.h);
  if (pm.bottom !== null) region = box(region.x, region.y, region.w, doc.canvas.height - pm.bottom - region.y);
  region = box(region.x, region.y, Math.max(region.w, 1), Math.max(region.h, 1));
  ctx.scene.plot = region;
  if (!slices.length) return;
  const total = slices.reduce((a, b) => a + b.value, 0);
  const fmt = doc.axes.primaryRange.numberFormat;
  // Shares add up to 100 at the caller's decimals, else at the fewest that
  // show every slice; all printed with that many.
  const shareDigits = fmt.decimals ?? shareDecimals([slices.map((x) => x.value)]);
  const shares = largestRemainder(slices.map((x) => x.value), shareDigits);
  const print = labelFormat(slices.map((x) => x.value), fmt);
  const parts = doc.dataLabels.parts;
  const customs = customTexts(doc);
  const labelOf = (x: Slice, i: number) => {
    // The slice's name heads its label (a pie has no legend); with the
    // "text" part a custom text stands in for it. Value and share follow
    // as the parts ask, in their order.
    const custom = parts.includes('text') ? customs(s, x.c) : undefined;
    const metrics: string[] = [];
    for (const part of parts.length ? parts : ['absolute']) {
      if (part === 'absolute') metrics.push(print(x.value));
      else if (part === 'percentage') metrics.push(percentText(shares[i], shareDigits, fmt.decimalSeparator));
    }
    return metrics.length ? `${custom || x.name}\n${metrics.join(' · ')}` : custom || x.name;
  };
  const font = ctx.fonts.dataLabel;
  const labels = slices.map(labelOf);
  const labelW = maxOf(labels.map((l) => Math.max(...l.split('\n').map((t) => ctx.width(t, font)))));
  const elbow = ctx.px(10);
  const showLabels = doc.dataLabels.visible;
  const room = showLabels && doc.setup.pie.labelPosition !== 'inside' ? labelW + 2 * elbow + ctx.px(8) : 0;
  const cx = region.x + region.w / 2;
  const cy = region.y + region.h / 2;
  const maxR = Math.max(ctx.px(20), Math.min(region.h / 2 - lineHeight(font) / 2, region.w / 2 - room));
  const r = maxR * doc.setup.pie.scaleFactor;
  const ratio = doc.setup.pie.innerRadiusRatio ?? (doc.chartType === 'donut' ? 0.55 : 0);
  const r0 = r * ratio;
  const arcs = d3pie<Slice>().sort(null).value((x) => x.value)(slices);
  const explode = doc.setup.pie.explode;
  const path = d3arc<PieArcDatum<Slice>>().innerRadius(r0).outerRadius(r);
  const outsideLeft: { i: number; y: number; ax: number; ay: number; ex: number }[] = [];
  const outsideRight: typeof outsideLeft = [];
  arcs.forEach((a, i) => {
    const mid = (a.startAngle + a.endAngle) / 2;
    const exploded = explode.some((e) => e === a.data.c || e === a.data.name);
    const off = exploded ? r * 0.08 : 0;
    const dx = Math.sin(mid) * off;
    const dy = -Math.cos(mid) * off;
    const d = path(a) ?? '';
    ctx.add({
      kind: 'path', id: `seg:${a.data.c}:${s}`, role: 'slice', d: translatePath(d, cx + dx, cy + dy), fill: a.data.colour,
      stroke: ctx.background, strokeWidth: Math.max(1, ctx.s), box: box(cx - r + dx, cy - r + dy, 2 * r, 2 * r),
      data: { category: a.data.c, series: s, value: a.data.value },
    });
    if (!showLabels) return;
    const text = labels[i];
    const lines = text.split('\n');
    const w = Math.max(...lines.map((t) => ctx.width(t, font)));
    const h = lineHeight(font) * lines.length;
    const [px, py] = path.centroid(a);
    const inside = fitsInSlice(px + cx + dx, py + cy + dy, w, h, cx + dx, cy + dy, r0, r, a.startAngle, a.endAngle);
    const pos = doc.setup.pie.labelPosition;
    if ((pos === 'inside' || (pos === null && inside)) && inside) {
      ctx.placer.request({
        id: `label:${a.data.c}:${s}`, role: 'dataLabel', text, font, color: ctx.colours.dataLabel ?? textOn(a.data.colour), priority: 60,
        candidates: [{ name: 'inside', x: px + cx + dx, y: py + cy + dy, align: 'middle', valign: 'middle' }],
        data: { category: a.data.c, series: s, value: a.data.value },
      });
      return;
    }
    if (pos === 'inside') {
      ctx.scene.labels.push({ id: `label:${a.data.c}:${s}`, text, placed: false, candidate: null, reason: 'hidden: does not fit inside its slice', tried: [{ candidate: 'inside', result: 'does not fit inside its mark' }], fontSize: font.size });
      return;
    }
    const ax = cx + dx + Math.sin(mid) * r;
    const ay = cy + dy - Math.cos(mid) * r;
    const ey = cy + dy - Math.cos(mid) * (r + elbow);
    const ex = cx + dx + Math.sin(mid) * (r + elbow);
    (Math.sin(mid) >= 0 ? outsideRight : outsideLeft).push({ i, y: ey, ax, ay, ex });
  });
  // Outside labels: one column per side, pushed apart so none overlap.
  for (const [list, right] of [[outsideLeft, false], [outsideRight, true]] as const) {
    list.sort((p, q) => p.y - q.y);
    const heights = list.map((p) => lineHeight(font) * labels[p.i].split('\n').length + ctx.px(4));
    // Spread around the wanted heights: overlapping neighbours move apart
    // equally, so labels stay as close to their slices as they can.
    const ys = list.map((p) => p.y);
    const top = region.y + heights[0] / 2;
    const bottom = region.y + region.h;
    for (let pass = 0; pass < 200; pass++) {
      let moved = false;
      for (let k = 1; k < ys.length; k++) {
        const need = (heights[k - 1] + heights[k]) / 2 - (ys[k] - ys[k - 1]);
        if (need > 0.01) {
          ys[k - 1] -= need / 2;
          ys[k] += need / 2;
          moved = true;
        }
      }
      if (ys.length) {
        if (ys[0] < top) { ys[0] = top; moved = true; }
        const last = ys.length - 1;
        if (ys[last] + heights[last] / 2 > bottom) { ys[last] = bottom - heights[last] / 2; moved = true; }
      }
      if (!moved) break;
    }
    list.forEach((p, k) => {
      const a = arcs[p.i];
      // Radially out by one elbow, then level to the label column.
      // One column per side, just outside the pie; the leader runs from the
      // slice straight to the column and ends in a level elbow, so leaders
      // of neighbouring labels never cross.
      const colX = right ? cx + r + 2 * elbow : cx - r - 2 * elbow;
      const textX = right ? colX + ctx.px(4) : colX - ctx.px(4);
      const cand: Candidate = {
        name: 'outside', x: textX, y: ys[k], align: right ? 'start' : 'end', valign: 'middle',
        leader: { x1: p.ax, y1: p.ay, x2: right ? colX - elbow : colX + elbow, y2: ys[k], x3: colX, y3: ys[k] },
      };
      ctx.placer.request({
        id: `label:${a.data.c}:${s}`, role: 'dataLabel', text: labels[p.i], font, color: ctx.colours.dataLabel ?? ctx.colours.text, priority: 50,
        candidates: [cand], data: { category: a.data.c, series: s, value: a.data.value },
      });
    });
  }
  // The total in the hole is a total like any other: shown when totals are.
  if (r0 > 0 && doc.totals.visible) {
    const t = formatNumber(total, fmt);
    const tf = { ...ctx.fonts.total, size: Math.min(ctx.fonts.total.size * 1.3, r0 * 0.5) };
    const w = ctx.width(t, tf);
    if (w < r0 * 1.6) {
      const node = ctx.textNode('total:pie', 'total', [t], cx, cy - lineHeight(tf) / 2, tf, ctx.colours.total, 'middle');
      ctx.add(node);
    }
  }
  void shares;
}

function translatePath(d: string, dx: number, dy: number): string {
  // d3-arc paths use absolute M/L/A/Z commands: shift every x,y pair.
  const out: string[] = [];
  const tokens = d.match(/[MLAZCQ]|-?\d*\.?\d+(?:e-?\d+)?/gi) ?? [];
  let cmd = '';
  let args: number[] = [];
  const flush = () => {
    if (!cmd) return;
    if (cmd === 'A') {
      for (let k = 0; k + 6 < args.length + 1; k += 7) {
        const [rx, ry, rot, large, sweep, x, y] = args.slice(k, k + 7);
        out.push(`A${rx},${ry},${rot},${large},${sweep},${round(x + dx)},${round(y + dy)}`);
      }
    } else if (cmd === 'Z' || cmd === 'z') out.push('Z');
    else {
      const pairs: string[] = [];
      for (let k = 0; k + 1 < args.length; k += 2) pairs.push(`${round(args[k] + dx)},${round(args[k + 1] + dy)}`);
      out.push(cmd + pairs.join(','));
    }
  };
  for (const t of tokens) {
    if (/^[A-Za-z]$/.test(t)) {
      flush();
      cmd = t;
      args = [];
    } else args.push(Number(t));
  }
  flush();
  return out.join('');
}

function round(v: number): number {
  return Math.round(v * 100) / 100;
}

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
