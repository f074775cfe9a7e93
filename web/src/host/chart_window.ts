// Chart window boot and the document it holds: fetch the boot payload once,
// open its document (or a new default one), draw it with the chart engine,
// keep the shell told about the file path and unsaved changes, and report
// when the chart is ready for remote operations.

import { invoke } from '../desktop/bridge';
import { wellFormedValue } from '../chart/text_cut';
import { buildScene, buildSvgElement, patchSvgElement, writeSvg, type Scene, type TextMeasurer } from '../chart/index';
import { ensureFontsFor, loadChartFonts, pageMeasurer, prepareRasteriser } from '../chart/page';
import { ChartHistory } from '../chart/ops/history';
import { ChangeQueue } from './change_queue';
import { acceptChartDocument, defaultChartDocument, type ChartDocument } from './chart_document';
import { renderChartSvg } from './chart_export';
import { chartMarks, type LastDraw } from './draw_forecast';
import { drawPainted } from './draw_painted';

// What the window keeps of its data panel: the menu's toggle.
export interface PanelToggle {
  toggle(): Promise<void>;
}

interface ChartBootPayload {
  initialCd?: unknown;
  initialFilePath?: string | null;
  documentCreatedAt?: string;
  // Set when the page is loaded again after its process ended: whether the
  // chart it starts from has unsaved changes.
  initialIsDirty?: boolean;
  windowLabel?: string;
}

const READY_FONT_WAIT_MS = 3000;
const READY_SETTLE_MS = 80;
const READY_GIVE_UP_MS = 15000;
// How long an operation's answer waits for its render to settle.
const SETTLED_ANSWER_WAIT_MS = 5000;

// The charts this page has laid out (scenes built, to draw or to check a
// change) and drawn into its window: what end-to-end tests count a request's
// work by, read through the developer route.
const drawWork = { scenes: 0, draws: 0 };

export class ChartWindow {
  document: ChartDocument = defaultChartDocument();
  filePath: string | null = null;
  dirty = false;
  // The window's label, as the Hub handed it with the boot payload; the
  // commands that name a window take it.
  windowLabel: string | null = null;
  createdAt: string = new Date().toISOString();
  // The scene last drawn, for the layout and check operations.
  scene: Scene | null = null;
  // What that scene was built from: an SVG export of the same document,
  // measured with the same faces, writes it instead of building it again
  // (the measurer is replaced whenever a face is added).
  private drawnFrom: { doc: ChartDocument; measurer: TextMeasurer } | null = null;
  // A scene built for the document about to be drawn (a run of changes
  // checks what its steps draw on it), which the draw takes instead of
  // building it again; `ms`: what building it took.
  private prepared: { doc: ChartDocument; measurer: TextMeasurer; scene: Scene; ms: number } | null = null;
  // The scene drawn last was let go before one for the next draw was built
  // (the chart on screen stays): one who asks for the current scene before
  // that draw has it drawn then.
  private sceneLetGo = false;
  // What building the scene the last draw took ready-made cost, which the
  // time from a change's arrival to its settled draw did not see.
  private takenSceneMs = 0;
  readonly history = new ChartHistory();
  // Grows with every new document, so a panel can tell whether the data it
  // shows is still the chart's.
  revision = 0;
  // The data panel's toggle; none outside the desktop.
  dataPanel: PanelToggle | null = null;
  // Why the window shows no chart: the document it was opened with was too
  // large to build. The next document that arrives replaces the refusal.
  refusal: string | null = null;
  // Why the window shows no chart although its document was taken in: the
  // draw of it threw. Shown in the window and reported as not ready; the
  // next draw of the document that succeeds clears it.
  drawFailure: string | null = null;
  private readonly changes = new ChangeQueue();
  // A new document waits for the next frame to be drawn, so changes that
  // come faster than frames are drawn once.
  private drawPending = false;
  // Operations whose answer must leave before the next draw starts: a draw
  // holds the page's only thread for as long as it lasts.
  private drawHolds = 0;
  // When the last draw ended: a long draw holds every timer of the page.
  private lastDrawEnded = 0;
  // The marks of the document last drawn and how long it took from its
  // arrival to its settled draw (the page's work, the engine's layout and
  // paint), or the draw alone until it settles: what an operation's answer
  // judges the draw of its change by (drawMayOutlast).
  lastDraw: LastDraw = { marks: 0, ms: 0 };
  // Whether applies have arrived that wait for their turn (the remote
  // control sets it): their change reports the chart ready after them.
  appliesWaiting: () => boolean = () => false;
  private fontsReady: Promise<unknown> = Promise.resolve();
  private readyReport: Promise<void> = Promise.resolve();
  private readySequence = 0;
  private lastReady = false;

