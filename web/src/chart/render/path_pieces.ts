// A shape's path text, written a piece at a time and joined once. The
// shape generators would grow one string as they go, which keeps every
// piece and a link for each until the text is read: for a line or an area
// of thousands of points, much of what a chart's scene holds. Given as the
// generators' drawing context, it writes what their own path would, each
// coordinate rounded to three decimals.

const round = (v: number) => Math.round(v * 1000) / 1000;

export class PathPieces {
  private readonly pieces: string[] = [];
  private started = false;

  moveTo(x: number, y: number): void {
    this.pieces.push(`M${round(x)},${round(y)}`);
    this.started = true;
  }

  lineTo(x: number, y: number): void {
    this.pieces.push(`L${round(x)},${round(y)}`);
    this.started = true;
  }

  closePath(): void {
    if (this.started) this.pieces.push('Z');
  }

  text(): string {
    return this.pieces.join('');
  }

  // As the generators take a drawing context; they call the three above.
  asContext(): CanvasRenderingContext2D {
    return this as unknown as CanvasRenderingContext2D;
  }
}
