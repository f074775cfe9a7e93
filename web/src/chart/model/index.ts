// The chart document, split by concern: its types, its defaults, its
// colours, the checks of a document, the migration of earlier ones, and the
// questions the renderer asks of it.

export * from './types';
export * from './defaults';
export * from './colours';
export * from './validation';
export { keepDepartures, migrateChartDocument } from './migration';
export * from './queries';
