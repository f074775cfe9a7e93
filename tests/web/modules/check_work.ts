// The chart tools with the engine's work counters, bundled together for the
// tests that count the work a tool does: the counters must be the very
// ones the tools add to.
export { runChartOp } from '../../../web/src/chart/ops/registry';
export { layoutWork } from '../../../web/src/chart/work';
