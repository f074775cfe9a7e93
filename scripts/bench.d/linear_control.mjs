// A stand-in for a layout that is linear by construction: for each of `n`
// marks it makes a mark, a scene node with its box, id and data, and a
// label, files the nodes by category and reads them in a few passes. It
// does nothing whose cost per mark grows with `n`, so its growth per
// doubling is the machine's own at that many marks (the collector, the
// caches, fresh pages), the line a layout's growth is read against.
export function linearStandIn(n) {
  const marks = [];
  for (let i = 0; i < n; i++) {
    marks.push({ c: i >> 2, s: i & 3, u0: i * 0.1, u1: i * 0.1 + 0.05, v0: 0, v1: (i * 7919) % 100, fill: '#1F3864', label: String(i % 977) });
  }
  const nodes = marks.map((m) => ({
    kind: 'rect', id: `seg:${m.c}:${m.s}`, fill: m.fill, box: { x: m.u0, y: m.v0, w: m.u1 - m.u0, h: m.v1 }, data: { category: m.c, series: m.s, value: m.v1 },
  }));
  const byCategory = new Map();
  for (const node of nodes) {
    const list = byCategory.get(node.data.category);
    if (list) list.push(node);
    else byCategory.set(node.data.category, [node]);
  }
  let sum = 0;
  for (let pass = 0; pass < 6; pass++) {
    for (const node of nodes) sum += node.box.w * byCategory.get(node.data.category).length + node.id.length;
  }
  const labels = nodes.map((node) => ({ text: `${node.id}:${node.data.value.toFixed(1)}`, box: { ...node.box } }));
  return sum + labels.length;
}
