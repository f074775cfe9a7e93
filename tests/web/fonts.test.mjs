// Every script a business user types is drawn in a bundled face that has
// its glyphs; Office family names map to their metric twins, other names to
// the bundled face of their class; italics are drawn italic; text boxes'
// <font> tags colour and size their text.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import * as hbModule from 'harfbuzzjs';
import { loadEngine } from '../../web/tools/node-engine.mjs';
import { FONT_FACES } from '../../web/tools/fonts.mjs';
import { loadPageModule } from '../../web/tools/node-module.mjs';

let e;
let coverage; // "family|style" -> Set of code points
before(async () => {
  e = await loadEngine();
  const hb = await (hbModule.default ?? hbModule);
  coverage = new Map(FONT_FACES.map((f) => [`${f.family}|${f.style}`, new Set(new hb.Face(new hb.Blob(readFileSync(f.path))).collectUnicodes())]));
});

const SAMPLES = {
  latinAccents: 'Zürich Société Łódź Ærø São Paulo',
  greek: 'Αθήνα Πωλήσεις',
  cyrillic: 'Москва Продажи',
  chinese: '北京 销售额 東京',
  kana: 'とうきょう カタカナ',
  hangul: '서울 매출 한국은행',
};

// Every <text> element's characters are in the first face it names.
function assertGlyphsCovered(svg, label) {
  for (const m of svg.matchAll(/<text\b([^>]*)>(.*?)<\/text>/g)) {
    const family = /font-family="([^",]+)/.exec(m[1])[1];
    const italic = /font-style="italic"/.test(m[1]);
    const bold = /font-weight="700"/.test(m[1]);
    const style = bold && italic ? 'boldItalic' : bold ? 'bold' : italic ? 'italic' : 'regular';
    const faces = coverage.get(`${family}|${style}`) ?? coverage.get(`${family}|regular`);
    assert.ok(faces, `${label}: ${family} is bundled`);
    const text = m[2].replace(/<[^>]+>/g, '').replace(/&[a-z]+;|&#\d+;/g, '');
    for (const ch of text) if (ch.trim() && !/[\u2212\u00B7\u2014]/.test(ch)) assert.ok(faces.has(ch.codePointAt(0)), `${label}: ${JSON.stringify(ch)} is not in ${family} ${style}`);
  }
}

test('every script is drawn in a bundled face that has its glyphs, in each bundled family', () => {
  for (const family of ['Calibri', 'Cambria', 'Arial', 'Times New Roman', 'Courier New']) {
    const d = e.defaultChartDocument();
    d.style.fontFamily = family;
    d.texts.title = Object.values(SAMPLES).join(' · ');
    d.data = { categories: Object.values(SAMPLES).map((s) => s.split(' ')[0]), series: [{ name: SAMPLES.hangul, values: [1, 2, 3, 4, 5, 6] }, { name: SAMPLES.greek, values: [2, 3, 4, 5, 6, 7] }] };
    d.textBoxes = [{ id: 't', text: `<b>${SAMPLES.cyrillic}</b> <i>${SAMPLES.greek}</i> <b><i>${SAMPLES.latinAccents}</i></b> ${SAMPLES.hangul}`, leftXPercentage: 0.1, topYPercentage: 0.1, positionRelativeTo: 'fullChart', width: null, textAlign: 'left', visible: true }];
    const { svg, scene } = e.renderChart(d, e.measurer);
    assertGlyphsCovered(svg, family);
    // Hangul never falls to a face without it.
    assert.ok(/font-family="NanumGothic"[^>]*>서울/.test(svg), `${family}: Hangul drawn in NanumGothic`);
    assert.equal(scene.notes.filter((n) => n.startsWith('font ')).length, 0, `${family} is drawn in its metric twin without a note`);
  }
});

