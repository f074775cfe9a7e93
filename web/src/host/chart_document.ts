// The chart document as the shell carries it. The chart engine owns its
// shape; the page boot needs only the canvas size and a default document.

export interface ChartDocument {
  version: number;
  chartType: string;
  canvas: { width: number; height: number };
  [key: string]: unknown;
}

export function defaultChartDocument(): ChartDocument {
  return {
    version: 1,
    chartType: 'bar',
    canvas: { width: 900, height: 560 },
    data: { categories: [], series: [] },
  };
}

export function isChartDocument(value: unknown): value is ChartDocument {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return false;
  const canvas = (value as { canvas?: unknown }).canvas;
  if (typeof canvas !== 'object' || canvas === null) return false;
  const { width, height } = canvas as { width?: unknown; height?: unknown };
  return typeof width === 'number' && typeof height === 'number' && width > 0 && height > 0;
}
