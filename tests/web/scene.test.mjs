// Scene geometry on small fixtures, label placement, and what the SVG writer
// lets through.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { loadEngine } from '../../web/tools/node-engine.mjs';

let e;
before(async () => {
  e = await loadEngine();
});

function doc(over) {
  const d = e.defaultChartDocument();
  d.texts.title = 'Title';
  return Object.assign(d, over);
}
const node = (scene, id) => scene.nodes.find((n) => n.id === id);
const near = (a, b, tol = 0.6) => Math.abs(a - b) <= tol;
const overlap = (a, b) => a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;

test('clustered bars: heights proportional to values from one baseline, inside the plot', () => {
  const { scene } = e.renderChart(doc({ data: { categories: ['A', 'B', 'C'], series: [{ name: 'S', values: [50, 100, 25] }, { name: 'T', values: [10, 20, 30] }] } }), e.measurer);
  const a = node(scene, 'seg:0:0').box;
  const b = node(scene, 'seg:1:0').box;
  const c = node(scene, 'seg:2:1').box;
  assert.ok(near(a.y + a.h, b.y + b.h) && near(a.y + a.h, c.y + c.h), 'one baseline');
  assert.ok(Math.abs(b.h / a.h - 2) < 0.02, 'lie factor');
  assert.ok(Math.abs(c.h / a.h - 0.6) < 0.02);
  for (const n of scene.nodes.filter((n) => n.role === 'segment')) {
    const p = scene.plot;
    assert.ok(n.box.x >= p.x - 0.5 && n.box.x + n.box.w <= p.x + p.w + 0.5 && n.box.y >= p.y - 0.5 && n.box.y + n.box.h <= p.y + p.h + 0.5, n.id);
  }
  // Two bars per group, 1 px apart, the group three quarters of the category.
  const s0 = node(scene, 'seg:1:0').box;
  const s1 = node(scene, 'seg:1:1').box;
  assert.ok(near(s1.x - (s0.x + s0.w), 1));
  const band = scene.plot.w / 3;
  assert.ok(near(s0.w + s1.w + 1, band * 0.75, 1));
  // Labels 4 px past the bar end, centred on it.
  const label = node(scene, 'label:1:0');
  assert.ok(near(label.box.y + label.box.h, b.y - 4, 1));
  assert.ok(near(label.box.x + label.box.w / 2, s0.x + s0.w / 2));
});

test('horizontal bars grow rightwards from one left baseline', () => {
  const d = doc({ data: { categories: ['Long category name', 'B'], series: [{ name: 'S', values: [40, 80] }] } });
  d.layout.orientation = 'horizontal';
  const { scene } = e.renderChart(d, e.measurer);
  const a = node(scene, 'seg:0:0').box;
  const b = node(scene, 'seg:1:0').box;
  assert.ok(near(a.x, b.x));
  assert.ok(Math.abs(b.w / a.w - 2) < 0.02);
  assert.ok(a.y < b.y, 'first category on top');
  const cat = node(scene, 'axis:domain:label:0').box;
  assert.ok(cat.x + cat.w <= a.x, 'category label left of the bars');
});

test('stacked and 100% bars: segments meet, shares add up to 100', () => {
  const d = doc({ chartType: 'stackedBar100', data: { categories: ['A'], series: [{ name: 'x', values: [1] }, { name: 'y', values: [1] }, { name: 'z', values: [1] }] } });
  const { scene } = e.renderChart(d, e.measurer);
  const segs = [0, 1, 2].map((s) => node(scene, `seg:0:${s}`).box);
  assert.ok(near(segs[0].y, segs[1].y + segs[1].h) && near(segs[1].y, segs[2].y + segs[2].h));
  const labels = [0, 1, 2].map((s) => node(scene, `label:0:${s}`).text);
  assert.equal(labels.map((t) => parseInt(t, 10)).reduce((a, b) => a + b, 0), 100);
  assert.deepEqual([...labels].sort(), ['33%', '33%', '34%']);
});

