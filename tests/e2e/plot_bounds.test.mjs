// Nothing drawn outside the plot, and hints a client can follow, through the
// official MCP SDK client, the built `quillframe --mcp` and a real Hub,
// upright and turned: a 5 % target on a right axis whose data end at 3.7 %
// stretches that axis; a target of 150 over a left axis pinned to 0-120 is
// kept but not drawn, and check_chart names it with that axis' range; a
// variance line below the right axis' pinned -10 % is clipped at the plot's
// edge and counted against the right axis. A callout moved to the free
// rectangle check_chart offers, in the units manage_text_boxes takes, lies
// on no mark; a dashed forecast's legend swatch is dashed. Each is read back
// from check_chart, get_chart_layout and the exported SVG.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { skip } from './support/hub.mjs';
import { created, field, ready, toolAnswer, withHubAndClient } from './support/sdk.mjs';

const call = toolAnswer;
const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

async function annotated(client, chartRef, args) {
  const answer = await call(client, 'manage_annotations', { chart_ref: chartRef, action: 'add', kind: 'horizontalLine', ...args });
  await ready(client, chartRef);
  return typeof answer === 'string' ? field(answer, 'id') : answer.id;
}

const svgOf = (client, chartRef) => call(client, 'export_chart_svg', { chart_ref: chartRef, inline: true });
const layoutOf = (client, chartRef) => call(client, 'get_chart_layout', { chart_ref: chartRef, include_segments: true });
const checkOf = (client, chartRef) => call(client, 'check_chart', { chart_ref: chartRef });
const within = (b, p) => b.x >= p.x - 1 && b.y >= p.y - 1 && b.x + b.w <= p.x + p.w + 1 && b.y + b.h <= p.y + p.h + 1;
const attrs = (element) => Object.fromEntries([...element.matchAll(/([\w:-]+)="([^"]*)"/g)].map(([, k, v]) => [k, v]));

test('reference lines and series stay inside the plot on automatic and pinned axes, and check_chart names what a pinned axis leaves out', { skip, timeout: 600000 }, () =>
  withHubAndClient('plot-bounds-e2e', async (client) => {
    const combo = (name, values) => ({
      type: 'combo', title: `Revenue and ${name.toLowerCase()}`, categories: MONTHS,
      series: [{ name: 'Revenue', values: MONTHS.map((_, i) => 100 + 5 * i) }, { name, values }],
      setup: { combo: { seriesTypes: [{ name, type: 'line' }], rightAxisSeries: [name] } },
    });
    // The margin ends at 3.7 %: alone, the right axis would stop at 4 %.
    const margin = await created(client, combo('Margin', MONTHS.map((_, i) => Math.round(20 + 1.55 * i) / 1000)));
    const target = await annotated(client, margin, { value: 0.05, rangeAxis: 'secondaryRange' });
    const bars = await created(client, { type: 'clusteredBar', title: 'Units', categories: MONTHS.slice(0, 6), series: [{ name: 'Units', values: [80, 150, 100, 110, 90, 105] }] });
    await call(client, 'configure_axes', { chart_ref: bars, target: 'primaryRange', min: 0, max: 120 });
    const quotaAnswer = await call(client, 'manage_annotations', { chart_ref: bars, action: 'add', kind: 'horizontalLine', value: 150 });
    await ready(client, bars);
    const quota = typeof quotaAnswer === 'string' ? field(quotaAnswer, 'id') : quotaAnswer.id;
    assert.match(JSON.stringify(quotaAnswer), /lies outside the primaryRange axis range 0\.\.120, so it is not drawn/);
    const varianceValues = MONTHS.map((_, i) => Math.round((-0.15 + 0.02 * i) * 100) / 100);
    const variance = await created(client, combo('Variance', varianceValues));
    await call(client, 'configure_axes', { chart_ref: variance, target: 'primaryRange', min: 0 });
    await call(client, 'configure_axes', { chart_ref: variance, target: 'secondaryRange', min: -0.1 });
    await ready(client, variance);
    const below = varianceValues.filter((v) => v < -0.1).length;

    for (const orientation of ['vertical', 'horizontal']) {
      // Charts are made upright: only turning them is a change.
      if (orientation === 'horizontal') {
        for (const chartRef of [margin, bars, variance]) {
          await call(client, 'set_layout', { chart_ref: chartRef, orientation });
          await ready(client, chartRef);
        }
      }
      const at = orientation;

      // The right axis reaches the 5 % target; its line is on the plot.
      {
        const layout = await layoutOf(client, margin);
        const right = layout.axisMapping.axes.find((a) => a.axis === 'secondaryRange');
        assert.ok(right.max >= 0.05, `${at}: the right axis runs ${right.min}..${right.max}`);
        const line = layout.regions.find((r) => r.id === `annotation:${target}`);
        assert.ok(line && within(line.box, layout.plotArea), `${at}: the target's line ${JSON.stringify(line?.box)} lies in the plot ${JSON.stringify(layout.plotArea)}`);
        const element = attrs(new RegExp(`<line id="annotation:${target}"[^>]*>`).exec(await svgOf(client, margin))[0]);
        const [x1, y1, x2, y2] = ['x1', 'y1', 'x2', 'y2'].map((k) => Number(element[k]));
        assert.ok(within({ x: Math.min(x1, x2), y: Math.min(y1, y2), w: Math.abs(x2 - x1), h: Math.abs(y2 - y1) }, layout.plotArea), `${at}: the SVG's line ${JSON.stringify(element)}`);
        const report = await checkOf(client, margin);
        assert.deepEqual(report.issues.filter((i) => i.kind === 'offAxis' || i.ids.some((id) => id.startsWith('annotation:'))), [], `${at}: ${JSON.stringify(report.issues)}`);
      }

      // The target of 150 over 0-120: kept, not drawn, named with that range.
      {
        const { chart_data: doc } = await call(client, 'get_chart_data', { chart_ref: bars });
        assert.deepEqual(doc.annotations.map((a) => [a.id, a.value]), [[quota, 150]]);
        const svg = await svgOf(client, bars);
        assert.ok(!svg.includes(`id="annotation:${quota}`), `${at}: the quota line is drawn`);
        const report = await checkOf(client, bars);
        const named = report.issues.find((i) => i.kind === 'undrawnLine');
        assert.deepEqual(named?.ids, [`annotation:${quota}`], JSON.stringify(report.issues));
        assert.equal(named.message, `annotation:${quota} at 150 lies outside the primaryRange axis range 0..120, so it is not drawn`);
        const cutBars = report.issues.find((i) => i.kind === 'offAxis');
        assert.deepEqual(cutBars?.ids, ['axis:primaryRange'], JSON.stringify(report.issues));
        assert.match(cutBars.message, /^1 value\(s\) fall outside the primaryRange axis range 0\.\.120/);
        const layout = await layoutOf(client, bars);
        const cut = layout.regions.find((r) => r.id === 'seg:1:0');
        assert.ok(within(cut.box, layout.plotArea), `${at}: the bar of 150 ${JSON.stringify(cut.box)} is cut at the plot ${JSON.stringify(layout.plotArea)}`);
        assert.ok(layout.regions.filter((r) => r.role === 'segment').every((r) => within(r.box, layout.plotArea)));
      }

      // The variance line below -10 %: clipped at the plot's edge, counted
      // against the right axis.
      {
        const report = await checkOf(client, variance);
        const off = report.issues.filter((i) => i.kind === 'offAxis');
        assert.equal(off.length, 1, JSON.stringify(report.issues));
        assert.deepEqual(off[0].ids, ['axis:secondaryRange']);
        assert.match(off[0].message, new RegExp(`^${below} value\\(s\\) fall outside the secondaryRange axis range -0\\.1\\.\\.∞`));
        const layout = await layoutOf(client, variance);
        const svg = await svgOf(client, variance);
        const path = attrs(/<path id="line:1"[^>]*>/.exec(svg)[0]);
        assert.equal(path['clip-path'], 'url(#line:1:clip)', `${at}: ${JSON.stringify(path)}`);
        const clip = attrs(/<clipPath id="line:1:clip"><rect[^>]*>/.exec(svg)[0].replace(/^<clipPath[^>]*>/, ''));
        const clipBox = { x: Number(clip.x), y: Number(clip.y), w: Number(clip.width), h: Number(clip.height) };
        assert.ok(within(clipBox, layout.plotArea), `${at}: clipped to ${JSON.stringify(clipBox)} in ${JSON.stringify(layout.plotArea)}`);
        // The points past the end get no marker.
        const points = layout.regions.filter((r) => r.role === 'point' && r.id.endsWith(':1'));
        assert.equal(points.length, MONTHS.length - below, `${at}: ${points.map((p) => p.id)}`);
        assert.ok(points.every((p) => within({ x: p.box.x + p.box.w / 2, y: p.box.y + p.box.h / 2, w: 0, h: 0 }, layout.plotArea)));
      }
    }
  }));

test('a callout moved to the free rectangle check_chart offers lies on no mark, and a dashed forecast\'s legend swatch is dashed', { skip, timeout: 600000 }, () =>
  withHubAndClient('plot-hints-e2e', async (client) => {
    const chartRef = await created(client, {
      type: 'clusteredBar', title: 'Units sold by model', categories: ['Aria', 'Bolt', 'Cruz', 'Dyno', 'Echo', 'Flux', 'Gale', 'Halo'],
      series: [{ name: 'Units', values: [100, 96, 90, 20, 18, 15, 12, 10] }],
    });
    const added = await call(client, 'manage_text_boxes', { chart_ref: chartRef, action: 'add', text: 'Demand fell after the recall', leftXPercentage: 0.05, topYPercentage: 0.2, width: 200 });
    const id = typeof added === 'string' ? field(added, 'id') : added.id;
    await ready(client, chartRef);
    for (const orientation of ['vertical', 'horizontal']) {
      // Turned, the callout is put back over the bars first.
      if (orientation === 'horizontal') {
        await call(client, 'set_layout', { chart_ref: chartRef, orientation });
        await call(client, 'manage_text_boxes', { chart_ref: chartRef, action: 'update', id, leftXPercentage: 0.05, topYPercentage: 0.2, positionRelativeTo: 'drawableChartArea', width: 200 });
      }
      await ready(client, chartRef);
      const before = await checkOf(client, chartRef);
      assert.ok(before.issues.some((i) => i.kind === 'covering' && i.ids[0] === `textbox:${id}`), `${orientation}: ${JSON.stringify(before.issues)}`);
      const free = before.largestFreeRect;
      const place = free.textBox;
      assert.ok(place, `${orientation}: no textBox in ${JSON.stringify(free)}`);
      await call(client, 'manage_text_boxes', { chart_ref: chartRef, action: 'update', id, leftXPercentage: place.leftXPercentage, topYPercentage: place.topYPercentage, positionRelativeTo: place.positionRelativeTo, width: place.width });
      await ready(client, chartRef);
      const after = await checkOf(client, chartRef);
      assert.deepEqual(after.issues.filter((i) => i.kind === 'covering'), [], `${orientation}: ${JSON.stringify(after.issues)}`);
      const layout = await layoutOf(client, chartRef);
      const callout = layout.regions.find((r) => r.id === `textbox:${id}`);
      assert.ok(within(callout.box, free), `${orientation}: the callout ${JSON.stringify(callout.box)} in ${JSON.stringify(free)}`);
      assert.ok(layout.regions.filter((r) => r.role === 'segment').every((s) => !(s.box.x < callout.box.x + callout.box.w && callout.box.x < s.box.x + s.box.w && s.box.y < callout.box.y + callout.box.h && callout.box.y < s.box.y + s.box.h)));
    }

    const forecast = await created(client, {
      type: 'line', title: 'Orders', categories: ['Q1', 'Q2', 'Q3', 'Q4', 'Q5', 'Q6'],
      series: [{ name: 'Actual', values: [10, 12, 14, null, null, null] }, { name: 'Forecast', values: [null, null, 14, 15, 17, 19] }],
    });
    await call(client, 'style_series', { chart_ref: forecast, series: [{ name: 'Forecast', line: { dashStyle: 'dashed' } }] });
    await ready(client, forecast);
    const svg = await svgOf(client, forecast);
    const swatch = (s) => attrs(new RegExp(`<line id="legend:swatch:${s}"[^>]*>`).exec(svg)[0]);
    assert.equal(swatch(0)['stroke-dasharray'], undefined, 'the actuals are solid');
    const [on, off] = swatch(1)['stroke-dasharray'].split(' ').map(Number);
    assert.ok(Math.abs(2 * on + off - (Number(swatch(1).x2) - Number(swatch(1).x1))) < 0.05, `two dashes across the swatch: ${JSON.stringify(swatch(1))}`);
    assert.match(svg, /<path id="line:1"[^>]*stroke-dasharray="/, 'the forecast is drawn dashed');
  }));
