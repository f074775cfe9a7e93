// The chart page's right-click menus. The page describes a menu with its
// handlers; the native side draws it (show_context_menu) and reports a click
// by item id, and this service runs the handler kept for that id. When the
// native menu cannot be shown, the same menu opens in the popover window.
//
// Ids are "qfctx-" + a generation that grows with every menu + "-" + a
// counter, so a click meant for an older menu never runs a newer handler.

import { invoke, listen } from '../desktop/bridge';

export interface MenuIconSpec {
  name: string; // what the icon draws ("swatch")
  color: string; // its outline or fill colour
}

type Handler = () => void | Promise<void>;

export type MenuEntry =
  | { kind: 'item'; label: string; enabled?: boolean; accelerator?: string; icon?: MenuIconSpec; run: Handler }
  | { kind: 'check'; label: string; enabled?: boolean; checked: boolean; run: Handler }
  | { kind: 'separator' }
  | { kind: 'header'; label: string }
  | { kind: 'submenu'; label: string; enabled?: boolean; items: MenuEntry[] };

export interface WireIcon {
  key: string;
  rgba: string | null;
  width: number;
  height: number;
}

export type WireNode =
  | { kind: 'item'; id: string; label: string; enabled: boolean; accelerator: string | null; icon: WireIcon | null }
  | { kind: 'check'; id: string; label: string; enabled: boolean; checked: boolean }
  | { kind: 'separator' }
  | { kind: 'submenu'; label: string; enabled: boolean; items: WireNode[] };

export const ICON_SIZE = 36;
// The chart page has no zoom of its own: client pixels are the window's.
const PAGE_ZOOM = 1;
export const iconKey = (icon: MenuIconSpec): string => `${icon.name}@${icon.color}@${ICON_SIZE}`;

// Separators never lead, trail or follow one another, at every level.
function tidySeparators(nodes: WireNode[]): WireNode[] {
  const out: WireNode[] = [];
  for (const node of nodes) {
    if (node.kind === 'separator' && (out.length === 0 || out[out.length - 1].kind === 'separator')) continue;
    out.push(node.kind === 'submenu' ? { ...node, items: tidySeparators(node.items) } : node);
  }
  while (out.length > 0 && out[out.length - 1].kind === 'separator') out.pop();
  return out;
}

export interface BuiltMenu {
  items: WireNode[];
  handlers: Map<string, Handler>;
  iconKeys: string[]; // keys whose pixels this request carries
}

// The wire form of a menu: ids, headers as a separator plus a disabled item,
// icons with their pixels only the first time a key is used. `rasterise`
// gives base64 RGBA of ICON_SIZE x ICON_SIZE pixels, or null.
export function buildMenu(entries: MenuEntry[], generation: number, iconsSent: ReadonlySet<string>,
  rasterise: (icon: MenuIconSpec) => string | null): BuiltMenu {
  let counter = 0;
  const handlers = new Map<string, Handler>();
  const iconKeys: string[] = [];
  const nextId = () => `qfctx-${generation}-${counter++}`;
  const convert = (list: MenuEntry[]): WireNode[] => {
    const nodes: WireNode[] = [];
    for (const entry of list) {
      switch (entry.kind) {
        case 'separator':
          nodes.push({ kind: 'separator' });
          break;
        case 'header':
          nodes.push({ kind: 'separator' });
          nodes.push({ kind: 'item', id: nextId(), label: entry.label, enabled: false, accelerator: null, icon: null });
          break;
        case 'item': {
          const id = nextId();
          handlers.set(id, entry.run);
          let icon: WireIcon | null = null;
          if (entry.icon) {
            const key = iconKey(entry.icon);
            let rgba: string | null = null;
            if (!iconsSent.has(key) && !iconKeys.includes(key)) {
              rgba = rasterise(entry.icon);
              if (rgba) iconKeys.push(key);
            }
            icon = { key, rgba, width: ICON_SIZE, height: ICON_SIZE };
          }
          nodes.push({ kind: 'item', id, label: entry.label, enabled: entry.enabled ?? true, accelerator: entry.accelerator ?? null, icon });
          break;
        }
        case 'check': {
          const id = nextId();
          handlers.set(id, entry.run);
          nodes.push({ kind: 'check', id, label: entry.label, enabled: entry.enabled ?? true, checked: entry.checked });
          break;
        }
        case 'submenu':
          nodes.push({ kind: 'submenu', label: entry.label, enabled: entry.enabled ?? true, items: convert(entry.items) });
          break;
      }
    }
    return nodes;
  };
  return { items: tidySeparators(convert(entries)), handlers, iconKeys };
}