test('waterfall: steps float from the running total and the total lands on it', () => {
  const d = doc({ chartType: 'waterfall', data: { categories: ['Start', 'Up', 'Down', 'End'], series: [{ name: 'v', values: [100, 30, -20, 0] }] } });
  d.setup.waterfall.totals = [{ columnIndex: 3, isTotal: true }];
  const { scene } = e.renderChart(d, e.measurer);
  const start = node(scene, 'seg:0:0').box;
  const up = node(scene, 'seg:1:0').box;
  const down = node(scene, 'seg:2:0').box;
  const end = node(scene, 'seg:3:total').box;
  assert.ok(near(up.y + up.h, start.y), 'up starts at the start bar top');
  assert.ok(near(down.y, up.y), 'down hangs from the running total');
  assert.ok(near(end.y, down.y + down.h), 'total at the final running total');
  assert.ok(Math.abs(end.h / start.h - 1.1) < 0.02);
  assert.equal(node(scene, 'label:1:0').text, '+30');
  assert.equal(node(scene, 'label:2:0').text, '\u221220');
  assert.equal(node(scene, 'label:3:total').text, '110');
  assert.ok(node(scene, 'connector:0'));
});

test('mekko: widths follow column totals, heights fill the plot', () => {
  const d = doc({ chartType: 'mekko', data: { categories: ['A', 'B'], series: [{ name: 'x', values: [30, 10] }, { name: 'y', values: [30, 10] }] } });
  const { scene } = e.renderChart(d, e.measurer);
  const a = node(scene, 'seg:0:0').box;
  const b = node(scene, 'seg:1:0').box;
  assert.ok(Math.abs(a.w / b.w - 3) < 0.03);
  assert.ok(near(a.h, node(scene, 'seg:0:1').box.h));
  assert.match(node(scene, 'total:0').text, /^60 · 75%$/);
});

test('pie: slices start at 12 o\'clock, total in the donut hole, no legend', () => {
  const d = doc({ chartType: 'donut', data: { categories: ['A', 'B'], series: [{ name: 's', values: [75, 25] }] } });
  d.totals.visible = true;
  const { scene, svg } = e.renderChart(d, e.measurer);
  const a = node(scene, 'seg:0:0');
  assert.match(a.d, /^M[\d.]+,[\d.]+A/);
  assert.equal(node(scene, 'total:pie').text, '100');
  assert.equal(scene.nodes.filter((n) => n.role === 'legendLabel').length, 0);
  assert.ok(svg.includes('id="seg:1:0"'));
});

test('pie: a legend only when asked for, docked, one entry a slice in slice colour, inside the plot margins', () => {
  const d = doc({ chartType: 'pie', data: { categories: ['A', 'B', 'C'], series: [{ name: 's', values: [50, 30, 20] }] } });
  d.data.series[0].categoryColors = { 1: '#D55E00' };
  const legendOf = (x) => e.renderChart(x, e.measurer).scene.nodes.filter((n) => n.role === 'legendLabel' || n.role === 'legendSwatch');
  assert.equal(legendOf(d).length, 0, 'the default: the labels name the slices');
  d.legend.visible = true;
  d.legend.position = 'rightCenter';
  d.legend.orientation = 'vertical';
  const { scene } = e.renderChart(d, e.measurer);
  const labels = scene.nodes.filter((n) => n.role === 'legendLabel');
  assert.deepEqual(labels.map((n) => n.text), ['A', 'B', 'C']);
  assert.equal(new Set(labels.map((n) => n.box.x)).size, 1, 'one column');
  assert.ok(labels.every((n) => n.box.x > scene.plot.x + scene.plot.w), 'right of the pie');
  assert.equal(node(scene, 'legend:swatch:c1').fill, '#D55E00');
  d.legend.position = 'bottom';
  d.legend.orientation = 'horizontal';
  const row = e.renderChart(d, e.measurer).scene.nodes.filter((n) => n.role === 'legendLabel');
  assert.equal(new Set(row.map((n) => Math.round(n.box.y))).size, 1, 'one row at the bottom');
  assert.ok(row[0].box.y > node(scene, 'seg:0:0').box.y);
  // Plot margins, in pixels from the edges, hold the pie and its labels.
  d.legend.visible = null;
  d.layout.plotMargins = { left: 400, right: 400, top: 150, bottom: 100 };
  const m = e.renderChart(d, e.measurer).scene;
  assert.deepEqual([m.plot.x, m.plot.y, m.plot.x + m.plot.w, m.plot.y + m.plot.h], [400, 150, 880, 620]);
  for (const n of m.nodes.filter((x) => x.role === 'slice' || x.role === 'dataLabel'))
    assert.ok(n.box.x >= 399 && n.box.x + n.box.w <= 881 && n.box.y >= 149 && n.box.y + n.box.h <= 621, `${n.id} inside the margins`);
});

