// What the connections panel shows for one AI client, from the row the
// native side lists: a state word, a detail line and the one action that
// makes sense. Pure, so the decisions are tested without a page.

export interface ConnectionRow {
  id: string;
  displayName: string;
  detected: boolean;
  connected: boolean;
  needsRepair: boolean;
  configPath: string;
  restartHint: string;
  error: string | null;
}

export interface ConnectOutcome {
  id: string;
  connected: boolean;
  message: string;
  restartHint: string;
}

export type RowAction = 'connect' | 'disconnect' | 'repair';

export interface RowView {
  state: 'connected' | 'repair' | 'available' | 'absent';
  stateText: string;
  detail: string;
  action: RowAction;
  actionText: string;
}

const text = (value: unknown): string => (typeof value === 'string' ? value : '');

// Rows as the native side sent them; anything malformed is dropped rather
// than shown half-filled.
export function readRows(value: unknown): ConnectionRow[] {
  if (!Array.isArray(value)) return [];
  const rows: ConnectionRow[] = [];
  for (const item of value) {
    if (!item || typeof item !== 'object') continue;
    const row = item as Record<string, unknown>;
    if (typeof row.id !== 'string' || row.id === '') continue;
    rows.push({
      id: row.id,
      displayName: text(row.displayName) || row.id,
      detected: row.detected === true,
      connected: row.connected === true,
      needsRepair: row.needsRepair === true,
      configPath: text(row.configPath),
      restartHint: text(row.restartHint),
      error: typeof row.error === 'string' ? row.error : null,
    });
  }
  return rows;
}

export function describeRow(row: ConnectionRow): RowView {
  if (row.error !== null || row.needsRepair) {
    return { state: 'repair', stateText: 'Needs repair', detail: row.error ?? row.configPath, action: 'repair', actionText: 'Repair' };
  }
  if (row.connected) {
    return { state: 'connected', stateText: 'Connected', detail: row.configPath, action: 'disconnect', actionText: 'Disconnect' };
  }
  if (row.detected) {
    return { state: 'available', stateText: 'Not connected', detail: row.configPath, action: 'connect', actionText: 'Connect' };
  }
  return { state: 'absent', stateText: 'Not detected', detail: row.configPath, action: 'connect', actionText: 'Connect' };
}

export function commandFor(action: RowAction): 'mcp_connect' | 'mcp_disconnect' {
  return action === 'disconnect' ? 'mcp_disconnect' : 'mcp_connect';
}

// The notice after a change: what was done, then what the user still has to
// do for the client to pick it up (a client reads its file only at start).
export function outcomeNotice(outcome: unknown, row: ConnectionRow | undefined): { message: string; hint: string } {
  const value = outcome && typeof outcome === 'object' ? (outcome as Record<string, unknown>) : {};
  const message = text(value.message);
  const hint = text(value.restartHint) || row?.restartHint || '';
  return { message, hint };
}
