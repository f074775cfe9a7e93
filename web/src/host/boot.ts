// Chart window boot: fetch the boot payload once, open its document (or a
// new default one), draw the empty chart canvas, and tell the shell when the
// chart is ready for remote operations.

import { defineWindowFunctions, invoke, listen } from '../desktop/bridge';
import { ChartDocument, defaultChartDocument, isChartDocument } from './chart_document';

interface ChartBootPayload {
  initialCd?: unknown;
  initialFilePath?: string | null;
  documentCreatedAt?: string;
}

interface ChartOpRequest {
  op?: string;
  args?: unknown;
  requestId?: string;
}

const SVG_NS = 'http://www.w3.org/2000/svg';
const READY_FONT_WAIT_MS = 3000;
const READY_SETTLE_MS = 80;
const READY_GIVE_UP_MS = 15000;
const REMEMBERED_REQUESTS = 100;

export class ChartWindow {
  document: ChartDocument = defaultChartDocument();
  filePath: string | null = null;
  createdAt: string = new Date().toISOString();
  private takenRequests: string[] = [];

  constructor(private readonly canvasHost: HTMLElement) {}

  async boot(): Promise<void> {
    let payload: ChartBootPayload | null = null;
    try {
      payload = await invoke<ChartBootPayload | null>('get_window_boot');
    } catch (error) {
      console.warn('[boot] get_window_boot failed', error);
    }
    if (payload) {
      this.document = isChartDocument(payload.initialCd) ? payload.initialCd : defaultChartDocument();
      this.filePath = typeof payload.initialFilePath === 'string' ? payload.initialFilePath : null;
      if (typeof payload.documentCreatedAt === 'string') this.createdAt = payload.documentCreatedAt;
    }
    this.installRemoteControl();
    this.render();
    await this.reportReadyWhenSettled();
  }

  render(): void {
    const { width, height } = this.document.canvas;
    const svg = document.createElementNS(SVG_NS, 'svg');
    svg.setAttribute('width', String(width));
    svg.setAttribute('height', String(height));
    svg.setAttribute('viewBox', `0 0 ${width} ${height}`);
    svg.setAttribute('class', 'qf-chart');
    const ground = document.createElementNS(SVG_NS, 'rect');
    ground.setAttribute('width', String(width));
    ground.setAttribute('height', String(height));
    ground.setAttribute('fill', '#ffffff');
    svg.appendChild(ground);
    this.canvasHost.replaceChildren(svg);
  }

  private async reportReadyWhenSettled(): Promise<void> {
    const started = performance.now();
    while (!this.containerHasSize()) {
      if (performance.now() - started > READY_GIVE_UP_MS) {
        await report('report_mcp_chart_ready', { ready: false });
        return;
      }
      await nextFrame();
    }
    await Promise.race([document.fonts?.ready ?? Promise.resolve(), delay(READY_FONT_WAIT_MS)]);
    await nextFrame();
    await nextFrame();
    await delay(READY_SETTLE_MS);
    await report('report_mcp_chart_ready', { ready: true });
  }

  private containerHasSize(): boolean {
    const box = this.canvasHost.getBoundingClientRect();
    return box.width > 0 && box.height > 0;
  }

  private installRemoteControl(): void {
    const run = (op: string, args: unknown, requestId: string) => this.runChartOp(op, args, requestId);
    defineWindowFunctions({
      __quillframeChartOp: run,
      __quillframeMenuAction: (channel: string) => {
        console.info('[menu] no action for', channel);
      },
    });
    listen<ChartOpRequest>('quillframe:mcp-op', ({ payload }) => {
      if (!payload || typeof payload.op !== 'string' || typeof payload.requestId !== 'string') return;
      void run(payload.op, payload.args ?? null, payload.requestId);
    });
  }

  // Every request arrives twice (event and window function); the first
  // delivery runs it, a failed run gives the id back for a retry.
  async runChartOp(op: string, args: unknown, requestId: string): Promise<unknown> {
    if (this.takenRequests.includes(requestId)) return null;
    this.takenRequests.push(requestId);
    if (this.takenRequests.length > REMEMBERED_REQUESTS) this.takenRequests.shift();

    if (op === 'get_chart_data') {
      await report('report_mcp_chart_data', { chartData: this.document });
      const result = { requestId, ok: true, error: null, resizeWidth: null, resizeHeight: null, details: this.document };
      await report('report_mcp_op_result', result);
      return result;
    }
    this.takenRequests = this.takenRequests.filter((id) => id !== requestId);
    const error = `chart operation ${op} is not available yet`;
    await report('report_mcp_op_result', { requestId, ok: false, error, resizeWidth: null, resizeHeight: null, details: null });
    return { ok: false, error };
  }
}

async function report(command: string, args: Record<string, unknown>): Promise<void> {
  try {
    await invoke(command, args);
  } catch (error) {
    console.warn(`[boot] ${command} failed`, error);
  }
}

function nextFrame(): Promise<void> {
  return new Promise((resolve) => requestAnimationFrame(() => resolve()));
}

function delay(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}
