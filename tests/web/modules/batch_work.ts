// The remote control, the chart history and the engine's work counters,
// bundled together for the tests that count the work of a batch of steps:
// the counters must be the very ones the steps add to.
export { RemoteControl } from '../../../web/src/host/remote_control';
export { ChangeQueue } from '../../../web/src/host/change_queue';
export { ChartHistory, runChartOp } from '../../../web/src/chart/ops/registry';
export { defaultChartDocument } from '../../../web/src/chart/model';
export { opWork } from '../../../web/src/chart/work';
