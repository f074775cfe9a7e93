// The page's side of the shell's remote control: chart operations, PNG and
// SVG exports, saves and applied documents, each arriving as an event and as
// a window function. Every request id runs once; the answer goes back through
// the report commands. Operations and applies take their turn in the chart's
// change queue, in the order they arrived, so each one works on the document
// the previous one left and every change answered as done is kept. A request
// whose deadline has passed changes nothing and writes nothing; an operation
// found past it says so at once, so the shell answers its caller as timed out
// without waiting out its own limit. The deadline only spares the work: an
// operation changes the chart only once the shell has agreed (ChangeClaim),
// and the shell's word decides whether it answers "timed out" or waits for
// this page's answer, so the two never disagree.

import { defineWindowFunctions, invoke, listen } from '../desktop/bridge';
import { isChartOp, runChartOp, type MemberChange } from '../chart/ops/registry';
import { TICK_NOTE_OPS, tickNotes } from '../chart/ops/tick_notes';
import { pageGlyphCoverage } from '../chart/page';
import { RasterRequestEnded } from '../chart/raster_client';
import { documentLimitError } from '../chart/limits';
import { mergePatch, type ChartDocument } from './chart_document';
import { sentChartDocument } from '../chart/ops/data';
import { renderChartFile } from './chart_export';
import { saveChart } from './chart_save';
import { answeredApplies, report, type AnsweredApplies, type ChartWindow } from './chart_window';
import { HISTORY_DEPTH } from '../chart/ops/history';
import { RequestLedger } from './request_ledger';
import { DeadlinePassed, RequestDeadline } from './request_deadline';
import { boundedOpReport } from './host_limits';
import { drawMayOutlast } from './draw_forecast';
import { ChangeRun, type DrawnCheck } from './change_run';
import { PatchChecks, changedMembers, keepInHistory, type AppliedStep } from './applied_patches';

interface ChartOpRequest {
  op?: string;
  args?: unknown;
  requestId?: string;
  deadline?: number;
}

export interface McpExportPayload {
  requestId?: string | null;
  filePath?: string | null;
  scaleFactor?: number | null;
  backgroundColor?: string | null;
  dimensions?: { width?: number | null; height?: number | null } | null;
  deadline?: number | null;
}

interface McpApplyPayload {
  chartData?: unknown;
  chartPatch?: unknown;
  requestId?: string;
}

interface OpOutcome {
  details: unknown;
  resizeWidth?: number | null;
  resizeHeight?: number | null;
  // Not applied: a new canvas size that must wait for its own request.
  held?: true;
  // A step of a run of several: the change it worked out, which the run
  // keeps, and the checks of what it draws that it handed over.
  made?: { after: ChartDocument; changes: MemberChange[]; checks: DrawnCheck[] };
}

interface ChartOpsRequest {
  ops?: unknown;
  requestId?: string;
  deadline?: number;
}

// One operation's answer inside a request of several.
interface StepResult {
  ok: boolean;
  error: string | null;
  details: unknown;
}

// An apply that arrived and waits for its turn: a document or a patch to
// take, or one refused on arrival, which its turn answers as refused.
interface WaitingApply {
  id: string | null;
  refused: boolean;
  whole: ChartDocument | null;
  patch: unknown;
}

// Applies that take one turn in the chart's queue; `queuedAs`: the count
// of changes queued once theirs was, so a later apply joins them only while
// nothing else was queued after them.
interface AppliesTurn {
  applies: WaitingApply[];
  queuedAs: number;
}

// The window around a chart canvas, as the shell sizes new windows.
const WINDOW_CHROME = { width: 280, height: 28 };

class OpError extends Error {}