export function onlySeparators(nodes: WireNode[]): boolean {
  return nodes.every((node) => node.kind === 'separator');
}

// A filled rounded square of the icon's colour, as base64 RGBA.
export function rasteriseIcon(icon: MenuIconSpec): string | null {
  const canvas = document.createElement('canvas');
  canvas.width = ICON_SIZE;
  canvas.height = ICON_SIZE;
  const context = canvas.getContext('2d');
  if (!context) return null;
  context.fillStyle = icon.color;
  context.strokeStyle = 'rgba(0, 0, 0, 0.25)';
  context.lineWidth = 2;
  context.beginPath();
  context.roundRect(5, 5, ICON_SIZE - 10, ICON_SIZE - 10, 5);
  context.fill();
  context.stroke();
  const pixels = context.getImageData(0, 0, ICON_SIZE, ICON_SIZE).data;
  let binary = '';
  for (let i = 0; i < pixels.length; i++) binary += String.fromCharCode(pixels[i]);
  return btoa(binary);
}

// What the popover's menu shows: the same ids, without icons.
function popoverNodes(nodes: WireNode[]): unknown[] {
  return nodes.map((node) => {
    if (node.kind === 'item') return { kind: 'item', id: node.id, label: node.label, enabled: node.enabled, accelerator: node.accelerator };
    if (node.kind === 'submenu') return { ...node, items: popoverNodes(node.items) };
    return node;
  });
}

export class ContextMenuService {
  private generation = 0;
  private handlers = new Map<string, Handler>();
  private readonly iconsSent = new Set<string>();
  private popoverOpen = false;

  constructor() {
    listen<{ id?: unknown }>('quillframe:context-menu-click', ({ payload }) => {
      if (payload && typeof payload.id === 'string') this.run(payload.id);
    });
    listen<{ type?: unknown; id?: unknown }>('quillframe:popover-action', ({ payload }) => {
      if (payload?.type === 'menu-item' && typeof payload.id === 'string') this.run(payload.id);
    });
    // The handlers stay: the dismissal can arrive together with the click
    // that caused it.
    listen('quillframe:popover-dismissed', () => (this.popoverOpen = false));
  }

  async show(entries: MenuEntry[], clientX: number, clientY: number): Promise<void> {
    const generation = ++this.generation;
    const menu = buildMenu(entries, generation, this.iconsSent, rasteriseIcon);
    if (menu.items.length === 0 || onlySeparators(menu.items)) return;
    this.handlers = menu.handlers;
    const x = clientX * PAGE_ZOOM;
    const y = clientY * PAGE_ZOOM;
    try {
      if (this.popoverOpen) await invoke('close_popover').catch(() => undefined);
      await invoke('show_context_menu', { request: { x, y, items: menu.items } });
      for (const key of menu.iconKeys) this.iconsSent.add(key);
    } catch (error) {
      console.warn('[context-menu] native menu failed, using the popover', error);
      this.popoverOpen = true;
      await invoke('open_popover', {
        request: { kind: 'context-menu', x, y, payload: { kind: 'context-menu', data: { nodes: popoverNodes(menu.items) } } },
      }).catch((failure) => console.warn('[context-menu] popover failed', failure));
    }
  }

  private run(id: string): void {
    const handler = this.handlers.get(id);
    if (!handler) return;
    this.handlers = new Map();
    this.popoverOpen = false;
    Promise.resolve()
      .then(handler)
      .catch((error) => console.warn('[context-menu] action failed', error));
  }
}
