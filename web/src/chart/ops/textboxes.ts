// manage_text_boxes: free-text callouts placed by fractions of the plot area
// (or of the whole chart).

import { normaliseColour, type ChartDocument, type TextBox } from '../model';
import { argsObject, fail, optBool, optEnum, optNumber, optString, requireAny, type Args } from './args';
import { indexById, Listing, newId } from './collection';
import type { ChartOp } from './op_types';

const FIELDS = ['action', 'id', 'text', 'leftXPercentage', 'topYPercentage', 'positionRelativeTo', 'width', 'fontSize', 'fontFamily', 'fontColor', 'backgroundColor', 'textAlign', 'visible'] as const;
const STYLE_FIELDS = FIELDS.slice(2);

// Where a new box goes and how it looks when the request does not say.
export const TEXT_BOX_DEFAULTS = { leftXPercentage: 0.62, topYPercentage: 0.12, width: 160, backgroundColor: '#E8E8E8' };

function summary(doc: ChartDocument) {
  return doc.textBoxes.map((t) => ({ id: t.id, text: t.text, leftXPercentage: t.leftXPercentage, topYPercentage: t.topYPercentage }));
}

function applyFields(box: TextBox, args: Args): void {
  const text = optString(args, 'text');
  const left = optNumber(args, 'leftXPercentage', { min: 0, max: 1 });
  const top = optNumber(args, 'topYPercentage', { min: 0, max: 1 });
  const relative = optEnum(args, 'positionRelativeTo', ['drawableChartArea', 'fullChart'] as const);
  const width = optNumber(args, 'width', { min: 10, max: 10000 });
  const fontSize = optNumber(args, 'fontSize', { min: 4, max: 200 });
  const fontFamily = optString(args, 'fontFamily');
  const colourOf = (key: string) => {
    if (args[key] === undefined) return undefined;
    return normaliseColour(args[key]) ?? fail(`${key} is not a colour: ${JSON.stringify(args[key])}`);
  };
  const fontColor = colourOf('fontColor');
  const backgroundColor = colourOf('backgroundColor');
  const align = optEnum(args, 'textAlign', ['left', 'center', 'right'] as const);
  const visible = optBool(args, 'visible');
  if (text !== undefined) box.text = text;
  if (left != null) box.leftXPercentage = left;
  if (top != null) box.topYPercentage = top;
  if (relative) box.positionRelativeTo = relative;
  if (width != null) box.width = width;
  if (fontSize != null) box.fontSize = fontSize;
  if (fontFamily !== undefined) box.fontFamily = fontFamily;
  if (fontColor) box.fontColor = fontColor;
  if (backgroundColor) box.backgroundColor = backgroundColor;
  if (align) box.textAlign = align;
  if (visible !== undefined) box.visible = visible;
}

function manageTextBoxes(doc: ChartDocument, raw: unknown): Record<string, unknown> | Listing {
  const args = argsObject('manage_text_boxes', raw, FIELDS);
  const action = optEnum(args, 'action', ['add', 'update', 'remove', 'clear', 'list'] as const);
  if (!action) fail('action is required: one of add, update, remove, clear, list');
  switch (action) {
    case 'list':
      return new Listing({ count: doc.textBoxes.length, text_boxes: summary(doc) });
    case 'add': {
      const text = optString(args, 'text');
      if (text === undefined || !text.trim()) fail('text is required to add a text box');
      const box: TextBox = {
        id: args.id !== undefined ? String(optString(args, 'id')) : newId('tb', doc.textBoxes), text,
        leftXPercentage: TEXT_BOX_DEFAULTS.leftXPercentage, topYPercentage: TEXT_BOX_DEFAULTS.topYPercentage,
        positionRelativeTo: 'drawableChartArea', width: TEXT_BOX_DEFAULTS.width, backgroundColor: TEXT_BOX_DEFAULTS.backgroundColor,
        textAlign: 'left', visible: true,
      };
      if (!box.id.trim()) fail('id must not be empty');
      if (doc.textBoxes.some((t) => t.id === box.id)) fail(`id ${JSON.stringify(box.id)} is already used by a text box`);
      applyFields(box, args);
      doc.textBoxes.push(box);
      return { id: box.id, text_boxes: summary(doc) };
    }
    case 'update': {
      const index = indexById(doc.textBoxes, args.id, 'text box');
      requireAny('manage_text_boxes update', args, STYLE_FIELDS);
      applyFields(doc.textBoxes[index], args);
      return { id: doc.textBoxes[index].id, text_boxes: summary(doc) };
    }
    case 'remove': {
      const index = indexById(doc.textBoxes, args.id, 'text box');
      const [removed] = doc.textBoxes.splice(index, 1);
      return { removed_id: removed.id, text_boxes: summary(doc) };
    }
    case 'clear': {
      const cleared = doc.textBoxes.length;
      doc.textBoxes = [];
      return { cleared, text_boxes: [] };
    }
  }
}

export const textBoxOps: Record<string, ChartOp> = {
  manage_text_boxes: { kind: 'mutation', run: manageTextBoxes },
};
