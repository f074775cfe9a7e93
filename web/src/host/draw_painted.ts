// When a change the page has just made is on screen. The change is drawn in
// a frame callback: the next frame's, or a later one's while an operation
// holds the draw until its answer has gone. The callbacks of a frame run
// before it is painted, so the frame after the draw's is the first that
// finds it painted. Each frame waited beyond that is a frame later for every
// answer that waits for its change to be drawn.

// Resolves at the first frame that follows the frame that drew the pending
// change; for a held draw, which is asked for again behind this wait's own
// callback, possibly a frame after that. `drawPending` says whether the change is still waiting to be
// drawn; `nextFrame` resolves at the next frame's callbacks, after any the
// page asked for before (the draw's own callback among them).
export async function drawPainted(drawPending: () => boolean, nextFrame: () => Promise<void>): Promise<void> {
  do await nextFrame();
  while (drawPending());
  await nextFrame();
}
