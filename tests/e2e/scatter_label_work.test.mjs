// The work of a named scatter's labels, through the official MCP SDK client,
// the built `quillframe --mcp` and a real Hub: a cloud of 2,000 stores, 20 of
// them named by the caller. The page does not publish the engine's work
// counters, so the places asked are counted by the engine in Node on the
// document the Hub holds (get_chart_data), and the Hub's drawing is held to
// that layout: the labels it draws are the ones the counted layout places,
// every name the caller gave among them or reported. Counted, not timed.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { loadEngine } from '../../web/tools/node-engine.mjs';
import { namedScatter } from '../../web/tools/named_scatter.mjs';
import { skip } from './support/hub.mjs';
import { created, field, toolAnswer as call, withHubAndClient } from './support/sdk.mjs';

// A label tries the four places beside its point; those off its corners
// only where the axes' numbers refused a side.
const PLACES_PER_LABEL = 4;

test('a scatter of 2,000 points, 20 named, asks within 1.2 times four places a label, and the Hub draws the labels that layout places', { skip, timeout: 300000 }, () =>
  withHubAndClient('scatter-label-work-e2e', async (client) => {
    const engine = await loadEngine();
    const cloud = namedScatter(engine, 2000, 20);
    const chartRef = await created(client, {
      type: 'scatter', title: cloud.texts.title, categories: cloud.data.categories,
      series: cloud.data.series.map(({ name, values }) => ({ name, values })),
      furniture: { dataLabels: true, dataLabelParts: ['text', 'absolute'], dataLabelTexts: cloud.dataLabels.texts },
    });
    const { chart_data: doc } = await call(client, 'get_chart_data', { chart_ref: chartRef });
    assert.deepEqual(doc.dataLabels.texts, cloud.dataLabels.texts);
    assert.equal(doc.data.categories.length, 2000);

    engine.layoutWork.places = 0;
    engine.layoutWork.layouts = 0;
    const { svg: nodeSvg, scene } = engine.renderChart(doc, engine.measurer);
    const asked = scene.labels.filter((l) => l.id.startsWith('label:'));
    assert.equal(asked.length, 2000, 'every point asks for its label');
    // Counted twice: by the engine's counter of places asked, and from the
    // places each label records it tried.
    const perLabel = engine.layoutWork.places / (asked.length * engine.layoutWork.layouts);
    assert.ok(engine.layoutWork.places >= asked.length, `${engine.layoutWork.places} places asked for ${asked.length} labels`);
    assert.ok(perLabel <= 1.2 * PLACES_PER_LABEL, `${perLabel.toFixed(2)} places asked a label a layout (${engine.layoutWork.places} for ${asked.length} labels, ${engine.layoutWork.layouts} layouts)`);
    const tried = asked.reduce((sum, l) => sum + (l.tried?.length ?? 0), 0) / asked.length;
    assert.ok(tried >= 1 && tried <= 1.2 * PLACES_PER_LABEL, `${tried.toFixed(2)} places tried a label`);

    // The Hub draws what that layout places.
    const labelIds = (svg) => [...svg.matchAll(/<g id="(label:\d+)"/g)].map((m) => m[1]).sort();
    // Too large to answer inline: read from the file the export wrote.
    const exported = await call(client, 'export_chart_svg', { chart_ref: chartRef, inline: true });
    const svg = readFileSync(field(exported, 'svg_path'), 'utf8');
    const drawn = labelIds(svg);
    assert.deepEqual(drawn, labelIds(nodeSvg));
    assert.deepEqual(drawn, asked.filter((l) => l.placed).map((l) => l.id).sort());
    // Each name the caller gave is drawn, or check_chart says why not.
    const hidden = (await call(client, 'check_chart', { chart_ref: chartRef })).issues.filter((i) => i.kind === 'hiddenLabel').flatMap((i) => i.ids);
    for (const { categoryIndex, text } of cloud.dataLabels.texts) {
      const id = `label:${categoryIndex}`;
      assert.ok(drawn.includes(id) ? svg.includes(text) : hidden.includes(id), `${text}: neither drawn nor reported hidden`);
    }
    assert.ok(cloud.dataLabels.texts.filter(({ categoryIndex }) => drawn.includes(`label:${categoryIndex}`)).length >= 15, drawn.join(','));
  }));
