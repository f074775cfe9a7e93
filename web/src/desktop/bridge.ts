// The page's side of the desktop bridge: commands to the native side, events
// from it, and the window functions it calls. The desktop layer injects
// window.__quillframeIpc before any script of the page runs.

export interface DesktopEvent<T = unknown> {
  event: string;
  payload: T;
}

interface DesktopIpc {
  invoke(command: string, args?: unknown): Promise<unknown>;
  listen(event: string, handler: (event: DesktopEvent) => void): () => void;
}

declare global {
  interface Window {
    __quillframeIpc?: DesktopIpc;
    __quillframeMenuAction?: (channel: string) => void;
    // `deadline`: Unix time in ms after which the request is left alone.
    __quillframeChartOp?: (op: string, args: unknown, requestId: string, deadline?: unknown) => Promise<unknown>;
    __quillframeChartOps?: (ops: unknown, requestId: string, deadline?: unknown) => Promise<unknown>;
    __quillframeExportPng?: (payload: unknown) => Promise<void>;
    __quillframeExportSvg?: (payload: unknown) => Promise<void>;
    __quillframeSavePng?: (payload: unknown) => Promise<void>;
    __quillframeApplyMcpPayload?: (payload: unknown, requestId: unknown) => boolean;
    __quillframeApplyChartData?: (chartData: unknown, requestId: unknown) => boolean;
    // Several applies the shell held, as [payload, request id] pairs.
    __quillframeApplyMcpOffer?: (offer: unknown) => boolean;
    // What the page's rasters have drawn (bands, pixels): read by tests.
    readonly __quillframeRasterWork?: { bands: number; pixels: number };
    // The charts the page has laid out (scenes) and drawn: read by tests.
    readonly __quillframeDrawWork?: { scenes: number; draws: number };
  }
}

export function isDesktop(): boolean {
  return typeof window.__quillframeIpc?.invoke === 'function';
}

export class BridgeUnavailableError extends Error {
  constructor(command: string) {
    super(`desktop bridge unavailable for ${command}`);
  }
}

// Every optional value is sent as null, never left out, as the native
// argument reader expects.
export function invoke<T>(command: string, args: Record<string, unknown> | Uint8Array = {}): Promise<T> {
  const ipc = window.__quillframeIpc;
  if (!ipc) return Promise.reject(new BridgeUnavailableError(command));
  return ipc.invoke(command, args) as Promise<T>;
}

export function listen<T>(event: string, handler: (event: DesktopEvent<T>) => void): () => void {
  const ipc = window.__quillframeIpc;
  if (!ipc) return () => {};
  return ipc.listen(event, handler as (event: DesktopEvent) => void);
}

export function defineWindowFunctions(functions: Partial<Pick<Window,
  '__quillframeMenuAction' | '__quillframeChartOp' | '__quillframeChartOps' | '__quillframeExportPng' | '__quillframeExportSvg' |
  '__quillframeSavePng' | '__quillframeApplyMcpPayload' | '__quillframeApplyChartData' | '__quillframeApplyMcpOffer'>>): void {
  Object.assign(window, functions);
}
