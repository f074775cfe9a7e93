// The work a layout does, counted where it is done: every item a grid
// hands back to a question about an area, and every box, mark or leader a
// question reads outside any grid. Tests read it to tell a layout that
// grows with its marks from one that grows faster, whatever the machine's
// speed; nothing decides on it.
// `layouts` counts the times a chart's marks and labels are laid out, once
// a draw unless something asks for another pass.
// `measured` counts the characters handed to the measurer while laying
// text out: a text's layout should grow with what it draws, not with what
// it holds past its box.
// `filings` counts the times a layout files its marks for the labels to be
// checked against: once at most, however many times its labels are
// decided, as the marks do not change meanwhile.
// `scenePasses` counts the whole-scene reads of the labels' last step
// (breaking lines under values): one a layout that draws such lines,
// however many.
// `ticks` counts the value ticks an axis generator looks at: an axis draws
// a bounded number of them, however far its domain is stretched.
// `places` counts the places a label is asked whether it may stand at:
// a label tries the few its renderer offers, not more as the chart grows.
// `reprinted` counts the label texts printed again once the drawn labels
// are known: only those whose set's printing changed, not every label a
// layout holds.
export const layoutWork = { visits: 0, layouts: 0, measured: 0, filings: 0, ticks: 0, scenePasses: 0, places: 0, reprinted: 0 };

// The work a change to a document does, counted the same way: `copied`
// counts the members and items copied to make the changed document (a step
// copies what it changes, not the chart); `validated` counts the members and
// items the document check looks at (a step checks what it changed);
// `scanned` counts the values and scene marks read by a change's passes over
// the whole chart (the sum of the data's magnitudes, the filing of a scene's
// annotation marks): made once for the data and the scene a batch shares,
// not once for each of its steps.
export const opWork = { copied: 0, validated: 0, scanned: 0 };