test('family names: Office names to metric twins, others by class, with a note naming the face used', () => {
  const cases = [
    ['Calibri', 'Carlito', false], ['Cambria', 'Caladea', false], ['Arial', 'Liberation Sans', false],
    ['Helvetica', 'Liberation Sans', false], ['Times New Roman', 'Liberation Serif', false], ['Courier New', 'Liberation Mono', false],
    ['Futura', 'Carlito', true], ['Georgia', 'Liberation Serif', true], ['Consolas', 'Liberation Mono', true],
    ['"Segoe UI", Arial, sans-serif', 'Liberation Sans', false], ['Source Serif Pro', 'Liberation Serif', true],
  ];
  for (const [requested, face, noted] of cases) {
    const d = e.defaultChartDocument();
    d.texts.title = 'Title';
    d.style.title.fontFamily = requested;
    const { scene } = e.renderChart(d, e.measurer);
    assert.equal(scene.nodes.find((n) => n.id === 'title').font.family, face, requested);
    assert.equal(scene.notes.includes(`font "${requested}" is drawn in ${face}`), noted, `${requested}: ${scene.notes}`);
  }
  // The axis' own family wins over the chart's.
  const d = e.defaultChartDocument();
  d.axes.domain.labelFont.fontFamily = 'Courier New';
  const { scene } = e.renderChart(d, e.measurer);
  assert.equal(scene.nodes.find((n) => n.id === 'axis:domain:label:0').font.family, 'Liberation Mono');
});

test('italic is measured and drawn in the italic face', () => {
  const upright = e.measurer.width('Revenue growth', { family: 'Liberation Serif', size: 20, weight: 400 });
  const italic = e.measurer.width('Revenue growth', { family: 'Liberation Serif', size: 20, weight: 400, italic: true });
  assert.notEqual(upright, italic, 'the italic face has its own advances');
  const d = e.defaultChartDocument();
  d.textBoxes = [{ id: 't', text: 'a <i>slanted</i> word', fontFamily: 'Times New Roman', leftXPercentage: 0.1, topYPercentage: 0.1, positionRelativeTo: 'fullChart', width: null, textAlign: 'left', visible: true }];
  const { svg } = e.renderChart(d, e.measurer);
  assert.match(svg, /font-family="Liberation Serif[^"]*"[^>]*>a <tspan font-style="italic">slanted<\/tspan> word/);
});

test('text boxes: <font> colour, size and face tags are drawn; anything else in them is dropped', () => {
  const d = e.defaultChartDocument();
  d.textBoxes = [{ id: 't', text: 'Plain <font color="#D55E00" size="5">big</font> <font style="font-size: 12px; color: teal">small</font> <font face="Courier New" color="url(javascript:x)" size="huge">mono</font>', fontSize: 20, leftXPercentage: 0.1, topYPercentage: 0.1, positionRelativeTo: 'fullChart', width: null, textAlign: 'left', visible: true }];
  const { svg, scene } = e.renderChart(d, e.measurer);
  const spans = scene.nodes.find((n) => n.id === 'textbox:t').lines[0].spans;
  assert.deepEqual(spans.filter((s) => s.text.trim()).map((s) => [s.text.trim(), s.color ?? null, s.size ?? null, s.family ?? null]), [
    ['Plain', null, null, null], ['big', '#D55E00', 30, null], ['small', '#008080', 12, null], ['mono', null, null, 'Liberation Mono'],
  ]);
  assert.ok(svg.includes('<tspan fill="#D55E00" font-size="30">big</tspan>'));
  assert.ok(!/javascript|huge/.test(svg));
  // The line is as tall as its biggest text.
  const box = scene.nodes.find((n) => n.id === 'textbox:t').box;
  assert.ok(box.h >= 30 * 1.2, 'room for the big text');
});

// Scripts beyond Latin and CJK, and emoji: each drawn in the face that has
// it, as wide as it was measured (a box or a collapsed vowel sign is not),
// and right-to-left runs laid out left to right in their visual order.
const WORLD_SCRIPTS = [
  { name: 'Arabic, joined', text: 'القاهرة الجديدة', face: 'Noto Sans Arabic' },
  { name: 'Hebrew', text: 'תל אביב', face: 'Noto Sans Hebrew' },
  { name: 'Devanagari, spacing vowel signs', text: 'हिंदी भाषा', face: 'Noto Sans Devanagari' },
  { name: 'Thai, stacked marks', text: 'กรุงเทพฯ ที่นี่', face: 'Noto Sans Thai' },
  { name: 'emoji beside Latin', text: 'Launch 🚀🎯', face: 'Symbola' },
  { name: 'Hebrew with a number and a Latin word', text: 'שנת 2024 ABC גדל', face: 'Noto Sans Hebrew', order: ['גדל', 'ABC', '2024', 'שנת'] },
  { name: 'Arabic in brackets', text: 'المبيعات (مليون)', face: 'Noto Sans Arabic', order: [')', 'مليون', '(', 'المبيعات'] },
  { name: 'Latin with an Arabic word', text: 'Sales in دبي grew', face: 'Noto Sans Arabic', order: ['Sales in', 'دبي', 'grew'] },
];

