// The remote control, the chart history, the document checks and the
// engine's work counters, bundled together for the tests that count the
// work of applies taken in one turn: the counters must be the very ones the
// checks add to.
export { RemoteControl } from '../../../web/src/host/remote_control';
export { ChangeQueue } from '../../../web/src/host/change_queue';
export { mergePatch } from '../../../web/src/host/chart_document';
export { ChartHistory, HISTORY_BYTES, HISTORY_DEPTH } from '../../../web/src/chart/ops/history';
export { sentChartDocument } from '../../../web/src/chart/ops/data';
export { defaultChartDocument } from '../../../web/src/chart/model';
export { opWork } from '../../../web/src/chart/work';