// The shell's leave for an operation to change the chart, asked for once a
// request, right before its first change. The shell gives it only while it
// still waits for the request's answer, and from then on waits for that
// answer however long the page takes; refused (the shell has answered the
// request as timed out, or its caller went away), the request changes
// nothing. The page's deadline cannot decide this: its clock and the
// shell's timer differ, and a page held between its check and its change
// (a loaded machine, a stopped process) would make a change the shell had
// already answered as timed out. A request without a deadline has nobody
// waiting for it on a limit and needs no leave.
class ChangeClaim {
  private granted: Promise<boolean> | null = null;

  constructor(private readonly requestId: string, private readonly limit: RequestDeadline) {}

  take(): Promise<boolean> {
    if (!this.limit.set) return Promise.resolve(true);
    this.granted ??= invoke<unknown>('claim_mcp_op', { requestId: this.requestId }).then((answer) => answer === true, () => false);
    return this.granted;
  }
}

// Whether an operation has touched the chart yet.
interface OpProgress {
  changed: boolean;
  // A change whose answer waits until its render has settled (a new canvas
  // size is answered at once: the window resizes after the answer).
  settles: boolean;
  // A settling change whose draw may be waited for before the deadline
  // (drawMayOutlast); the answer to any other change is posted before its
  // draw starts.
  waitsForDraw: boolean;
}

// Why an export or a save failed, as the Hub passes it on to the caller:
// the error's own text (a rejected command's is the native error text).
function failureReason(error: unknown): string {
  const text = error instanceof Error ? error.message : typeof error === 'string' ? error : JSON.stringify(error);
  return text?.trim() || 'unknown error';
}

// Holds the chart's draws from an operation's first change until its answer
// has been posted: a draw takes the page's only thread for as long as it
// lasts, and an answer posted after a long one may come too late. Draws of
// earlier changes are not held while the operation waits its turn or works.
class DrawsAfterAnswer {
  private letGo: (() => void) | null = null;

  constructor(private readonly chart: ChartWindow) {}

  hold(): void {
    this.letGo ??= this.chart.holdDraws();
  }

  release(): void {
    this.letGo?.();
  }
}

// Posts the answer (the bridge sends it as it is called, before anything
// else can run), then lets the held draw start. `changed`: the request
// changed the chart, which its answer must say however large it would be.
async function answerBeforeDrawing(result: Record<string, unknown>, draws: DrawsAfterAnswer, changed: boolean): Promise<void> {
  const posted = report('report_mcp_op_result', boundedOpReport(result, changed));
  draws.release();
  await posted;
}

// The answer to an operation found past its deadline, which changed nothing:
// the shell answers its caller as timed out at once.
function deadlinePassedAnswer(requestId: string): Record<string, unknown> {
  return { requestId, ok: false, error: new DeadlinePassed().message, resizeWidth: null, resizeHeight: null, details: null, deadlinePassed: true };
}

// An applied document, or why it was refused.
function appliedDocument(value: unknown): ChartDocument | string {
  try {
    return sentChartDocument(value, 'dropped');
  } catch (error) {
    return error instanceof Error ? error.message : String(error);
  }
}

function trimmedOrNull(text: unknown): string | null {
  return typeof text === 'string' && text.trim() ? text.trim() : null;
}

export class RemoteControl {
  private readonly operations = new RequestLedger();
  private readonly exports = new RequestLedger();
  private readonly applies = new RequestLedger();
  // The applies waiting for a turn that later ones may still join.
  private openApplies: AppliesTurn | null = null;

  constructor(private readonly chart: ChartWindow) {
    chart.appliesWaiting = () => this.openApplies !== null;
  }

