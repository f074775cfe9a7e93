// The page's side of the shell's remote control: chart operations, PNG and
// SVG exports, saves and applied documents, each arriving as an event and as
// a window function. Every request id runs once; the answer goes back through
// the report commands.

import { defineWindowFunctions, invoke, listen } from '../desktop/bridge';
import { isChartOp, runChartOp } from '../chart/ops/registry';
import { pageGlyphCoverage, pageMeasurer, renderChart } from '../chart/index';
import { acceptChartDocument, mergePatch } from './chart_document';
import { renderChartFile, renderChartSvg } from './chart_export';
import { report, type ChartWindow } from './boot';
import { RequestLedger } from './request_ledger';

interface ChartOpRequest {
  op?: string;
  args?: unknown;
  requestId?: string;
}

export interface McpExportPayload {
  requestId?: string | null;
  filePath?: string | null;
  scaleFactor?: number | null;
  backgroundColor?: string | null;
  dimensions?: { width?: number | null; height?: number | null } | null;
}

interface McpApplyPayload {
  chartData?: unknown;
  chartPatch?: unknown;
  requestId?: string;
}

interface OpOutcome {
  details: unknown;
  resizeWidth?: number | null;
  resizeHeight?: number | null;
}

// The window around a chart canvas, as the shell sizes new windows.
const WINDOW_CHROME = { width: 280, height: 28 };

class OpError extends Error {}

function trimmedOrNull(text: unknown): string | null {
  return typeof text === 'string' && text.trim() ? text.trim() : null;
}

export class RemoteControl {
  private readonly operations = new RequestLedger();
  private readonly exports = new RequestLedger();
  private readonly applies = new RequestLedger();

  constructor(private readonly chart: ChartWindow) {}

  async runChartOp(op: string, args: unknown, requestId: string): Promise<unknown> {
    if (!this.operations.take(requestId)) return null;
    let result: Record<string, unknown>;
    try {
      const outcome = await this.runOperation(op, args);
      result = { requestId, ok: true, error: null, resizeWidth: outcome.resizeWidth ?? null, resizeHeight: outcome.resizeHeight ?? null, details: outcome.details ?? null };
    } catch (error) {
      this.operations.giveBack(requestId);
      const message = error instanceof Error && error.message ? error.message : 'chart op failed';
      result = { requestId, ok: false, error: message, resizeWidth: null, resizeHeight: null, details: null };
    }
    await report('report_mcp_op_result', result);
    return result;
  }

  private async runOperation(op: string, args: unknown): Promise<OpOutcome> {
    const chart = this.chart;
    if (!isChartOp(op)) throw new OpError(`chart operation ${op} is not available`);
    // Only the defect check needs the faces' coverage; a page whose fonts
    // failed to load checks everything else.
    const glyphs = op === 'check_chart' ? await pageGlyphCoverage().catch(() => undefined) : undefined;
    const before = chart.document;
    const outcome = runChartOp(op, before, args, { scene: chart.scene, render: (doc) => renderChart(doc, pageMeasurer()).scene, glyphs });
    if (!outcome.doc) {
      if (op === 'get_chart_data') await report('report_mcp_chart_data', { chartData: before });
      return { details: outcome.details };
    }
    chart.history.record(before);
    await chart.replaceDocument(outcome.doc, { dirty: true });
    const after = chart.document.canvas;
    // A new canvas size resizes the window after this answer, so that chart
    // is not settled yet; any other change is answered once its render has
    // settled, which takes a few frames.
    const ready = outcome.canvasChanged ? false : await chart.settled();
    return {
      details: { ...(outcome.details as Record<string, unknown>), ready },
      resizeWidth: outcome.canvasChanged ? after.width + WINDOW_CHROME.width : null,
      resizeHeight: outcome.canvasChanged ? after.height + WINDOW_CHROME.height : null,
    };
  }

  async exportPng(payload: McpExportPayload | null | undefined): Promise<void> {
    const requestId = payload?.requestId;
    if (typeof requestId !== 'string' || !requestId) return;
    // The second delivery of an export would write a second file.
    if (!this.exports.take(requestId)) return;
    let answer: Record<string, unknown> = { requestId, pngPath: null, width: null, height: null, canvasWidth: null, canvasHeight: null };
    try {
      await this.chart.readyToRender();
      const dimensions = payload?.dimensions;
      const image = await renderChartFile(this.chart.document, {
        scale: payload?.scaleFactor ?? null,
        background: trimmedOrNull(payload?.backgroundColor),
        width: dimensions?.width ?? null,
        height: dimensions?.height ?? null,
      });
      const pngPath = await invoke<string>('export_chart_png', { pngBase64: image.pngBase64, filePath: trimmedOrNull(payload?.filePath) });
      answer = { requestId, pngPath, width: image.width, height: image.height, canvasWidth: image.canvasWidth, canvasHeight: image.canvasHeight };
    } catch (error) {
      console.warn('[export] png export failed', error);
    }
    await report('report_mcp_export_result', answer);
  }

