// The steps of one request of several operations are made on the document
// one after another and the chart is drawn once, when they are all made:
// with fifty annotations on a chart of ten thousand bars, a draw for each
// step was nearly all of the request's work. Each step still works on the
// document the one before left and is answered in its own words.
//
// A step that checks what its change draws (an annotation the chart would
// not draw is refused) hands the check over instead of drawing the chart
// itself. Checks are made on one scene, that of the document a run of
// annotation and text box steps left, before any other step runs. For those
// steps this is the answer each would have got on its own document: one of
// them never decides whether another is drawn (an annotation is drawn or not
// by the chart's type and its marks, which none of them changes), and the
// place it reports is where it stands in the chart the caller gets. A check
// that fails on that scene is made again on the step's own document (a later
// step of the run may have removed or changed its annotation); one that
// fails there too is the step's failure, as if it had come while it ran: the
// steps before it stay, it and the steps after it are taken back.

import type { ChartDocument } from '../chart/model';
import type { Scene } from '../chart/scene';
import type { ChartHistory } from '../chart/ops/history';
import type { MemberChange } from '../chart/ops/draft';

export type DrawnCheck = (scene: Scene) => Record<string, unknown>;

// Steps that change only the chart's annotations or its text boxes.
const OVERLAY_OPS = new Set(['manage_annotations', 'manage_text_boxes']);

// What a run needs of the chart window.
export interface RunChart {
  document: ChartDocument;
  history: ChartHistory;
  currentScene(): Scene | null;
  // `forDraw`: the scene is built for the document about to be drawn, which
  // the draw may take instead of building it again.
  sceneOf(doc: ChartDocument, options?: { forDraw?: boolean }): Scene;
}

interface MadeStep {
  // The members the step changed, which the history keeps of it, and the
  // document it left (sharing what it did not change with the one before).
  changes: MemberChange[];
  after: ChartDocument;
  // The answer's details, which its checks' answers join.
  details: Record<string, unknown>;
  checks: DrawnCheck[];
  step: number;
}

export interface StepFailure {
  step: number;
  error: string;
}

export class ChangeRun {
  // The document the next step works on.
  document: ChartDocument;
  private readonly made: MadeStep[] = [];
  // The overlay steps made since the checks were last made, and the
  // document before the first of them.
  private overlays: MadeStep[] = [];
  private overlaysFrom: ChartDocument;
  private built: { doc: ChartDocument; scene: Scene } | null = null;
  // The document the run started from.
  private readonly start: ChartDocument;

  constructor(private readonly chart: RunChart) {
    this.document = chart.document;
    this.overlaysFrom = chart.document;
    this.start = chart.document;
  }

  get changed(): boolean {
    return this.made.length > 0;
  }

  // The steps that changed the document, each one change.
  get changes(): number {
    return this.made.length;
  }

  // Whether a step of `op` hands its checks to the run: one that changes
  // only annotations or text boxes. The checks that wait are made before a
  // step of any other kind runs (judge).
  static judgesLater(op: string): boolean {
    return OVERLAY_OPS.has(op);
  }

  // The scene of the document as the steps so far left it, for a step that
  // reads the chart as drawn.
  scene(): Scene | null {
    return this.changed ? this.sceneOf(this.document) : this.chart.currentScene();
  }

  // A step that changed `changes` of the run's document, leaving `after`.
  take(step: number, op: string, after: ChartDocument, changes: MemberChange[], details: Record<string, unknown>, checks: DrawnCheck[]): void {
    const made: MadeStep = { step, changes, after, details, checks };
    this.made.push(made);
    this.document = after;
    if (OVERLAY_OPS.has(op)) {
      this.overlays.push(made);
    } else {
      this.overlays = [];
      this.overlaysFrom = after;
    }
  }

  // Makes the checks that wait, on the scene of the document as it is now.
  // The first step whose check fails on its own document too fails: the
  // document goes back to the one before it, and the steps from it on are
  // taken back. Answers that failure, or null.
  judge(): StepFailure | null {
    let failure: StepFailure | null = null;
    for (;;) {
      const waiting = this.overlays.filter((made) => made.checks.length > 0);
      if (waiting.length === 0) break;
      const scene = this.sceneOf(this.document, { forDraw: true });
      let cut: MadeStep | null = null;
      for (const made of waiting) {
        let answers = answersOn(made, scene);
        const own = made.after;
        if (answers instanceof Error && own !== this.document) answers = answersOn(made, this.sceneOf(own));
        if (answers instanceof Error) {
          cut = made;
          failure = { step: made.step, error: answers.message || 'chart op failed' };
          break;
        }
        for (const answer of answers) Object.assign(made.details, answer);
      }
      if (!cut) break;
      // The steps before the failed one are checked again on the document
      // without it and the steps after it, which is the one drawn.
      const at = this.overlays.indexOf(cut);
      this.document = at === 0 ? this.overlaysFrom : this.overlays[at - 1].after;
      this.overlays.splice(at);
      this.made.splice(this.made.indexOf(cut));
    }
    this.overlays = [];
    this.overlaysFrom = this.document;
    return failure;
  }

  // Records the steps kept in the history, one undo step each, and answers
  // the document they left. The checks must have been made.
  keep(history: ChartHistory): ChartDocument {
    history.recordRun(this.start, this.made.map((made) => made.changes), this.document);
    return this.document;
  }

  private sceneOf(doc: ChartDocument, options?: { forDraw?: boolean }): Scene {
    if (this.built?.doc !== doc) this.built = { doc, scene: this.chart.sceneOf(doc, options) };
    return this.built.scene;
  }
}

function answersOn(made: MadeStep, scene: Scene): Record<string, unknown>[] | Error {
  try {
    return made.checks.map((check) => check(scene));
  } catch (error) {
    return error instanceof Error ? error : new Error(String(error));
  }
}