test('a difference arrow beside the last column keeps its label off the bars and on the canvas', () => {
  for (const [type, values] of [['clusteredBar', [[412, 398, 405, 391, 380], [188, 262, 331, 402, 466]]], ['stackedBar', [[40, 50, 60, 70, 80], [10, 20, 30, 40, 50]]]]) {
    const d = doc({ chartType: type, data: { categories: ['2020', '2021', '2022', '2023', '2024'], series: values.map((v, i) => ({ name: `S${i}`, values: v })) } });
    d.annotations = [{ id: 'd1', kind: 'differenceArrow', startCategory: 3, endCategory: 4, ...(type === 'clusteredBar' ? { seriesIndex: 1 } : {}) }];
    const { scene } = e.renderChart(d, e.measurer);
    const label = node(scene, 'annotation:d1:label');
    assert.ok(label, `${type}: the label is placed`);
    assert.ok(label.box.x + label.box.w <= scene.width - 2, `${type}: on the canvas`);
    for (const bar of scene.nodes.filter((n) => n.role === 'segment')) assert.ok(!overlap(label.box, bar.box), `${type}: clear of ${bar.id}`);
  }
});

test('bubbles: area proportional to value', () => {
  const d = doc({ chartType: 'bubble', data: { categories: ['p', 'q'], series: [{ name: 'x', values: [1, 2] }, { name: 'y', values: [1, 2] }, { name: 'size', values: [100, 25] }] } });
  const { scene } = e.renderChart(d, e.measurer);
  const p = node(scene, 'point:0');
  const q = node(scene, 'point:1');
  assert.ok(Math.abs((p.r * p.r) / (q.r * q.r) - 4) < 0.01);
});

test('combo: line on the secondary axis with zeros aligned', () => {
  const d = doc({ chartType: 'combo', data: { categories: ['A', 'B'], series: [{ name: 'Revenue', values: [-50, 100] }, { name: 'Margin', values: [5, 10] }] } });
  d.setup.combo = { seriesTypes: [{ index: 0, type: 'bar' }, { index: 1, type: 'line' }], barLayout: 'clustered', rightAxisSeries: [1] };
  d.axes.secondaryRange.visible = true;
  const { scene } = e.renderChart(d, e.measurer);
  const zero = node(scene, 'axis:zero');
  const zeroTick = scene.nodes.find((n) => n.id.startsWith('axis:secondaryRange:label:') && n.text === '0');
  assert.ok(zeroTick, 'secondary axis has a 0 tick');
  assert.ok(near(zeroTick.box.y + zeroTick.box.h / 2, zero.y1, 1));
  assert.ok(node(scene, 'line:1'));
});

