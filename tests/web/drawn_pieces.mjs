// What of a line the scene draws: the pieces left between its gaps (where
// values, figures and labels break it), and whether a piece meets a box.

// The pieces of a drawn line, each [from, to] along it, its gaps taken out.
export function drawnPieces(n) {
  const length = Math.hypot(n.x2 - n.x1, n.y2 - n.y1);
  const out = [];
  let from = 0;
  for (const [a, b] of n.gaps ?? []) {
    if (a > from) out.push([from, a]);
    from = Math.max(from, b);
  }
  if (from < length) out.push([from, length]);
  const at = (d) => ({ x: n.x1 + ((n.x2 - n.x1) * d) / length, y: n.y1 + ((n.y2 - n.y1) * d) / length });
  return out.map(([a, b]) => [at(a), at(b)]);
}

export const pieceMeets = ([p, q], b) => Math.max(p.x, q.x) >= b.x && Math.min(p.x, q.x) <= b.x + b.w && Math.max(p.y, q.y) >= b.y && Math.min(p.y, q.y) <= b.y + b.h;
