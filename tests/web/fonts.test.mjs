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