test('no two placed labels overlap on a dense stacked chart, and hidden ones say why', () => {
  const cats = Array.from({ length: 14 }, (_, i) => `Region ${i + 1}`);
  const series = Array.from({ length: 5 }, (_, s) => ({ name: `Series ${s + 1}`, values: cats.map((_, c) => ((c * 7 + s * 13) % 23) + 1 + (s === 2 ? 40 : 0)) }));
  const d = doc({ chartType: 'stackedBar', data: { categories: cats, series } });
  d.totals.visible = true;
  d.annotations = [{ id: 'c', kind: 'cagr', startCategory: 0, endCategory: 13 }, { id: 'h', kind: 'horizontalLine', value: 60 }];
  const { scene } = e.renderChart(d, e.measurer);
  const placed = scene.nodes.filter((n) => n.kind === 'text' && ['dataLabel', 'total', 'annotationLabel', 'axisLabel', 'legendLabel', 'title'].includes(n.role));
  for (let i = 0; i < placed.length; i++)
    for (let j = i + 1; j < placed.length; j++) assert.ok(!overlap(placed[i].box, placed[j].box), `${placed[i].id} overlaps ${placed[j].id}`);
  const hidden = scene.labels.filter((l) => !l.placed);
  assert.ok(hidden.length > 0, 'a dense chart hides some labels');
  for (const l of hidden) assert.match(l.reason, /^hidden: (does not fit inside its mark|overlaps \S+|would be clipped)/);
  // Totals outrank segment labels.
  assert.ok(scene.labels.filter((l) => l.id.startsWith('total:')).every((l) => l.placed));
  // No text leaves the canvas.
  for (const n of scene.nodes.filter((n) => n.kind === 'text')) assert.ok(n.box.x >= 0 && n.box.y >= 0 && n.box.x + n.box.w <= scene.width && n.box.y + n.box.h <= scene.height, n.id);
});

test('every chart type renders its gallery document without hidden or clipped text', async () => {
  const { galleryDocuments } = await import('../../web/tools/gallery-docs.mjs');
  const docs = galleryDocuments(e);
  assert.deepEqual(docs.map((d) => d.chartType).sort(), [...e.CHART_TYPES].sort());
  for (const d of docs) {
    const { scene } = e.renderChart(d, e.measurer);
    assert.deepEqual(scene.labels.filter((l) => !l.placed).map((l) => l.id), [], d.chartType);
    for (const n of scene.nodes.filter((n) => n.kind === 'text'))
      assert.ok(n.box.x >= 0 && n.box.x + n.box.w <= scene.width + 0.5 && n.box.y >= 0 && n.box.y + n.box.h <= scene.height + 0.5, `${d.chartType} ${n.id}`);
    for (const n of scene.nodes.filter((n) => n.kind === 'text' && n.role !== 'footnote')) assert.ok(n.font.size >= 19 - 1e-9 || n.role === 'textBox', `${d.chartType} ${n.id} ${n.font.size}px`);
  }
});

test('SVG: text escaped, colours checked, text-box HTML reduced to inline styling', () => {
  const d = doc({ data: { categories: ['<b>&"x"</b>'], series: [{ name: '</text><script>alert(1)</script>', values: [5] }] } });
  d.texts.title = 'A & B <c>';
  d.textBoxes = [{ id: 'x"y', text: '<b onclick="evil()">Bold</b> <img src=x onerror=alert(1)><script>steal()</script><a href="javascript:x">link</a><br>next &lt;line&gt;', leftXPercentage: 0.1, topYPercentage: 0.1, positionRelativeTo: 'fullChart', width: null, textAlign: 'left', visible: true }];
  const { svg, scene } = e.renderChart(d, e.measurer);
  assert.ok(!/<script|onclick|onerror|javascript:|<img|<a |foreignObject|dominant-baseline|font:/i.test(svg), svg);
  assert.ok(svg.includes('A &amp; B &lt;c&gt;'));
  assert.ok(svg.includes('&lt;b&gt;&amp;&quot;x&quot;&lt;/b&gt;'));
  assert.ok(svg.includes('id="textbox:x&quot;y"'));
  const tb = node(scene, 'textbox:x"y');
  assert.deepEqual(tb.lines.map((l) => l.text), ['Bold link', 'next <line>']);
  assert.equal(tb.lines[0].spans[0].bold, true);
  assert.ok(svg.includes('<tspan font-weight="700">Bold</tspan>'));
  // Every fill and stroke is a checked colour.
  for (const m of svg.matchAll(/(?:fill|stroke)="([^"]*)"/g)) assert.match(m[1], /^(#[0-9A-F]{6}([0-9A-F]{2})?|none)$/);
});