  async runChartOp(op: string, args: unknown, requestId: string, deadline?: unknown): Promise<unknown> {
    if (!this.operations.take(requestId)) return null;
    const limit = new RequestDeadline(deadline);
    const claim = new ChangeClaim(requestId, limit);
    const progress: OpProgress = { changed: false, settles: false, waitsForDraw: false };
    const draws = new DrawsAfterAnswer(this.chart);
    try {
      const result: Record<string, unknown> = await this.chart.change(async () => {
        try {
          if (limit.passed()) throw new DeadlinePassed();
          const outcome = await this.runOperation(op, args, progress, { holdCanvasChange: false, run: null, requestId, claim }, limit, draws);
          this.operations.finish(requestId);
          return { requestId, ok: true, error: null, resizeWidth: outcome.resizeWidth ?? null, resizeHeight: outcome.resizeHeight ?? null, details: outcome.details ?? null };
        } catch (error) {
          // Past its deadline: never run, by no delivery.
          if (error instanceof DeadlinePassed) {
            this.operations.finish(requestId);
            return deadlinePassedAnswer(requestId);
          }
          // Another delivery of this request may run it again only while the
          // chart is as it was; once changed, it would apply twice.
          if (!progress.changed) this.operations.giveBack(requestId);
          else this.operations.finish(requestId);
          const message = error instanceof Error && error.message ? error.message : 'chart op failed';
          return { requestId, ok: false, error: message, resizeWidth: null, resizeHeight: null, details: null };
        }
      });
      // A change is answered once its render has settled, waited outside the
      // queue so the next change need not wait for those frames; a new canvas
      // size is not settled until the window has been resized, after this
      // answer. The answer goes by the deadline, settled or not: the shell
      // must hear of a change it still waits for. A change whose draw may
      // outlast the deadline is answered before that draw starts.
      if (result.ok && progress.changed) {
        const ready = progress.waitsForDraw ? await this.settledWithin(limit, draws) : false;
        result.details = { ...(result.details as Record<string, unknown>), ready, ...(ready && TICK_NOTE_OPS.has(op) ? tickNotes(this.chart.currentScene()) : {}) };
      }
      await answerBeforeDrawing(result, draws, progress.changed);
      return result;
    } finally {
      draws.release();
    }
  }

  // The settled draw of the changes made, with the draws let go first.
  private settledWithin(limit: RequestDeadline, draws: DrawsAfterAnswer): Promise<boolean> {
    draws.release();
    return limit.within(this.chart.settled());
  }

  // Several operations as one change, drawn and settled once: a chart built
  // in steps waits for one render instead of one per step, and its steps'
  // checks of what they draw are made on one scene (ChangeRun). Each step
  // works on the document the one before left, exactly as separate requests
  // would; the chart takes the document the steps left once they have all
  // run. The
  // run stops at the first failure, and before a new canvas size that
  // follows another change: that one is answered at once and the window
  // resizes after the answer, so the changes before it would be answered
  // unsettled. The caller sends the steps not run again. The run also stops
  // at its deadline; steps run before it are answered, and a run that
  // changed nothing by then is answered as past its deadline. Its draw is
  // waited for as one operation's is.
  async runChartOps(ops: unknown, requestId: string, deadline?: unknown): Promise<unknown> {
    if (!this.operations.take(requestId)) return null;
    const draws = new DrawsAfterAnswer(this.chart);
    try {
      await this.runChartOpsHeld(ops, requestId, new RequestDeadline(deadline), draws);
    } finally {
      draws.release();
    }
    return null;
  }