test('scripts beyond Latin and CJK: drawn in their faces, as wide as measured, right to left in visual order', async () => {
  const { Resvg } = await import('@resvg/resvg-js');
  const ops = await loadPageModule('web/src/chart/ops/registry.ts');
  const glyphs = e.createGlyphCoverage(FONT_FACES.map((f) => new Uint8Array(readFileSync(f.path))));
  for (const c of WORLD_SCRIPTS) {
    const d = e.defaultChartDocument();
    d.chartType = 'clusteredBar';
    d.layout.orientation = 'horizontal';
    d.texts.title = c.text;
    d.data = { categories: [c.text, 'B'], series: [{ name: c.text, values: [3, 4] }] };
    const { svg, scene } = e.renderChart(d, e.measurer);
    const label = scene.nodes.find((n) => n.id === 'axis:domain:label:0');
    const runs = label.lines[0].runs;
    assert.ok(runs?.some((r) => r.family === c.face), `${c.name}: drawn in ${c.face}: ${JSON.stringify(runs)}`);
    if (c.order) assert.deepEqual([...runs].sort((a, b) => a.x - b.x).map((r) => r.text.trim()), c.order, c.name);
    // The label alone, drawn by resvg: its ink lies in its measured box and fills it.
    const group = new RegExp(`<g id="${label.id}">.*?</g>`).exec(svg)[0];
    const ink = new Resvg(`<svg xmlns="http://www.w3.org/2000/svg" width="${scene.width}" height="${scene.height}">${group}</svg>`, {
      font: { loadSystemFonts: false, fontFiles: FONT_FACES.map((f) => f.path), defaultFontFamily: 'Carlito' },
    }).innerBBox();
    assert.ok(ink.x >= label.box.x - 1.5 && ink.x + ink.width <= label.box.x + label.box.w + 1.5,
      `${c.name}: ink ${ink.x.toFixed(1)}..${(ink.x + ink.width).toFixed(1)} outside the measured ${label.box.x.toFixed(1)}..${(label.box.x + label.box.w).toFixed(1)}`);
    assert.ok(ink.width >= label.box.w - 6, `${c.name}: ink ${ink.width.toFixed(1)} px wide, measured ${label.box.w.toFixed(1)} px`);
    const found = ops.runChartOp('check_chart', d, {}, { scene, glyphs }).details;
    assert.deepEqual(found.issues.filter((i) => i.kind === 'missingGlyph'), [], c.name);
  }
  // An emoji newer than every bundled face is still named.
  const d = e.defaultChartDocument();
  d.texts.title = 'Melting 🫠 margins';
  const found = ops.runChartOp('check_chart', d, {}, { scene: e.renderChart(d, e.measurer).scene, glyphs }).details;
  assert.deepEqual(found.issues.filter((i) => i.kind === 'missingGlyph').map((i) => [i.ids[0], /U\+1FAE0/.test(i.message)]), [['title', true]]);
});

test('a title, subtitle or note written right to left keeps to the right edge; mixed text whose first letter is Latin stays left', () => {
  const cases = [
    ['title', 'المبيعات حسب المنطقة', 'end'], ['subtitle', 'מכירות לפי אזור, 2024', 'end'], ['footnote', 'المصدر: قسم المبيعات', 'end'],
    ['title', 'Revenue — الإيرادات', 'start'], ['footnote', 'Source: annual report', 'start'],
  ];
  for (const [role, text, anchor] of cases) {
    const d = e.defaultChartDocument();
    d.texts[role] = text;
    const { scene } = e.renderChart(d, e.measurer);
    const node = scene.nodes.find((n) => n.id === role);
    assert.equal(node.anchor, anchor, `${role} ${text}`);
    // 32 px from the canvas edge on the side the text starts from.
    const edge = anchor === 'end' ? scene.width - (node.box.x + node.box.w) : node.box.x;
    assert.ok(Math.abs(edge - 32) < 0.01, `${role} ${text}: ${edge} px from its edge`);
    if (anchor === 'end') assert.ok(Math.max(...node.lines[0].runs.map((r) => r.x)) < node.box.x + node.box.w, 'runs inside the box');
  }
});

