// Writes a scene as standalone SVG. Baselines are explicit y positions (no
// dominant-baseline), fonts are given as separate attributes (no `font`
// shorthand) and nothing is foreign content, so resvg and the web view draw
// the same picture. Every text and attribute value is escaped.

import { escapeXml } from './sanitize';
import { FALLBACK_FAMILY } from './measure';
import type { Scene, SceneNode, TextNode } from './scene';

export function n(v: number): string {
  if (!Number.isFinite(v)) return '0';
  const r = Math.round(v * 100) / 100;
  return Object.is(r, -0) ? '0' : String(r);
}

function dashAttr(dash?: number[]): string {
  return dash && dash.length ? ` stroke-dasharray="${dash.map(n).join(' ')}"` : '';
}

function fontAttrs(node: TextNode): string {
  const family = `${escapeXml(node.font.family)}, ${FALLBACK_FAMILY}`;
  return ` font-family="${family}" font-size="${n(node.font.size)}" font-weight="${node.font.weight}"${node.font.italic ? ' font-style="italic"' : ''}`;
}

function spanAttrs(s: { bold?: boolean; italic?: boolean; underline?: boolean; color?: string; size?: number; family?: string }): string {
  // Colours and families were checked when the text was read: a colour is
  // a normalised hex value, a family one of the bundled faces.
  return `${s.bold ? ' font-weight="700"' : ''}${s.italic ? ' font-style="italic"' : ''}${s.underline ? ' text-decoration="underline"' : ''}`
    + `${s.color ? ` fill="${escapeXml(s.color)}"` : ''}${s.size ? ` font-size="${n(s.size)}"` : ''}${s.family ? ` font-family="${escapeXml(s.family)}, ${FALLBACK_FAMILY}"` : ''}`;
}

function textElements(node: TextNode): string {
  let out = '';
  const anchor = node.anchor === 'start' ? '' : ` text-anchor="${node.anchor}"`;
  const lineMarkup = (line: TextNode['lines'][number]) => {
    if (!line.spans) return escapeXml(line.text);
    return line.spans
      .map((s) => {
        const attrs = spanAttrs(s);
        return attrs ? `<tspan${attrs}>${escapeXml(s.text)}</tspan>` : escapeXml(s.text);
      })
      .join('');
  };
  for (const line of node.lines) {
    if (!line.text) continue;
    if (line.runs) {
      // Mixed scripts: each run its own element at its measured position,
      // with its face named, so no renderer has to guess a fallback.
      for (const pass of node.halo ? ['halo', 'text'] : ['text']) {
        for (const run of line.runs) {
          const family = ` font-family="${escapeXml(run.family)}"`;
          const paint = pass === 'halo' ? ` fill="${node.halo}" stroke="${node.halo}" stroke-width="3" stroke-linejoin="round"` : ` fill="${run.color ?? node.color}"`;
          out += `<text x="${n(run.x)}" y="${n(line.baseline)}"${family} font-size="${n(run.size ?? node.font.size)}" font-weight="${run.bold ? 700 : node.font.weight}"${run.italic || node.font.italic ? ' font-style="italic"' : ''}${run.underline ? ' text-decoration="underline"' : ''}${paint}>${escapeXml(run.text)}</text>`;
        }
      }
      continue;
    }
    if (node.halo) {
      out += `<text x="${n(line.x)}" y="${n(line.baseline)}"${fontAttrs(node)}${anchor} fill="${node.halo}" stroke="${node.halo}" stroke-width="3" stroke-linejoin="round">${lineMarkup(line)}</text>`;
    }
    out += `<text x="${n(line.x)}" y="${n(line.baseline)}"${fontAttrs(node)}${anchor} fill="${node.color}">${lineMarkup(line)}</text>`;
  }
  return out;
}

function element(node: SceneNode): string {
  const id = ` id="${escapeXml(node.id)}"`;
  switch (node.kind) {
    case 'rect': {
      const b = node.box;
      const stroke = node.stroke ? ` stroke="${node.stroke}" stroke-width="${n(node.strokeWidth ?? 1)}"` : '';
      const rx = node.rx ? ` rx="${n(node.rx)}"` : '';
      const op = node.opacity !== undefined && node.opacity < 1 ? ` fill-opacity="${n(node.opacity)}"` : '';
      return `<rect${id} x="${n(b.x)}" y="${n(b.y)}" width="${n(Math.max(0, b.w))}" height="${n(Math.max(0, b.h))}" fill="${node.fill}"${op}${stroke}${rx}/>`;
    }
    case 'path': {
      const stroke = node.stroke ? ` stroke="${node.stroke}" stroke-width="${n(node.strokeWidth ?? 1)}"${dashAttr(node.dash)}` : '';
      const join = node.lineJoin ? ` stroke-linejoin="${node.lineJoin}"` : '';
      const cap = node.lineCap ? ` stroke-linecap="${node.lineCap}"` : '';
      const op = node.opacity !== undefined && node.opacity < 1 ? ` fill-opacity="${n(node.opacity)}"` : '';
      return `<path${id} d="${escapeXml(node.d)}" fill="${node.fill}"${op}${stroke}${join}${cap}/>`;
    }
    case 'line':
      return `<line${id} x1="${n(node.x1)}" y1="${n(node.y1)}" x2="${n(node.x2)}" y2="${n(node.y2)}" stroke="${node.stroke}" stroke-width="${n(node.strokeWidth)}"${dashAttr(node.dash)}/>`;
    case 'circle': {
      const stroke = node.stroke ? ` stroke="${node.stroke}" stroke-width="${n(node.strokeWidth ?? 1)}"` : '';
      const op = node.opacity !== undefined && node.opacity < 1 ? ` fill-opacity="${n(node.opacity)}"` : '';
      return `<circle${id} cx="${n(node.cx)}" cy="${n(node.cy)}" r="${n(node.r)}" fill="${node.fill}"${op}${stroke}/>`;
    }
    case 'text': {
      const b = node.box;
      const bg = node.background ? `<rect x="${n(b.x)}" y="${n(b.y)}" width="${n(b.w)}" height="${n(b.h)}" fill="${node.background}"/>` : '';
      const turn = node.rotate ? ` transform="rotate(${n(node.rotate)} ${n(node.lines[0]?.x ?? b.x)} ${n(node.lines[0]?.baseline ?? b.y)})"` : '';
      return `<g${id}${turn}>${bg}${textElements(node)}</g>`;
    }
  }
}

export function writeSvg(scene: Scene): string {
  const w = n(scene.width);
  const h = n(scene.height);
  let out = `<svg xmlns="http://www.w3.org/2000/svg" width="${w}" height="${h}" viewBox="0 0 ${w} ${h}">`;
  out += `<rect id="background" x="0" y="0" width="${w}" height="${h}" fill="${scene.background}"/>`;
  for (const node of scene.nodes) out += element(node);
  out += '</svg>';
  return out;
}