  private async runChartOpsHeld(ops: unknown, requestId: string, limit: RequestDeadline, draws: DrawsAfterAnswer): Promise<void> {
    const list = Array.isArray(ops) ? ops : [];
    const claim = new ChangeClaim(requestId, limit);
    const steps: StepResult[] = [];
    const settling: Record<string, unknown>[] = [];
    let changedAny = false;
    let failed = false;
    let expired = false;
    let resize: { width: number | null; height: number | null } = { width: null, height: null };
    await this.chart.change(async () => {
      const run = new ChangeRun(this.chart);
      // A step whose check failed on the scene fails here, as if it had
      // failed while it ran: the steps from it on are taken back.
      const judged = (): boolean => {
        const failure = run.judge();
        if (!failure) return true;
        steps.length = failure.step;
        steps.push({ ok: false, error: failure.error, details: null });
        failed = true;
        resize = { width: null, height: null };
        return false;
      };
      for (const [index, entry] of list.entries()) {
        if (limit.passed()) {
          expired = true;
          break;
        }
        const step = (entry ?? {}) as { op?: unknown; args?: unknown };
        const op = typeof step.op === 'string' ? step.op : '';
        if (!ChangeRun.judgesLater(op) && !judged()) break;
        const progress: OpProgress = { changed: false, settles: false, waitsForDraw: false };
        try {
          const outcome = await this.runOperation(op, step.args ?? null, progress, { holdCanvasChange: changedAny, run, requestId, claim }, limit, draws);
          if (outcome.held) break;
          const details = progress.changed ? { ...(outcome.details as Record<string, unknown>), ready: false } : outcome.details ?? null;
          steps.push({ ok: true, error: null, details });
          if (outcome.made) run.take(index, op, outcome.made.after, outcome.made.changes, details as Record<string, unknown>, outcome.made.checks);
          if (progress.changed && progress.settles) settling.push(details as Record<string, unknown>);
          changedAny ||= progress.changed;
          if (progress.changed && !progress.settles) {
            resize = { width: outcome.resizeWidth ?? null, height: outcome.resizeHeight ?? null };
            break;
          }
        } catch (error) {
          if (error instanceof DeadlinePassed) {
            expired = true;
            break;
          }
          const message = error instanceof Error && error.message ? error.message : 'chart op failed';
          steps.push({ ok: false, error: message, details: null });
          failed = true;
          break;
        }
      }
      // Checks that wait come before a step that failed after them.
      judged();
      changedAny = run.changed;
      // The steps kept are one undo step each, as separate requests would
      // be; the shell hears the document once, with the request's id and
      // the number of steps it holds.
      const changes = run.changes;
      if (run.changed) await this.chart.replaceDocument(run.keep(this.chart.history), { dirty: true, requestId, changes });
      // As for one operation: a later delivery may run the request again
      // only while the chart is as it was.
      if (failed && !changedAny) this.operations.giveBack(requestId);
      else this.operations.finish(requestId);
    });
    if (expired && !changedAny) {
      await answerBeforeDrawing(deadlinePassedAnswer(requestId), draws, false);
      return;
    }
    // The draw of the document the steps left, as one operation's is.
    const answered = new Set(steps.map((step) => step.details));
    if (settling.some((details) => answered.has(details)) && !drawMayOutlast(this.chart.document, this.chart.lastDraw, limit)) {
      const ready = await this.settledWithin(limit, draws);
      for (const details of settling) if (answered.has(details)) details.ready = ready;
      // A format or axis step tells of the ticks the steps left.
      const notes = ready ? tickNotes(this.chart.currentScene()) : {};
      steps.forEach((step, i) => {
        const op = (list[i] as { op?: unknown } | null)?.op;
        if (step.ok && step.details && typeof op === 'string' && TICK_NOTE_OPS.has(op)) Object.assign(step.details, notes);
      });
    }
    const result = { requestId, ok: true, error: null, resizeWidth: resize.width, resizeHeight: resize.height, details: { steps } };
    await answerBeforeDrawing(result, draws, changedAny);
  }

