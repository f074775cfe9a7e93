// check_chart: a value axis two of whose ticks print the same text, so one
// of them says a value it does not stand at. The axes choose steps their
// printed decimals can show; this keeps a check from answering ok should
// any axis ever print ticks alike.

import type { Scene } from '../scene';

interface Issue { kind: string; ids: string[]; message: string }

export function* repeatedTicks(scene: Scene): Generator<Issue> {
  const byAxis = new Map<string, Map<string, string[]>>();
  for (const node of scene.nodes) {
    if (node.kind !== 'text') continue;
    const m = /^axis:(\w+):label:\d+$/.exec(node.id);
    if (!m) continue;
    const axis = (scene.axes ?? []).find((a) => a.role === m[1]);
    if (!axis || axis.kind !== 'value') continue;
    const text = node.lines.map((l) => l.text).join(' ');
    let texts = byAxis.get(m[1]);
    if (!texts) byAxis.set(m[1], (texts = new Map()));
    texts.set(text, [...(texts.get(text) ?? []), node.id]);
  }
  for (const [role, texts] of byAxis) {
    const alike = [...texts].filter(([, ids]) => ids.length > 1);
    if (!alike.length) continue;
    const said = alike.map(([text, ids]) => `${JSON.stringify(text)} at ${ids.length} ticks`).join(', ');
    yield {
      kind: 'repeatedTicks', ids: [`axis:${role}`, ...alike.flatMap(([, ids]) => ids)],
      message: `the ${role} axis prints ${said}: each tick but one says a value it does not stand at; give its number format more decimals or a larger tickInterval`,
    };
  }
}
