// A scatter point's name asks the places beside the point, and the four off
// its corners only where the axes' numbers refused one beside it: the places
// off the corners are for a point in the corner by the axes, not for every
// name the crowd hides. Counted, not timed (layoutWork.places: every place a
// label is asked whether it may stand at), so the test reads the same on a
// loaded machine. Its labels' texts are printed again only where the drawn
// ones need other decimals.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { loadEngine } from '../../web/tools/node-engine.mjs';
import { namedScatter } from '../../web/tools/named_scatter.mjs';

let e;
before(async () => {
  e = await loadEngine();
});

const CORNERS = new Set(['above-right', 'above-left', 'below-right', 'below-left']);
const SIDES = new Set(['right', 'above', 'left', 'below']);
const AMONG_NUMBERS = "would stand among the axes' numbers";

// The bench's clouds: none named (every point's name asked for) and with
// names the caller gave, which go on leaders when crowded out.
const CLOUDS = [[300, 0], [300, 5], [2000, 0], [2000, 20]];

test('a scatter name tries the places off its point\'s corners only where the axes\' numbers refused a side', () => {
  for (const [n, names] of CLOUDS) {
    const scene = e.buildScene(namedScatter(e, n, names), e.measurer);
    let cornersTried = 0;
    for (const label of scene.labels.filter((l) => l.id.startsWith('label:'))) {
      const tried = label.tried ?? [];
      const firstCorner = tried.findIndex((t) => CORNERS.has(t.candidate));
      if (firstCorner < 0) continue;
      cornersTried++;
      const sides = tried.slice(0, firstCorner).filter((t) => SIDES.has(t.candidate));
      assert.equal(sides.length, 4, `${n}/${names} ${label.id}: ${JSON.stringify(tried)}`);
      assert.ok(sides.some((t) => t.result === AMONG_NUMBERS), `${n}/${names} ${label.id} tried its corners though no side stood among the axes' numbers: ${JSON.stringify(tried)}`);
    }
    assert.ok(cornersTried < 10, `${n}/${names}: ${cornersTried} names tried their corners`);
  }
});

// Every name asked for tries at most its four sides a layout, and a few
// more for the labels by the axes: within 1.2 times the four sides. Names
// the caller gave are left out of the count: crowded out, they go on
// leaders, whose places are counted with them.
test('the names of a scatter cloud ask about four places each, not eight', () => {
  for (const [n] of CLOUDS.filter(([, names]) => names === 0)) {
    const doc = namedScatter(e, n, 0);
    e.layoutWork.places = 0;
    e.layoutWork.layouts = 0;
    const scene = e.buildScene(doc, e.measurer);
    const asked = scene.labels.filter((l) => l.id.startsWith('label:')).length;
    const perLabel = e.layoutWork.places / (asked * e.layoutWork.layouts);
    assert.ok(asked > 0 && e.layoutWork.places >= asked, `${n}: places ${e.layoutWork.places}, labels ${asked}, layouts ${e.layoutWork.layouts}`);
    assert.ok(perLabel <= 1.2 * 4, `${n} points: ${perLabel.toFixed(2)} places asked a name a layout`);
  }
});

// A scatter's labels are printed once a layout where the labels drawn read
// at the decimals the whole cloud did; where they read at fewer, only the
// drawn are printed again. Counted (layoutWork.reprinted), not timed.
test('a scatter prints its labels again only where the drawn ones read at other decimals', () => {
  const build = (doc) => {
    e.layoutWork.reprinted = 0;
    e.layoutWork.layouts = 0;
    const scene = e.buildScene(doc, e.measurer);
    return { scene, reprinted: e.layoutWork.reprinted / e.layoutWork.layouts, drawn: scene.labels.filter((l) => l.placed && l.id.startsWith('label:')) };
  };
  for (const [n, names] of CLOUDS) {
    const { reprinted } = build(namedScatter(e, n, names));
    assert.equal(reprinted, 0, `${n}/${names}: ${reprinted} labels printed again a layout`);
  }
  // Every value the cloud hides takes a second decimal: the drawn ones,
  // all at one, are printed again at one, and no other.
  const doc = namedScatter(e, 2000, 20);
  const drawnFirst = new Set(build(doc).drawn.map((l) => Number(l.id.slice('label:'.length))));
  doc.data.series[1].values = doc.data.series[1].values.map((v, c) => (drawnFirst.has(c) ? v : v + 0.01));
  const { reprinted, drawn } = build(doc);
  assert.ok(drawn.length > 0 && reprinted > 0 && reprinted <= drawn.length, `printed again ${reprinted}, drawn ${drawn.length}`);
  for (const l of drawn) assert.match(l.text, /\n−?\d+\.\d$/, `${l.id} reads "${l.text}"`);
});