  // A step of a run of several holds the draws from its change on, whatever
  // its own draw would cost: the run's document is drawn once, after the
  // answer. In a run (`run.run`), the step works on the document the run
  // has made so far and hands its change to the run instead of the chart.
  private async runOperation(op: string, args: unknown, progress: OpProgress, run: { holdCanvasChange: boolean; run: ChangeRun | null; requestId: string; claim: ChangeClaim },
    limit: RequestDeadline, draws: DrawsAfterAnswer): Promise<OpOutcome> {
    const chart = this.chart;
    const steps = run.run;
    // A window showing a refusal has no document of its own; the first
    // change of a run replaces it.
    if (chart.refusal && !steps?.changed) throw new OpError(chart.refusal);
    if (!isChartOp(op)) throw new OpError(`chart operation ${op} is not available`);
    // Only the defect check needs the faces' coverage; a page whose fonts
    // failed to load checks everything else.
    const before = steps ? steps.document : chart.document;
    const glyphs = op === 'check_chart' ? await pageGlyphCoverage(before).catch(() => undefined) : undefined;
    const checks: DrawnCheck[] = [];
    const workStarted = performance.now();
    // Only the layout and check operations read the scene; the others need
    // not wait for a draw.
    const outcome = runChartOp(op, before, args, {
      get scene() {
        return steps ? steps.scene() : chart.currentScene();
      },
      render: (doc) => chart.sceneOf(doc),
      judgeDrawn: steps && ChangeRun.judgesLater(op) ? (check) => checks.push(check) : undefined,
      glyphs,
    });
    if (!outcome.doc) {
      // Posted before the answer, which the shell therefore handles after it.
      if (op === 'get_chart_data') void report('report_mcp_chart_data', { chartData: before });
      return { details: outcome.details };
    }
    if (outcome.canvasChanged && run.holdCanvasChange) return { details: null, held: true };
    // Working the change out may have taken the time that was left, and
    // keeping it (the undo step, the document reported to the shell) takes
    // about as long again before it can be answered: a change is made only
    // while that much is left. One made is answered before its draw may hold
    // the page past the deadline (drawMayOutlast), however long the last draw
    // took, so a slow chart can always be made cheaper.
    if (limit.passed(performance.now() - workStarted)) throw new DeadlinePassed();
    if (!(await run.claim.take())) throw new DeadlinePassed();
    progress.changed = true;
    progress.settles = !outcome.canvasChanged;
    // A run forecasts the draw of the document its steps leave, once.
    progress.waitsForDraw = progress.settles && !steps && !drawMayOutlast(outcome.doc, chart.lastDraw, limit);
    // A draw waited for starts in the next frame, while the change is still
    // being reported: held, it would start a frame or more later, and the
    // answer with it.
    if (steps || !progress.waitsForDraw) draws.hold();
    const after = outcome.doc.canvas;
    const resize = {
      resizeWidth: outcome.canvasChanged ? after.width + WINDOW_CHROME.width : null,
      resizeHeight: outcome.canvasChanged ? after.height + WINDOW_CHROME.height : null,
    };
    if (steps) return { details: outcome.details, ...resize, made: { after: outcome.doc, changes: outcome.changes, checks } };
    // Kept as the members it changed, on the text of the document the
    // client's changes before it started from: fifty single operations on a
    // chart of a megabyte keep the user's own earlier undo steps.
    chart.history.recordRun(before, [outcome.changes], outcome.doc);
    // The shell holds the change as the request's until its answer arrives:
    // a page lost before it answers comes back without the change, as the
    // failure its caller is then told says.
    await chart.replaceDocument(outcome.doc, { dirty: true, requestId: run.requestId });
    return { details: outcome.details, ...resize };
  }

