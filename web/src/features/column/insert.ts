// The Column Editor's insertion: a text or a numeric sequence down a column.
import { EditorSelection, type ChangeSpec, type EditorState, type TransactionSpec } from '@codemirror/state';
import { columnAt, insertionAt } from './columns';
import { bounds, rectangleField, rectangleSelection, setRectangle, type Rectangle } from './rectangle';

export type Leading = 'none' | 'zeros' | 'spaces';
export type NumberFormat = 'dec' | 'hex' | 'oct' | 'bin';

export type InsertSpec =
  | { mode: 'text'; text: string }
  | {
      mode: 'number';
      initial: number;
      increment: number;
      repeat: number;
      leading: Leading;
      format: NumberFormat;
      uppercase: boolean;
    };

const LEADINGS: readonly Leading[] = ['none', 'zeros', 'spaces'];
const FORMATS: readonly NumberFormat[] = ['dec', 'hex', 'oct', 'bin'];
const BASES: Record<NumberFormat, number> = { dec: 10, hex: 16, oct: 8, bin: 2 };

/** Reads an insert specification; null when it is not one. */
export function parseInsertSpec(value: unknown): InsertSpec | null {
  if (!value || typeof value !== 'object') return null;
  const v = value as Record<string, unknown>;
  if (v.mode === 'text')
    return typeof v.text === 'string' ? { mode: 'text', text: v.text.replace(/[\r\n]/g, '') } : null;
  if (v.mode !== 'number') return null;
  const integer = (field: unknown, fallback: number) =>
    field === undefined ? fallback : Number.isSafeInteger(field) ? (field as number) : null;
  const initial = integer(v.initial, 1);
  const increment = integer(v.increment, 1);
  const repeat = integer(v.repeat, 1);
  const leading = v.leading === undefined ? 'none' : LEADINGS.find((l) => l === v.leading);
  const format = v.format === undefined ? 'dec' : FORMATS.find((f) => f === v.format);
  const uppercase = v.uppercase === undefined ? true : typeof v.uppercase === 'boolean' ? v.uppercase : null;
  if (initial === null || increment === null || repeat === null || repeat < 1) return null;
  if (!leading || !format || uppercase === null) return null;
  return { mode: 'number', initial, increment, repeat, leading, format, uppercase };
}

function formatNumber(value: bigint, format: NumberFormat, uppercase: boolean): string {
  const digits = (value < 0n ? -value : value).toString(BASES[format]);
  return (value < 0n ? '-' : '') + (uppercase ? digits.toUpperCase() : digits);
}

function pad(text: string, width: number, leading: Leading): string {
  if (leading === 'spaces') return text.padStart(width);
  if (leading === 'zeros') {
    return text.startsWith('-') ? '-' + text.slice(1).padStart(width - 1, '0') : text.padStart(width, '0');
  }
  return text;
}

/** The first `take` of the values inserted on `count` lines. */
export function columnValues(spec: InsertSpec, count: number, take = count): string[] {
  if (count <= 0) return [];
  const length = Math.min(count, take);
  if (spec.mode === 'text') return Array.from({ length }, () => spec.text);
  const uppercase = spec.format === 'hex' && spec.uppercase;
  const at = (i: number) =>
    formatNumber(
      BigInt(spec.initial) + BigInt(spec.increment) * BigInt(Math.floor(i / spec.repeat)),
      spec.format,
      uppercase,
    );
  const width = Math.max(at(0).length, at(count - 1).length);
  return Array.from({ length }, (_, i) => pad(at(i), width, spec.leading));
}

/** The lines or positions a column insertion goes to. */
type Target =
  | { kind: 'block'; rectangle: Rectangle; lines: number[]; column: number }
  | { kind: 'positions'; positions: number[] }
  | { kind: 'column'; lines: number[]; column: number; cursor: number };

export function insertTarget(state: EditorState): Target {
  const recorded = state.field(rectangleField, false);
  if (recorded) {
    const { top, bottom, left } = bounds(recorded.rectangle);
    return { kind: 'block', rectangle: recorded.rectangle, lines: range(top, bottom), column: left };
  }
  if (state.selection.ranges.length > 1)
    return { kind: 'positions', positions: state.selection.ranges.map((r) => r.from) };
  const cursor = state.selection.main.head;
  const line = state.doc.lineAt(cursor);
  return {
    kind: 'column',
    lines: range(line.number, state.doc.lines),
    column: columnAt(line.text, cursor - line.from, state.tabSize),
    cursor,
  };
}

const range = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, i) => from + i);

export function targetCount(target: Target): number {
  return target.kind === 'positions' ? target.positions.length : target.lines.length;
}

/** The transaction of a column insertion, or null when there is nothing to insert. */
export function columnInsertSpec(state: EditorState, spec: InsertSpec): TransactionSpec | null {
  const target = insertTarget(state);
  const values = columnValues(spec, targetCount(target));
  const changes: ChangeSpec[] = [];
  if (target.kind === 'positions') {
    target.positions.forEach((pos, i) => values[i] && changes.push({ from: pos, insert: values[i] }));
  } else {
    target.lines.forEach((number, i) => {
      if (!values[i]) return;
      const { pos, pad } = insertionAt(state.doc.line(number), target.column, state.tabSize);
      changes.push({ from: pos, insert: pad + values[i] });
    });
  }
  if (!changes.length) return null;
  const changeSet = state.changes(changes);
  const base = { changes: changeSet, userEvent: 'input.column', scrollIntoView: true };
  if (target.kind === 'block') {
    const rectangle = { ...target.rectangle, anchorCol: target.column, headCol: target.column };
    const selection = rectangleSelection(changeSet.apply(state.doc), rectangle, state.tabSize);
    return { ...base, selection, effects: setRectangle.of({ rectangle, selection }) };
  }
  if (target.kind === 'column')
    return { ...base, selection: EditorSelection.cursor(changeSet.mapPos(target.cursor, -1)) };
  return base;
}