  constructor(readonly canvasHost: HTMLElement) {}

  // `installFeatures` adds the page's features (remote control, file
  // actions, panels...) once the window knows its document and before the
  // first frame.
  async boot(installFeatures: (window: ChartWindow) => void = () => {}): Promise<void> {
    // The payload is not kept: a refused document must not stay reachable
    // while the page waits for its fonts.
    Object.defineProperty(window, '__quillframeDrawWork', { get: () => ({ ...drawWork }), configurable: true });
    this.adoptBootPayload(await fetchBootPayload());
    installFeatures(this);
    this.fontsReady = loadChartFonts()
      .then(() => ensureFontsFor(this.document))
      .catch((error) => console.warn('[boot] chart fonts failed to load', error));
    await Promise.race([this.fontsReady, delay(READY_FONT_WAIT_MS)]);
    const drawn = performance.now();
    this.render();
    this.updateTitle();
    // The shell learns the document the window booted with the same way it
    // learns every later one, so a window opened from a file or made
    // synchronously is described from its first frame.
    if (!this.refusal) await report('report_mcp_chart_data', { chartData: this.document });
    // The shell names a new window "Untitled" and clean; a window opened
    // from a file, or brought back unsaved, tells it what it holds.
    if (this.filePath || this.dirty) await this.reportFileState();
    await this.reportReadyWhenSettled(drawn);
    // After the first render has settled, so that it never waits for this.
    prepareRasteriser();
  }

  private adoptBootPayload(payload: ChartBootPayload | null): void {
    if (!payload) return;
    const accepted = acceptChartDocument(payload.initialCd);
    if ('doc' in accepted) this.document = accepted.doc;
    else if (accepted.tooLarge) this.refusal = accepted.error;
    else if (payload.initialCd != null) console.warn('[boot] initial chart replaced by a new one:', accepted.error);
    // A refused file is not this window's file: a save must never write
    // the empty chart over it.
    const path = this.refusal ? null : payload.initialFilePath;
    this.filePath = typeof path === 'string' && path.trim() ? path : null;
    // The shell keeps the flag it was last told; the page starts from it.
    this.dirty = !this.refusal && payload.initialIsDirty === true;
    if (typeof payload.documentCreatedAt === 'string') this.createdAt = payload.documentCreatedAt;
    if (typeof payload.windowLabel === 'string' && payload.windowLabel) this.windowLabel = payload.windowLabel;
  }

  // Draws the document, or a preview of another one (a colour under the
  // pointer) that leaves the document as it is.
  render(doc: ChartDocument = this.document): void {
    if (doc === this.document) this.drawPending = false;
    this.sceneLetGo = false;
    if (this.refusal) {
      console.warn('[boot] chart refused:', this.refusal);
      this.showInsteadOfChart(this.refusal);
      return;
    }
    // Elements straight from the scene: writing markup and parsing it back
    // cost a change far more than building the scene did.
    let svg: SVGSVGElement;
    // The last scene goes before the next is built, and the chart drawn
    // last is made into the new one in place, keeping the elements that
    // stay: a chart of 200,000 values would otherwise be held twice while
    // its replacement is made (the old elements live until they are
    // collected). Nothing is painted in between: the new chart is in place
    // before this task ends.
    const drawn = this.canvasHost.firstElementChild;
    const earlier = drawn instanceof SVGSVGElement && drawn.classList.contains('qf-chart') ? drawn : null;
    this.scene = null;
    this.drawnFrom = null;
    this.takenSceneMs = 0;
    const started = performance.now();
    try {
      const measurer = pageMeasurer();
      const reused = this.prepared?.doc === doc && this.prepared.measurer === measurer ? this.prepared : null;
      this.prepared = null;
      // The time a scene taken ready-made took to build counts as the draw's.
      this.takenSceneMs = reused?.ms ?? 0;
      if (!reused) drawWork.scenes++;
      drawWork.draws++;
      const scene = reused?.scene ?? buildScene(doc, measurer);
      svg = earlier ? patchSvgElement(earlier, scene, document) : buildSvgElement(scene, document);
      this.scene = scene;
      this.drawnFrom = { doc, measurer };
      this.lastDraw = { marks: chartMarks(doc), ms: performance.now() - started + this.takenSceneMs };
    } catch (error) {
      console.error('[chart] render failed', error);
      const reason = error instanceof Error ? error.message : String(error);
      this.showInsteadOfChart(`The chart could not be drawn: ${reason}`);
      this.lastDrawEnded = performance.now();
      if (doc !== this.document) return;
      this.drawFailure = reason;
      // Drawn again after it was reported ready (its fonts came): the shell
      // learns it is not ready any more.
      if (this.lastReady) void this.reportReadyWhenSettled();
      return;
    }
    if (doc === this.document) this.drawFailure = null;
    svg.setAttribute('class', 'qf-chart');
    if (this.canvasHost.firstChild !== svg || this.canvasHost.childNodes.length !== 1) this.canvasHost.replaceChildren(svg);
    this.lastDrawEnded = performance.now();
    // A family, italic or script this chart uses for the first time: its
    // faces load, and the chart is drawn again in them.
    ensureFontsFor(doc)
      .then((added) => {
        if (added && doc === this.document) this.render();
      })
      .catch((error) => console.warn('[chart] fonts failed to load', error));
  }