  async exportSvg(payload: McpExportPayload | null | undefined): Promise<void> {
    await this.writeAndReport(payload, async () => {
      await this.chart.readyToRender();
      return invoke<string>('export_chart_svg', { svgData: renderChartSvg(this.chart.document), filePath: trimmedOrNull(payload?.filePath) });
    });
  }

  async savePng(payload: McpExportPayload | null | undefined): Promise<void> {
    await this.writeAndReport(payload, async () => {
      await this.chart.readyToRender();
      const image = await renderChartFile(this.chart.document);
      const path = await invoke<string | null>('save_chart', { pngBase64: image.pngBase64, filePath: trimmedOrNull(payload?.filePath) });
      if (path) await this.chart.setFileState(path, false);
      return path;
    });
  }

  // SVG exports and saves report the written path alone.
  private async writeAndReport(payload: McpExportPayload | null | undefined, write: () => Promise<string | null>): Promise<void> {
    const requestId = payload?.requestId;
    if (typeof requestId !== 'string' || !requestId) return;
    if (!this.exports.take(requestId)) return;
    let pngPath: string | null = null;
    try {
      pngPath = await write();
    } catch (error) {
      console.warn('[export] failed', error);
    }
    await report('report_mcp_export_result', { requestId, pngPath, width: null, height: null, canvasWidth: null, canvasHeight: null });
  }

  // Synchronous on purpose: the shell's script retries until it gets true.
  applyMcpPayload(payload: McpApplyPayload | null | undefined, requestId: unknown): boolean {
    if (!payload || typeof payload !== 'object') return false;
    const id = typeof requestId === 'string' && requestId ? requestId : null;
    if (id && this.applies.has(id)) return true;
    let next: unknown;
    if (payload.chartData !== undefined && payload.chartData !== null) next = payload.chartData;
    else if (payload.chartPatch !== undefined && payload.chartPatch !== null) next = mergePatch(this.chart.document, payload.chartPatch);
    else return false;
    const accepted = acceptChartDocument(next);
    if ('error' in accepted) {
      console.warn('[apply] chart data refused:', accepted.error);
      return false;
    }
    if (id) this.applies.take(id);
    void this.chart.replaceDocument(accepted.doc, { dirty: true });
    return true;
  }

  applyChartData(chartData: unknown, requestId: unknown): boolean {
    return this.applyMcpPayload({ chartData }, requestId);
  }
}

export function installRemoteControl(chart: ChartWindow): RemoteControl {
  const remote = new RemoteControl(chart);
  defineWindowFunctions({
    __quillframeChartOp: (op, args, requestId) => remote.runChartOp(op, args, requestId),
    __quillframeExportPng: (payload) => remote.exportPng(payload as McpExportPayload),
    __quillframeExportSvg: (payload) => remote.exportSvg(payload as McpExportPayload),
    __quillframeSavePng: (payload) => remote.savePng(payload as McpExportPayload),
    __quillframeApplyMcpPayload: (payload, requestId) => remote.applyMcpPayload(payload as McpApplyPayload, requestId),
    __quillframeApplyChartData: (chartData, requestId) => remote.applyChartData(chartData, requestId),
  });
  listen<ChartOpRequest>('quillframe:mcp-op', ({ payload }) => {
    if (!payload || typeof payload.op !== 'string' || typeof payload.requestId !== 'string') return;
    void remote.runChartOp(payload.op, payload.args ?? null, payload.requestId);
  });
  listen<McpExportPayload>('quillframe:mcp-export-png', ({ payload }) => void remote.exportPng(payload));
  listen<McpExportPayload>('quillframe:mcp-export-svg', ({ payload }) => void remote.exportSvg(payload));
  listen<McpExportPayload>('quillframe:mcp-save-png', ({ payload }) => void remote.savePng(payload));
  listen<McpApplyPayload>('quillframe:mcp-apply-chart', ({ payload }) => {
    if (payload) remote.applyMcpPayload(payload, payload.requestId);
  });
  return remote;
}