test('text cut to fit keeps whole clusters: no vowel sign or mark is left without its letter', () => {
  for (const word of ['हिंदी', 'กรุ้ง', 'क्षत्रि']) {
    const d = e.defaultChartDocument();
    const name = word.repeat(60);
    d.data = { categories: ['A', 'B'], series: [{ name, values: [1, 2] }, { name: 'B', values: [2, 3] }] };
    const { scene } = e.renderChart(d, e.measurer);
    const drawn = scene.nodes.find((n) => n.id === 'legend:0').text;
    assert.ok(drawn.endsWith('…') && drawn.length < name.length, `${word}: cut (${drawn.length} of ${name.length})`);
    const kept = drawn.slice(0, -1);
    const next = name.slice(kept.length);
    assert.ok(!/^[\p{M}\u200C\u200D]/u.test(next) && !/\u094D$/.test(kept), `${word}: cut inside a cluster before ${JSON.stringify(next.slice(0, 2))}`);
  }
});

test('Thai, written without spaces, wraps between its words, alike in every text that wraps', () => {
  const words = new Intl.Segmenter('th', { granularity: 'word' });
  const cuts = (text) => new Set([...words.segment(text)].map((w) => w.index));
  const cases = [
    ['title', 'ส่วนแบ่งการตลาดของบริษัทเราเติบโตขึ้นทุกปีในภูมิภาคเอเชียตะวันออกเฉียงใต้และภาคตะวันออกเฉียงเหนือ', (d, text) => (d.texts.title = text), (scene) => scene.nodes.find((n) => n.role === 'title')],
    ['category name', 'ภาคตะวันออกเฉียงเหนือ', (d, text) => {
      d.data = { categories: [text, 'ภาคใต้', 'ภาคกลาง', 'ภาคเหนือ', 'ภาคตะวันออก', 'ภาคตะวันตก', 'กรุงเทพฯ', 'ปริมณฑล'], series: [{ name: 'ยอดขาย', values: [5, 6, 7, 8, 9, 10, 11, 12] }] };
    }, (scene) => scene.nodes.find((n) => n.id === 'axis:domain:label:0')],
  ];
  for (const [what, text, set, find] of cases) {
    const d = e.defaultChartDocument();
    set(d, text);
    const node = find(e.renderChart(d, e.measurer).scene);
    const lines = node.lines.map((l) => l.text);
    assert.ok(lines.length > 1, `${what}: wrapped (${lines.join(' / ')})`);
    assert.equal(lines.join(''), text, `${what}: whole, nothing cut`);
    let at = 0;
    for (const line of lines.slice(0, -1)) {
      at += line.length;
      assert.ok(cuts(text).has(at), `${what}: broken inside a word after ${JSON.stringify(line)}`);
    }
  }
});