  // Why the window shows no chart, where the chart would be.
  private showInsteadOfChart(reason: string): void {
    const note = document.createElement('p');
    note.className = 'qf-chart-refused';
    note.setAttribute('role', 'alert');
    note.textContent = reason;
    this.canvasHost.replaceChildren(note);
    this.scene = null;
    this.drawnFrom = null;
  }

  // A new document from a remote apply, an operation or a file: not ready
  // until it is drawn and settled.
  // `requestId`: the remote operation that made the change, named in the
  // document's report, with `changes`, the number of its steps the change
  // holds when it is a run of several (the shell answers that many steps
  // done if the page is lost before its answer and the change is kept);
  // `applies`: the applies it answers, those it took (the last of which
  // made `doc`) and those it refused, in one report.
  async replaceDocument(doc: ChartDocument, change: { dirty: boolean; filePath?: string | null; requestId?: string; changes?: number; applies?: AnsweredApplies }): Promise<void> {
    // Reports are posted at once and the shell handles them in the order
    // posted, so none waits for the answer to the one before: the settle
    // starts in the frame that draws the change, not after three round trips.
    const arrived = performance.now();
    const reports = [report('report_mcp_chart_ready', { ready: false })];
    this.document = doc;
    this.refusal = null;
    this.revision++;
    this.scheduleRender();
    reports.push(this.setFileState(change.filePath === undefined ? this.filePath : change.filePath, change.dirty));
    const described: Record<string, unknown> = { chartData: this.document };
    if (change.requestId) described.requestId = change.requestId;
    if (change.requestId && change.changes !== undefined) described.changes = change.changes;
    if (change.applies) Object.assign(described, answeredApplies(change.applies));
    reports.push(report('report_mcp_chart_data', described));
    void this.reportReadyWhenSettled(arrived);
    await Promise.all(reports);
  }

  // True once the latest render has settled and been reported ready; false
  // when the page gave up waiting (no size) or a newer change superseded it.
  // A page that gets no frames (a hidden window) answers false rather than
  // keep the operation's caller waiting.
  async settled(): Promise<boolean> {
    const sequence = this.readySequence;
    const done = await Promise.race([this.readyReport.then(() => true), this.quietFor(SETTLED_ANSWER_WAIT_MS).then(() => false)]);
    return done && sequence === this.readySequence && this.lastReady;
  }

  // Resolves once `ms` have passed with no draw ending within them: a timer
  // cannot fire while a draw holds the page, and the settle follows the end
  // of a long draw by a few frames, which it must not be raced against.
  private async quietFor(ms: number): Promise<void> {
    const started = performance.now();
    for (;;) {
      const quiet = performance.now() - Math.max(started, this.lastDrawEnded);
      if (quiet >= ms) return;
      await delay(ms - quiet);
    }
  }

