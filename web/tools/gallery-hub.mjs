// Renders the gallery documents through the real Hub: each document opens in
// a chart window, the page draws it and exports PNG (resvg WASM, chart
// chunk) and SVG through its own export functions. Needs a display (the
// gallery script starts Xvfb and D-Bus when there is none) and the built
// executable in QUILLFRAME_BIN.
import { existsSync, mkdirSync, mkdtempSync, rmSync, statSync, writeFileSync, chmodSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { readText as readTextOrNull, spawnHub, stopHub, waitFor as waitUntil } from '../../tests/e2e/support/hub.mjs';

// The Hub start-up pieces the end-to-end tests use; the gallery drives the
// same executable the same way.
const waitFor = (what, condition, timeoutMs = 30000) => waitUntil(what, condition, timeoutMs, 50);
const readText = (path) => readTextOrNull(path)?.trim() ?? null;

export async function startHub(binary) {
  const home = mkdtempSync(join(tmpdir(), 'qf-gallery-home-'));
  const state = join(home, '.quillframe');
  mkdirSync(state, { recursive: true, mode: 0o700 });
  // A stored session so chart routes pass the sign-in gate; its check goes
  // to a closed local port and counts as offline.
  writeFileSync(join(state, 'session.json'), JSON.stringify({ token: 'gallery-session', name: 'Gallery', email: 'gallery@example.invalid' }), { mode: 0o600 });
  chmodSync(join(state, 'session.json'), 0o600);
  const env = {
    ...process.env, HOME: home, QUILLFRAME_DEV_TOOLS: '1', QUILLFRAME_SESSION_STORE: 'file', QUILLFRAME_URL: 'http://127.0.0.1:1',
    WEBKIT_DISABLE_DMABUF_RENDERER: '1', GSETTINGS_BACKEND: 'memory', NO_AT_BRIDGE: '1',
  };
  delete env.QUILLFRAME_MCP_MODE;
  delete env.QUILLFRAME_SILENT_BOOT;
  const hub = spawnHub(env, { command: binary });
  const { child, output } = hub;
  const port = await waitFor('the Hub port file', () => {
    if (child.exitCode !== null) throw new Error(`the Hub exited: ${output.stderr}`);
    const text = readText(join(state, 'mcp-port'));
    return text && Number(text) > 0 ? Number(text) : null;
  });
  const token = await waitFor('the MCP token', () => readText(join(state, 'mcp-token')));
  const call = async (method, path, body) => {
    const response = await fetch(`http://127.0.0.1:${port}${path}`, {
      method, headers: { 'content-type': 'application/json', 'x-quillframe-token': token }, body: body ? JSON.stringify(body) : undefined,
    });
    const text = await response.text();
    if (!response.ok) throw new Error(`${method} ${path}: ${response.status} ${text}`);
    return text ? JSON.parse(text) : null;
  };
  const stop = async () => {
    await stopHub(hub);
    rmSync(home, { recursive: true, force: true });
  };
  return { call, stop, stderr: () => output.stderr };
}

function fileSettled(path) {
  if (!existsSync(path)) return false;
  return statSync(path).size > 0;
}

// Opens `doc` in a window and exports it; returns the written paths.
export async function exportThroughHub(hub, doc, pngPath, svgPath, scale = 2, background = null) {
  const created = await hub.call('POST', '/mcp/create_async', { chart_data: doc });
  const label = created.window_label;
  // The readiness wait where the Hub offers it; the export below retries
  // until the page has its functions either way.
  await hub.call('GET', `/mcp/wait_ready?window_label=${encodeURIComponent(label)}&timeout_ms=30000`).catch(() => {});
  // The Hub's own export routes first; the page's window functions through
  // the developer eval route where the Hub does not offer them.
  try {
    await hub.call('POST', '/mcp/export_png', { window_label: label, file_path: pngPath, scale_factor: scale, ...(background ? { background_color: background } : {}) });
    await hub.call('POST', '/mcp/export_svg', { window_label: label, file_path: svgPath });
    await hub.call('POST', '/mcp/close', { window_label: label }).catch(() => {});
    return { label };
  } catch (error) {
    if (!/\b501\b/.test(error.message)) throw error;
  }
  const run = (fn, path, id) =>
    hub.call('POST', '/mcp/eval', {
      window_label: label,
      script: `window.${fn}(${JSON.stringify({ requestId: id, filePath: path, scaleFactor: scale, backgroundColor: background, dimensions: null })})`,
    });
  await waitFor('the page export functions', async () => {
    await run('__quillframeExportPng', pngPath, `gallery-png-${Date.now()}`);
    return waitFor(`${pngPath}`, () => fileSettled(pngPath), 15000).catch(() => false);
  }, 40000);
  await run('__quillframeExportSvg', svgPath, `gallery-svg-${Date.now()}`);
  await waitFor(`${svgPath}`, () => fileSettled(svgPath), 15000);
  await hub.call('POST', '/mcp/close', { window_label: label }).catch(() => {});
  return { label };
}