// Text that changes face mid-line is drawn run by run; the spaces typed
// between the scripts stay in the drawn text, and a run starts where it
// was measured, so its first letter stands a space clear of the run before.
test('spaces typed between scripts stay in the text drawn, a space wide', async () => {
  const { Resvg } = await import('@resvg/resvg-js');
  const cases = ['データ (management)', '売上： 2024', '東京 とうきょう', 'Sales by city — 도시별 매출', 'Umsatz 売上 (EUR m) 🚀'];
  for (const text of cases) {
    const d = e.defaultChartDocument();
    d.texts.title = text;
    const { svg, scene } = e.renderChart(d, e.measurer);
    const title = scene.nodes.find((n) => n.id === 'title');
    const group = /<g id="title">(.*?)<\/g>/.exec(svg)[1];
    const drawn = [...group.matchAll(/<text[^>]*>(.*?)<\/text>/g)].map((m) => m[1].replace(/\u200F/g, ''));
    assert.ok(drawn.length > 1, `${text}: drawn in runs`);
    assert.equal(drawn.join(''), text, text);
    // Each run alone, drawn by resvg: its ink starts no further left than
    // its measured place, after any spaces it begins with.
    for (const run of title.lines[0].runs) {
      const lead = /^\s*/.exec(run.text)[0];
      if (!lead) continue;
      const element = new RegExp(`<text x="${Number(run.x.toFixed(2))}"[^>]*>[^<]*</text>`).exec(group)[0];
      const ink = new Resvg(`<svg xmlns="http://www.w3.org/2000/svg" width="${scene.width}" height="${scene.height}">${element}</svg>`, {
        font: { loadSystemFonts: false, fontFiles: FONT_FACES.map((f) => f.path), defaultFontFamily: 'Carlito' },
      }).innerBBox();
      const space = e.measurer.width(lead, { ...title.font, family: run.family });
      assert.ok(ink.x >= run.x + space - 1, `${text}: ${JSON.stringify(run.text)} inked from ${ink.x.toFixed(1)}, its space ends at ${(run.x + space).toFixed(1)}`);
    }
  }
});

// Bold asks for the bold face of each script that has one; the CJK face
// has none, so its runs ask for the regular face they are drawn in, and
// the web view does not embolden what the export draws regular.
test('bold text is bold in every script with a bold face, and asks for the regular CJK face', () => {
  const d = e.defaultChartDocument();
  d.texts.title = 'Umsatz 매출 売上 المبيعات Продажи';
  d.textBoxes = [{ id: 't', text: 'Note <b>매출 売上 Sales</b>', leftXPercentage: 0.1, topYPercentage: 0.1, positionRelativeTo: 'fullChart', width: null, textAlign: 'left', visible: true }];
  const { svg } = e.renderChart(d, e.measurer);
  const weights = (id) => Object.fromEntries([...new RegExp(`<g id="${id}">(.*?)</g>`).exec(svg)[1].matchAll(/<text[^>]*font-family="([^"]+)"[^>]*font-weight="(\d+)"[^>]*>(.*?)<\/text>/g)]
    .map((m) => [m[3].replace(/\u200F/g, '').trim(), [m[1], m[2]]]));
  assert.deepEqual(weights('title'), {
    'Umsatz': ['Carlito', '700'], '매출': ['NanumGothic', '700'], '売上': ['Droid Sans Fallback', '400'],
    'المبيعات': ['Noto Sans Arabic', '700'], 'Продажи': ['Carlito', '700'],
  });
  assert.deepEqual(weights('textbox:t'), { 'Note': ['Carlito', '400'], '매출': ['NanumGothic', '700'], '売上': ['Droid Sans Fallback', '400'], 'Sales': ['Carlito', '700'] });
});

// The page measures with the web view's canvas, which draws a character in
// the first face of the font list that has it. NanumGothic has kana and
// Han, narrower than the CJK face the runs are drawn in: text with them is
// measured run by run, in the faces it is drawn in, or the space after it
// is drawn over.
test('the page measures CJK text in the faces its runs are drawn in', () => {
  // Advances per face, in em, standing in for the view's own.
  const advance = { 'Droid Sans Fallback': 1, NanumGothic: 0.9, Carlito: 0.5 };
  const covers = (family, style, cp) => (coverage.get(`${family}|${style}`) ?? coverage.get(`${family}|regular`))?.has(cp) ?? false;
  const context = {
    font: '',
    measureText(text) {
      const size = Number(/(\d+)px/.exec(this.font)[1]);
      const families = [...this.font.matchAll(/"([^"]+)"/g)].map((m) => m[1]);
      let width = 0;
      for (const ch of text) width += advance[families.find((f) => covers(f, 'regular', ch.codePointAt(0))) ?? 'Carlito'] * size;
      return { width };
    },
  };
  const m = e.createCanvasMeasurer(context, covers);
  for (const weight of [400, 700]) {
    const font = { family: 'Carlito', size: 20, weight };
    const drawn = m.faces('東京 and データ', font).reduce((sum, run) => sum + [...run.text].length * advance[run.family] * 20, 0);
    assert.equal(m.width('東京 and データ', font), drawn, `weight ${weight}`);
  }
});