test('lines mixing CJK and Latin are drawn as runs with their own faces, spaces kept in their text', () => {
  const d = doc({ data: { categories: ['亚太 Asia-Pacific', 'Europe'], series: [{ name: 'S', values: [3, 4] }] } });
  const { svg, scene } = e.renderChart(d, e.measurer);
  const label = node(scene, 'axis:domain:label:0');
  assert.deepEqual(label.lines[0].runs.map((r) => [r.text, r.cjk]), [['亚太', true], [' Asia-Pacific', false]]);
  const [cjk, latin] = label.lines[0].runs;
  assert.ok(Math.abs(latin.x - cjk.x - e.measurer.width('亚太', label.font)) < 0.01, 'the Latin run, space first, starts where the CJK one ends');
  assert.ok(svg.includes('xml:space="preserve"> Asia-Pacific</text>'), 'its space is drawn');
  assert.ok(svg.includes('font-family="Droid Sans Fallback" font-size="19" font-weight="400" fill="#1A1A1A">亚太</text>'));
  assert.ok(!/<text[^>]*>[^<]*[\u4E00-\u9FFF][^<]*[A-Za-z]/.test(svg), 'no element mixes the scripts');
});

test('every type and orientation draws edge-case data without failing or writing non-numbers', () => {
  const datasets = {
    empty: { categories: [], series: [] },
    zeros: { categories: ['a', 'b'], series: [{ name: 's', values: [0, 0] }, { name: 't', values: [0, 0] }, { name: 'u', values: [0, 0] }] },
    gaps: { categories: ['a', 'b', 'c'], series: [{ name: 's', values: [null, 5, null] }, { name: 't', values: [] }, { name: 'u', values: [1] }] },
    negative: { categories: ['a', 'b'], series: [{ name: 's', values: [-5, 10] }, { name: 't', values: [3, -8] }, { name: 'u', values: [-1, -2] }] },
    extremes: { categories: ['a', 'b'], series: [{ name: 's', values: [1e15, 2e15] }, { name: 't', values: [1e-9, 3] }, { name: 'u', values: [5, 6] }] },
    long: { categories: ['x'.repeat(300), 'y '.repeat(40)], series: [{ name: 'z'.repeat(200), values: [1, 2] }, { name: 't', values: [2, 1] }, { name: 'u', values: [3, 4] }] },
  };
  for (const type of e.CHART_TYPES) for (const [name, data] of Object.entries(datasets)) for (const orientation of ['vertical', 'horizontal']) {
    const d = e.defaultChartDocument();
    Object.assign(d, { chartType: type, data: structuredClone(data) });
    d.totals.visible = true;
    d.layout.orientation = orientation;
    d.annotations = [{ id: 'a', kind: 'cagr', startCategory: 0, endCategory: 1 }, { id: 'b', kind: 'differenceArrow', startCategory: 0, endCategory: 1 }, { id: 'c', kind: 'horizontalLine', value: 1 }, { id: 'd', kind: 'levelArrow', startCategory: 0, endCategory: 5 }];
    d.axisBreaks = [{ id: 'k', domainStart: 1, domainEnd: 2, gapPixels: 4, style: 'wave', coverageMode: null }];
    const { svg } = e.renderChart(d, e.measurer);
    assert.ok(!/NaN|undefined|Infinity/.test(svg), `${type} ${name} ${orientation}`);
  }
});