  async exportPng(payload: McpExportPayload | null | undefined): Promise<void> {
    const requestId = payload?.requestId;
    if (typeof requestId !== 'string' || !requestId) return;
    // The second delivery of an export would write a second file.
    if (!this.exports.take(requestId)) return;
    const limit = new RequestDeadline(payload?.deadline);
    let answer: Record<string, unknown> = { requestId, pngPath: null, width: null, height: null, canvasWidth: null, canvasHeight: null, error: null };
    try {
      if (limit.passed()) throw new DeadlinePassed();
      await this.chart.readyToRender();
      const dimensions = payload?.dimensions;
      const image = await renderChartFile(this.chart.document, {
        scale: payload?.scaleFactor ?? null,
        background: trimmedOrNull(payload?.backgroundColor),
        width: dimensions?.width ?? null,
        height: dimensions?.height ?? null,
        oversize: 'refuse',
        drawn: (doc) => this.chart.drawnScene(doc),
        // A turn that comes after the deadline draws nothing.
        turn: {
          requestId,
          beforeDrawing: () => {
            if (limit.passed()) throw new DeadlinePassed();
          },
        },
      });
      if (limit.passed()) throw new DeadlinePassed();
      const pngPath = await invoke<string>('export_chart_png', { pngBase64: image.pngBase64, filePath: trimmedOrNull(payload?.filePath), requestId });
      answer = { requestId, pngPath, width: image.width, height: image.height, canvasWidth: image.canvasWidth, canvasHeight: image.canvasHeight, error: null, notes: image.notes };
    } catch (error) {
      // Nobody waits for a request past its deadline, or one the Hub said
      // has ended: no answer is sent for it.
      if (error instanceof DeadlinePassed || error instanceof RasterRequestEnded) {
        this.exports.finish(requestId);
        return;
      }
      console.warn('[export] png export failed', error);
      answer.error = failureReason(error);
    }
    this.exports.finish(requestId);
    await report('report_mcp_export_result', answer);
  }

  async exportSvg(payload: McpExportPayload | null | undefined): Promise<void> {
    // What the chart left out is reported with the path, as a PNG export's is.
    let notes: string[] = [];
    await this.writeAndReport(payload, async (beforeWriting) => {
      await this.chart.readyToRender();
      const image = this.chart.svgExport();
      notes = image.notes;
      beforeWriting();
      return invoke<string>('export_chart_svg', { svgData: image.svg, filePath: trimmedOrNull(payload?.filePath), requestId: payload?.requestId });
    }, () => notes);
  }

  async savePng(payload: McpExportPayload | null | undefined): Promise<void> {
    const requestId = payload?.requestId ?? null;
    await this.writeAndReport(payload, async (beforeWriting) => {
      return saveChart(this.chart, (pngBase64) => {
        beforeWriting();
        return invoke<string | null>('save_chart', { pngBase64, filePath: trimmedOrNull(payload?.filePath), requestId });
      }, { requestId, beforeDrawing: beforeWriting });
    });
  }

  // SVG exports and saves report the written path, an SVG export with the
  // chart's notes. `write` calls `beforeWriting` just before it hands the
  // file over, which throws once the request's deadline has passed.
  private async writeAndReport(payload: McpExportPayload | null | undefined,
    write: (beforeWriting: () => void) => Promise<string | null>, notes: () => string[] = () => []): Promise<void> {
    const requestId = payload?.requestId;
    if (typeof requestId !== 'string' || !requestId) return;
    if (!this.exports.take(requestId)) return;
    const limit = new RequestDeadline(payload?.deadline);
    const beforeWriting = () => {
      if (limit.passed()) throw new DeadlinePassed();
    };
    let pngPath: string | null = null;
    let failure: string | null = null;
    try {
      beforeWriting();
      pngPath = await write(beforeWriting);
      if (!pngPath) failure = 'no file was written';
    } catch (error) {
      if (error instanceof DeadlinePassed || error instanceof RasterRequestEnded) {
        this.exports.finish(requestId);
        return;
      }
      console.warn('[export] failed', error);
      failure = failureReason(error);
    }
    this.exports.finish(requestId);
    await report('report_mcp_export_result', { requestId, pngPath, width: null, height: null, canvasWidth: null, canvasHeight: null, error: failure, notes: pngPath ? notes() : [] });
  }