  // The scene a document would be drawn as, without showing it: what a
  // change checks to tell what of it is actually drawn. No SVG is written,
  // which is most of a draw's cost.
  // `forDraw`: `doc` is about to be drawn, and its draw takes this scene.
  sceneOf(doc: ChartDocument, options: { forDraw?: boolean } = {}): Scene {
    drawWork.scenes++;
    // The scene drawn last goes first, as a draw lets it go: a chart of
    // 200,000 values would otherwise be held twice while the next is built.
    if (options.forDraw && this.scene) {
      this.scene = null;
      this.drawnFrom = null;
      this.sceneLetGo = true;
    }
    const started = performance.now();
    const measurer = pageMeasurer();
    const scene = buildScene(doc, measurer);
    if (options.forDraw) this.prepared = { doc, measurer, scene, ms: performance.now() - started };
    return scene;
  }

  // The SVG markup of the document as it is now, as an export writes it,
  // with what the chart left out to draw at its size (the scene's notes).
  svgExport(): { svg: string; notes: string[] } {
    const scene = this.drawnScene(this.document, true);
    if (scene) return { svg: writeSvg(scene), notes: [...scene.notes] };
    return renderChartSvg(this.document);
  }

  // The scene on screen when it was built from `doc` with the faces loaded
  // now, or null: what an export of the chart at its own size writes
  // instead of building a second scene of it. `drawFirst` draws a change
  // whose frame has not come yet.
  drawnScene(doc: ChartDocument, drawFirst = false): Scene | null {
    const scene = drawFirst ? this.currentScene() : this.scene;
    const from = this.drawnFrom;
    return scene && from && from.doc === doc && from.measurer === pageMeasurer() ? scene : null;
  }

  private scheduleRender(): void {
    if (this.drawPending) return;
    this.drawPending = true;
    requestAnimationFrame(this.drawWhenFree);
  }

  private readonly drawWhenFree = (): void => {
    if (this.drawPending && this.drawHolds === 0) this.render();
  };

  // Keeps the next draw from starting until the returned release is called
  // (once; later calls do nothing): an operation's answer posted before a
  // long draw reaches the shell in time, one posted after it may not. A draw
  // held meanwhile starts in the frame after the last release.
  holdDraws(): () => void {
    this.drawHolds++;
    let held = true;
    return () => {
      if (!held) return;
      held = false;
      if (--this.drawHolds === 0 && this.drawPending) requestAnimationFrame(this.drawWhenFree);
    };
  }

  // The scene of the document as it is now (what the layout and check
  // operations read), drawn first when its frame has not come yet.
  currentScene(): Scene | null {
    if (this.drawPending || this.sceneLetGo) this.render();
    return this.scene;
  }

  // Runs `change` after every change to this chart that arrived before it
  // (remote operations and applies, the user's edits, undo and redo), so it
  // reads the document they left.
  change<T>(change: () => T | Promise<T>): Promise<T> {
    return this.changes.run(change);
  }

  // How many changes have been queued so far.
  get changesQueued(): number {
    return this.changes.queued;
  }

  // One change made by the user in this window, worked out from the
  // document as it is when its turn comes: undoable, and the chart is
  // unsaved afterwards. Null (nothing changed) only redraws the document, in
  // case a preview is on screen.
  commitEdit(make: (doc: ChartDocument) => ChartDocument | null): Promise<void> {
    return this.change(() => this.applyEdit(make(this.document)));
  }

  // The body of an edit, for code already running as a change.
  async applyEdit(next: ChartDocument | null): Promise<void> {
    if (this.refusal) throw new Error(this.refusal);
    if (!next) {
      this.render();
      return;
    }
    this.history.record(this.document);
    await this.replaceDocument(next, { dirty: true });
  }

  // Undo and redo from the menu or the keyboard; the shell hears the
  // document afterwards even when there was nothing to undo.
  undo(): Promise<void> {
    return this.change(() => this.stepHistory(this.history.undo(this.document)));
  }

  redo(): Promise<void> {
    return this.change(() => this.stepHistory(this.history.redo(this.document)));
  }

  private async stepHistory(doc: ChartDocument | null): Promise<void> {
    if (doc) await this.replaceDocument(doc, { dirty: true });
    else await report('report_mcp_chart_data', { chartData: this.document });
  }

