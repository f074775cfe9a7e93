// Whether an operation's answer may wait for the draw of the change it made.
// A draw holds the page's only thread for as long as it lasts, so an answer
// that waits for one that outlasts the request's deadline comes too late: the
// shell has answered its caller as timed out, yet the change is in the chart.
// What a draw costs grows with the marks it draws (categories x series) and
// with the text it measures and wraps (text boxes, annotations, long names),
// and the last draw's time says what the machine takes now. An answer waits only
// for a draw of a document no more than twice the last one drawn (or a small
// one), and only while twice the last draw's time, scaled by that ratio, is
// left; otherwise it is posted before the draw starts.

import type { ChartDocument } from '../chart/model';
import type { RequestDeadline } from './request_deadline';

// A line's worth of text: a text longer than this costs a draw about what
// another mark does for each such run of characters it holds.
const LINE_CHARS = 80;
const extraLines = (text: string | undefined): number => Math.floor((text?.length ?? 0) / LINE_CHARS);

// The marks a document draws, as counted for its forecast: the data's
// categories x series, each visible text box and annotation, and a mark
// for every line-sized run of characters in the texts it draws, so a chart
// whose text grows a hundredfold is seen as much larger as one whose data
// does. One pass over the document, no layout: it runs on every change.
export function chartMarks(doc: ChartDocument): number {
  let marks = Math.max(1, doc.data.categories.length) * Math.max(1, doc.data.series.length);
  for (const name of doc.data.categories) marks += extraLines(name);
  for (const series of doc.data.series) marks += extraLines(series.name);
  for (const box of doc.textBoxes) if (box.visible) marks += 1 + extraLines(box.text);
  for (const annotation of doc.annotations) marks += 1 + extraLines(annotation.label);
  return marks;
}

// The last document drawn: its marks, and how long it took from its arrival
// to its settled draw (the time of the draw alone while it has not settled).
// Nothing drawn yet: no marks.
export interface LastDraw {
  marks: number;
  ms: number;
}

// A document of at most this many marks draws in a fraction of a second even
// on a loaded machine, far within any deadline: its answer waits for its draw
// and can say the chart is drawn, however small the chart drawn before it.
export const SMALL_DRAW_MARKS = 300;

export function drawMayOutlast(doc: ChartDocument, last: LastDraw, limit: RequestDeadline): boolean {
  const marks = chartMarks(doc);
  const ratio = marks / Math.max(1, last.marks);
  if (ratio > 2 && marks > SMALL_DRAW_MARKS) return true;
  return limit.passed(2 * last.ms * Math.max(1, ratio));
}