test('a difference arrow\'s dashes pass behind data labels, and segments too thin for a label show none', () => {
  // The dashed projection from 2023 runs across the 2024 bar of the other
  // series: its label keeps its place, drawn over the dashes.
  const arrow = doc({
    data: { categories: ['2023', '2024'], series: [{ name: 'S', values: [391, 380] }, { name: 'O', values: [402, 466] }] },
    annotations: [{ id: 'd1', kind: 'differenceArrow', startCategory: 0, endCategory: 1, seriesIndex: 1 }],
  });
  let { scene } = e.renderChart(arrow, e.measurer);
  const bare = e.renderChart({ ...arrow, annotations: [] }, e.measurer).scene;
  const crossed = node(scene, 'label:1:0');
  assert.ok(crossed, 'the crossed bar keeps its label');
  const place = (sc) => sc.labels.find((l) => l.id === 'label:1:0').candidate;
  assert.equal(place(scene), place(bare), 'in its own place');
  const order = (id) => scene.nodes.findIndex((n) => n.id === id);
  assert.ok(order('annotation:d1:projection:0') < order('label:1:0'), 'over the dashes');
  // A stacked segment shorter than a label line plus 4 px shows no label;
  // one just tall enough shows it.
  const stack = doc({ chartType: 'stackedBar', data: { categories: ['A', 'B'], series: [{ name: 'Base', values: [100, 100] }, { name: 'Thin', values: [4, 9] }] } });
  ({ scene } = e.renderChart(stack, e.measurer));
  const font = scene.labels.find((l) => l.id === 'label:0:1').fontSize;
  for (const c of [0, 1]) {
    const seg = node(scene, `seg:${c}:1`).box;
    const fits = seg.h >= font * 1.2 + 4;
    assert.equal(!!node(scene, `label:${c}:1`), fits, `segment ${c}, ${seg.h.toFixed(1)} px tall`);
  }
  assert.ok(!node(scene, 'label:0:1') && node(scene, 'label:1:1'), 'the fixture has one thin and one roomy segment');
});

test('a text box draws each newline of its text as a line break, in the SVG and in the PNG', () => {
  const d = doc({ data: { categories: ['A', 'B'], series: [{ name: 'S', values: [3, 4] }] } });
  const box = (id, text) => ({ id, text, leftXPercentage: 0.05, topYPercentage: 0.05, positionRelativeTo: 'fullChart', width: null, textAlign: 'left', visible: true, backgroundColor: 'transparent' });
  d.textBoxes = [box('plain', 'Margin up 4 pts\r\nSecond line\n\nafter a blank line'), box('tagged', '<b>Bold</b>\nplain &amp; more')];
  d.textBoxes[1].topYPercentage = 0.6;
  const { svg, scene } = e.renderChart(d, e.measurer);
  const plain = node(scene, 'textbox:plain');
  assert.deepEqual(plain.lines.map((l) => l.text), ['Margin up 4 pts', 'Second line', '', 'after a blank line']);
  assert.ok(plain.lines[1].baseline - plain.lines[0].baseline > plain.font.size * 0.9, 'one line under the other');
  assert.ok(plain.lines[3].baseline - plain.lines[1].baseline > 1.8 * (plain.lines[1].baseline - plain.lines[0].baseline) - 0.01, 'the empty line keeps its height');
  const tagged = node(scene, 'textbox:tagged');
  assert.deepEqual(tagged.lines.map((l) => l.text), ['Bold', 'plain & more']);
  assert.equal(tagged.lines[0].spans[0].bold, true);
  assert.equal(tagged.lines[1].spans[0].bold, false);
  // One text element per line, each at its own baseline.
  for (const line of [...plain.lines, ...tagged.lines].filter((l) => l.text)) {
    const at = new RegExp(`<text x="[^"]*" y="${String(Math.round(line.baseline * 100) / 100).replace('.', '\\.')}"[^>]*>`);
    assert.match(svg, at, line.text);
  }
  // The picture: ink in the box stands in separate bands, one per line drawn.
  const scale = 1;
  const { pixels, width } = e.renderPngNode(svg, { scale });
  const b = plain.box;
  const inked = [];
  for (let y = Math.floor(b.y); y < Math.ceil(b.y + b.h); y++) {
    let ink = false;
    for (let x = Math.floor(b.x); x < Math.ceil(b.x + b.w) && !ink; x++) ink = pixels[(y * width + x) * 4] < 128;
    inked.push(ink);
  }
  const bands = inked.filter((ink, i) => ink && !inked[i - 1]).length;
  assert.equal(bands, 3, `three lines of text, one blank between the second and third: ${inked.map((i) => (i ? '#' : '.')).join('')}`);
});