  // Synchronous on purpose: the shell's script retries until it gets true.
  // A whole document is checked at once, so a refusal answers false; a patch
  // is measured now but can only be merged and checked against the document
  // it meets when its turn comes. Both are held to what set_chart_data asks
  // of a document, so a wrongly typed member never empties the chart. The
  // shell hears the answer to each request id, taken or refused, in the
  // report of the chart that follows it: until then it keeps the request
  // for a page loaded after this one is lost.
  applyMcpPayload(payload: McpApplyPayload | null | undefined, requestId: unknown): boolean {
    if (!payload || typeof payload !== 'object') return false;
    const id = typeof requestId === 'string' && requestId ? requestId : null;
    if (id && this.applies.has(id)) return true;
    const chartData = payload.chartData ?? null;
    const patch = payload.chartPatch ?? null;
    let whole: ChartDocument | null = null;
    if (chartData !== null) {
      const sent = appliedDocument(chartData);
      if (typeof sent === 'string') {
        console.warn('[apply] chart data refused:', sent);
        // Handled once: the shell recorded the document and marked the
        // chart not ready, so it hears the chart as it is again, in the
        // turn of the changes before it; the script's later tries of the
        // same request are answered as handled.
        if (id) this.waitForTurn({ id, refused: true, whole: null, patch: null });
        return false;
      }
      whole = sent;
    } else if (patch !== null) {
      const tooLarge = documentLimitError(patch);
      if (tooLarge) {
        console.warn('[apply] chart patch refused:', tooLarge);
        if (id) this.waitForTurn({ id, refused: true, whole: null, patch: null });
        return false;
      }
    } else {
      return false;
    }
    this.waitForTurn({ id, refused: false, whole, patch });
    return true;
  }

  // Applies that arrive one after another with no other change between
  // them take one turn in the chart's queue: they are merged in the order
  // they came, each on the document the one before left, and the chart is
  // drawn and reported once for all of them. One turn per apply would have
  // the page draw and report every one of a stream, and the window answer
  // nothing else until the last.
  private waitForTurn(apply: WaitingApply): void {
    if (apply.id) this.applies.take(apply.id);
    const open = this.openApplies;
    if (open && open.queuedAs === this.chart.changesQueued) {
      open.applies.push(apply);
      return;
    }
    const turn: AppliesTurn = { applies: [apply], queuedAs: 0 };
    this.openApplies = turn;
    void this.chart.change(() => this.takeApplies(turn));
    turn.queuedAs = this.chart.changesQueued;
  }

  private async takeApplies(turn: AppliesTurn): Promise<void> {
    // Applies that arrive from now on take a turn of their own.
    if (this.openApplies === turn) this.openApplies = null;
    const answered: AnsweredApplies = { taken: [], refused: [] };
    try {
      const chart = this.chart;
      let doc = chart.document;
      let refusal = chart.refusal;
      // Each taken apply's step: the document it replaced and the members
      // it changed, one undo step each, of which the history keeps only the
      // newest HISTORY_DEPTH.
      const steps: AppliedStep[] = [];
      const patches = new PatchChecks(turn.applies.filter((apply) => !apply.refused && !apply.whole).map((apply) => apply.patch));
      let reportUnnamed = false;
      for (const apply of turn.applies) {
        const accepted = apply.refused ? null : apply.whole ?? patches.merged(doc, apply.patch) ?? appliedDocument(mergePatch(doc, apply.patch));
        if (accepted === null || typeof accepted === 'string') {
          if (typeof accepted === 'string') console.warn('[apply] chart patch refused:', accepted);
          if (apply.id) answered.refused.push(apply.id);
          else reportUnnamed = true;
          continue;
        }
        // A window still showing a refusal has no document of its own to go
        // back to.
        if (!refusal) steps.push({ before: doc, changes: changedMembers(doc, accepted), whole: apply.whole !== null });
        if (steps.length > HISTORY_DEPTH) steps.shift();
        doc = accepted;
        refusal = null;
        if (apply.id) answered.taken.push(apply.id);
        else reportUnnamed = true;
      }
      if (doc !== chart.document) {
        keepInHistory(chart.history, steps, doc);
        await chart.replaceDocument(doc, { dirty: true, applies: answered });
      } else if (answered.refused.length > 0 || reportUnnamed) {
        await this.reportChartKept(answered);
      }
    } finally {
      for (const apply of turn.applies) if (apply.id) this.applies.finish(apply.id);
    }
  }

