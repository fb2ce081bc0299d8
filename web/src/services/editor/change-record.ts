// The edits and saves of each editor from its opening until the change history's code arrives:
// that code builds its history from them, so an edit made in the first moment after start is
// marked as if the code had been there. Once the code has taken them the record stops.
import { Compartment, StateEffect, StateField, type EditorState, type Transaction } from '@codemirror/state';
import type { EditorDocument } from './editor-service';

/** An edit, or a save of the document at that point. */
export type RecordedStep = Transaction | 'saved';

export const recordedSaveEffect = StateEffect.define<null>();

/** The most steps kept for one editor; past it the record says it is incomplete. */
export const CHANGE_RECORD_LIMIT = 5000;

interface Node {
  step: RecordedStep;
  previous: Node | null;
}

/** The steps newest first, shared with the states before (each edit adds one link). */
interface ChangeRecord {
  last: Node | null;
  size: number;
  complete: boolean;
}

const EMPTY: ChangeRecord = { last: null, size: 0, complete: true };

const push = (record: ChangeRecord, step: RecordedStep): ChangeRecord =>
  record.size >= CHANGE_RECORD_LIMIT
    ? { last: null, size: 0, complete: false }
    : { last: { step, previous: record.last }, size: record.size + 1, complete: true };

const changeRecordField = StateField.define<ChangeRecord>({
  create: () => EMPTY,
  update(record, tr) {
    if (!record.complete) return record;
    if (tr.docChanged) record = push(record, tr);
    if (record.complete && tr.effects.some((effect) => effect.is(recordedSaveEffect))) record = push(record, 'saved');
    return record;
  },
});

/**
 * The steps recorded in `state`, oldest first; null when it has no record (the record had
 * stopped as it was built) or kept too many to hold them all.
 */
export function recordedSteps(state: EditorState): RecordedStep[] | null {
  const record = state.field(changeRecordField, false);
  if (!record || !record.complete) return null;
  const steps: RecordedStep[] = [];
  for (let node = record.last; node; node = node.previous) steps.push(node.step);
  return steps.reverse();
}

export class ChangeRecorder {
  private recording = true;
  private readonly compartment = new Compartment();

  /** The editors' extension: the record while it runs, nothing after; a large file has no change history. */
  readonly extension = (doc: EditorDocument) =>
    this.compartment.of(this.recording && !doc.largeFile ? changeRecordField : []);

  constructor(private readonly editors: () => readonly EditorDocument[]) {}

  get active(): boolean {
    return this.recording;
  }

  /** The code that reads the record has taken it: editors keep no more. */
  stop(): void {
    if (!this.recording) return;
    this.recording = false;
    for (const doc of this.editors()) doc.dispatch({ effects: this.compartment.reconfigure([]) });
  }
}
