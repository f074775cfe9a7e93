// Tarjan's strongly connected components of a directed graph, without
// recursion (import chains can be long). A component of more than one node
// holds a cycle.
//
// `nodes` are the starting points, in the order to take them; `nextOf(node)`
// gives the nodes it leads to (nodes reached only as targets are walked too).
// Returns every component, its members sorted, in the order Tarjan's
// algorithm completes them.
export function strongComponents(nodes, nextOf) {
  const order = new Map();
  const low = new Map();
  const stack = [];
  const onStack = new Set();
  const components = [];
  let counter = 0;
  const enter = (node) => {
    order.set(node, counter); low.set(node, counter); counter += 1;
    stack.push(node); onStack.add(node);
    return [node, [...nextOf(node)], 0];
  };
  for (const start of nodes) {
    if (order.has(start)) continue;
    const work = [enter(start)];
    while (work.length > 0) {
      const frame = work[work.length - 1];
      const [node, nexts] = frame;
      if (frame[2] < nexts.length) {
        const next = nexts[frame[2]];
        frame[2] += 1;
        if (!order.has(next)) {
          work.push(enter(next));
        } else if (onStack.has(next)) {
          low.set(node, Math.min(low.get(node), order.get(next)));
        }
        continue;
      }
      work.pop();
      if (work.length > 0) {
        const parent = work[work.length - 1][0];
        low.set(parent, Math.min(low.get(parent), low.get(node)));
      }
      if (low.get(node) === order.get(node)) {
        const component = [];
        let member;
        do {
          member = stack.pop();
          onStack.delete(member);
          component.push(member);
        } while (member !== node);
        components.push(component.sort());
      }
    }
  }
  return components;
}