  async setFileState(filePath: string | null, dirty: boolean): Promise<void> {
    const changed = filePath !== this.filePath || dirty !== this.dirty;
    this.filePath = filePath;
    this.dirty = dirty;
    this.updateTitle();
    if (changed) await this.reportFileState();
  }

  private reportFileState(): Promise<unknown> {
    return report('patch_window_state', { filePath: this.filePath?.trim() || null, isDirty: this.dirty });
  }

  // Resolves once the chart is drawn with its fonts (what exports wait for).
  async readyToRender(): Promise<void> {
    if (this.refusal) throw new Error(this.refusal);
    // An image draws the document every change that arrived before it left:
    // an operation that waits on the shell's leave before it changes the
    // chart must not be overtaken by an export sent after it. Only the turn
    // is waited for; the drawing itself holds no change back.
    await this.change(() => undefined);
    await Promise.race([this.fontsReady, delay(READY_FONT_WAIT_MS)]);
    await this.readyReport;
  }

  private updateTitle(): void {
    const title = document.getElementById('qf-title');
    if (!title) return;
    const name = this.filePath ? this.filePath.split(/[\\/]/).filter(Boolean).pop() ?? 'Untitled' : 'Untitled';
    title.textContent = (this.dirty ? '• ' : '') + name;
  }

  reportReadyWhenSettled(since = performance.now()): Promise<void> {
    const sequence = ++this.readySequence;
    this.lastReady = false;
    this.readyReport = (async () => {
      const started = performance.now();
      while (!this.containerHasSize()) {
        if (performance.now() - started > READY_GIVE_UP_MS) {
          await report('report_mcp_chart_ready', { ready: false });
          return;
        }
        await nextFrame();
      }
      await Promise.race([this.fontsReady, document.fonts?.ready ?? Promise.resolve(), delay(READY_FONT_WAIT_MS)]);
      await drawPainted(() => this.drawPending, nextFrame);
      // Two frames and 80 ms since the draw, both counted from its end: the
      // frames have it on screen, and the settle runs alongside them rather
      // than after them, so an answer that waits for it is not two frames
      // later than the settle asks.
      await delay(Math.max(0, READY_SETTLE_MS - (performance.now() - this.lastDrawEnded)));
      // A newer change started meanwhile: its own report follows. So does
      // that of applies that arrived and wait for their turn: a stream of
      // them is reported ready once, when none is waiting.
      if (sequence !== this.readySequence || this.appliesWaiting()) return;
      // A chart that could not be drawn is not ready: waits for it say so,
      // and reads that need the drawn chart fail as they do before a draw.
      // The shell still sends this page requests, so a change can mend it.
      if (this.drawFailure) {
        await report('report_mcp_chart_ready', { ready: false, drawFailed: true });
        return;
      }
      this.lastReady = true;
      this.lastDraw = { marks: this.lastDraw.marks, ms: performance.now() - since + this.takenSceneMs };
      await report('report_mcp_chart_ready', { ready: true });
    })();
    return this.readyReport;
  }

  private containerHasSize(): boolean {
    const box = this.canvasHost.getBoundingClientRect();
    return box.width > 0 && box.height > 0;
  }
}

async function fetchBootPayload(): Promise<ChartBootPayload | null> {
  try {
    return await invoke<ChartBootPayload | null>('get_window_boot');
  } catch (error) {
    console.warn('[boot] get_window_boot failed', error);
    return null;
  }
}

// Applies one report of the chart answers: those the page took, and those it
// refused (the chart kept), each by its request id.
export interface AnsweredApplies {
  taken: string[];
  refused: string[];
}

// The members of a chart report that answer applies.
export function answeredApplies(applies: AnsweredApplies): Record<string, unknown> {
  return { appliesTaken: applies.taken, appliesRefused: applies.refused };
}

// Every report crosses to the shell as UTF-8 JSON, which has no room for
// half of a surrogate pair: one left in a text (a chart file may hold it)
// would have the whole report refused, and its caller wait out its time.
export async function report(command: string, args: Record<string, unknown>): Promise<void> {
  try {
    await invoke(command, wellFormedValue(args));
  } catch (error) {
    console.warn(`[boot] ${command} failed`, error);
  }
}

function nextFrame(): Promise<void> {
  return new Promise((resolve) => requestAnimationFrame(() => resolve()));
}

export function delay(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}