  // The chart as it is, answering the refused applies. A window showing a
  // refusal of its own has no document to report, only the answers.
  private async reportChartKept(answered: AnsweredApplies): Promise<void> {
    const named = answered.refused.length > 0;
    if (named) {
      await report('report_mcp_chart_data', { chartData: this.chart.refusal ? null : this.chart.document, ...answeredApplies(answered) });
    } else if (!this.chart.refusal) {
      await report('report_mcp_chart_data', { chartData: this.chart.document });
    }
    await this.chart.reportReadyWhenSettled();
  }

  // Applies the shell held for this page (it was stopped, busy drawing, or
  // loaded again after a loss), handed over together as [payload, request
  // id] pairs: they take one turn, merged in the order they came, the chart
  // is drawn and reported once for all of them, and each is answered by its
  // id in that report. True once every one has its turn: the shell then
  // hands over those held meanwhile as the next offer.
  applyMcpOffer(offer: unknown): boolean {
    if (!Array.isArray(offer)) return false;
    for (const entry of offer) {
      const [payload, requestId] = Array.isArray(entry) ? entry : [null, null];
      if (this.applyMcpPayload(payload as McpApplyPayload, requestId)) continue;
      // One the page cannot read is answered as refused in that turn, as
      // one it refuses on arrival is.
      if (typeof requestId === 'string' && requestId && !this.applies.has(requestId)) {
        this.waitForTurn({ id: requestId, refused: true, whole: null, patch: null });
      }
    }
    return true;
  }

  applyChartData(chartData: unknown, requestId: unknown): boolean {
    return this.applyMcpPayload({ chartData }, requestId);
  }
}

export function installRemoteControl(chart: ChartWindow): RemoteControl {
  const remote = new RemoteControl(chart);
  defineWindowFunctions({
    __quillframeChartOp: (op, args, requestId, deadline) => remote.runChartOp(op, args, requestId, deadline),
    __quillframeChartOps: (ops, requestId, deadline) => remote.runChartOps(ops, requestId, deadline),
    __quillframeExportPng: (payload) => remote.exportPng(payload as McpExportPayload),
    __quillframeExportSvg: (payload) => remote.exportSvg(payload as McpExportPayload),
    __quillframeSavePng: (payload) => remote.savePng(payload as McpExportPayload),
    __quillframeApplyMcpPayload: (payload, requestId) => remote.applyMcpPayload(payload as McpApplyPayload, requestId),
    __quillframeApplyMcpOffer: (offer) => remote.applyMcpOffer(offer),
    __quillframeApplyChartData: (chartData, requestId) => remote.applyChartData(chartData, requestId),
  });
  listen<ChartOpRequest>('quillframe:mcp-op', ({ payload }) => {
    if (!payload || typeof payload.op !== 'string' || typeof payload.requestId !== 'string') return;
    void remote.runChartOp(payload.op, payload.args ?? null, payload.requestId, payload.deadline);
  });
  listen<ChartOpsRequest>('quillframe:mcp-ops', ({ payload }) => {
    if (!payload || typeof payload.requestId !== 'string') return;
    void remote.runChartOps(payload.ops ?? null, payload.requestId, payload.deadline);
  });
  listen<McpExportPayload>('quillframe:mcp-export-png', ({ payload }) => void remote.exportPng(payload));
  listen<McpExportPayload>('quillframe:mcp-export-svg', ({ payload }) => void remote.exportSvg(payload));
  listen<McpExportPayload>('quillframe:mcp-save-png', ({ payload }) => void remote.savePng(payload));
  listen<McpApplyPayload>('quillframe:mcp-apply-chart', ({ payload }) => {
    if (payload) remote.applyMcpPayload(payload, payload.requestId);
  });
  return remote;
}
