// One open document: its editor slots, format, saved state and per-feature data.
import type { EditorState, StateEffect, Text, Transaction, TransactionSpec } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';
import type { FileStat, PagedHandle } from './deps';
import { directoryOf, fileNameOf } from './paths';
import { sameFormat, savedFormatOf, type DocMeta, type SavedFormat } from './format';

export type PaneId = 'main' | 'sub';
export const PANES: readonly PaneId[] = ['main', 'sub'];
export const otherPane = (pane: PaneId): PaneId => (pane === 'main' ? 'sub' : 'main');

export interface EditorSlot {
  state: EditorState;
  role: 'primary' | 'clone';
  view: EditorView | null;
  /** The scroll position saved when the slot left its view. */
  scroll: StateEffect<unknown> | null;
  /** A scroll to apply once the view has a height. */
  pendingScroll: StateEffect<unknown> | null;
}

export type DiskState = null | 'missing' | 'diverged';

/**
 * A file whose text is not read yet: restored without reading it (a remote file, read when it is
 * first shown), or whose read failed. The document holds no text meanwhile, and is neither
 * edited nor saved until `loadPending` has read it.
 */
export interface PendingRead {
  state: 'waiting' | 'reading' | 'failed';
  /** The last read's failure. */
  error: unknown;
  /** The encoding the read is forced to, as the user chose it; null detects it. */
  encoding: string | null;
}
export type LargeFileInfo = { mode: 'restricted' | 'paged'; size: number };

let counter = 0;
export function newDocumentId(): string {
  counter++;
  return `d${Date.now().toString(36)}${counter.toString(36)}`;
}

/** Told when an open document's untitled number changes; installed by the document manager. */
export type UntitledNumberListener = (doc: Document, from: number | null, to: number | null) => void;

/** Dispatches into one slot of a document; installed by the document manager. */
export type SlotDispatcher = (
  doc: Document,
  slot: EditorSlot,
  specs: readonly TransactionSpec[] | readonly [Transaction],
) => void;

/** Lines compared per step when a text is compared with the saved one ahead. */
const COMPARE_STEP_LINES = 16_384;

export class Document {
  readonly id: string;
  path: string | null;
  private untitled: number | null;
  untitledName: string | null;
  meta: DocMeta;
  primary!: EditorSlot;
  clone: EditorSlot | null = null;
  current!: EditorSlot;
  savedDoc!: Text;
  savedFormat: SavedFormat;
  diskStat: FileStat | null;
  restoredDirty = false;
  metaDirty = false;
  diskState: DiskState = null;
  monitoring = false;
  readonly data = new Map<string, unknown>();
  largeFile: LargeFileInfo | null;
  paged: PagedHandle | null;
  /** While the rest of the file's text is still coming: saves wait for it. */
  loading: Promise<void> | null = null;
  /** The file's text is not read yet. */
  pending: PendingRead | null = null;
  private savedComparison: { doc: Text; saved: Text; equal: boolean } | null = null;

  constructor(
    private readonly dispatcher: SlotDispatcher,
    private readonly untitledNumberChanged: UntitledNumberListener,
    init: {
      id?: string;
      path: string | null;
      untitledNumber: number | null;
      untitledName: string | null;
      meta: DocMeta;
      diskStat: FileStat | null;
      largeFile: LargeFileInfo | null;
      paged: PagedHandle | null;
    },
  ) {
    this.id = init.id ?? newDocumentId();
    this.path = init.path;
    this.untitled = init.untitledNumber;
    this.untitledName = init.untitledName;
    this.meta = init.meta;
    this.savedFormat = savedFormatOf(init.meta);
    this.diskStat = init.diskStat;
    this.largeFile = init.largeFile;
    this.paged = init.paged;
  }

  /** Installs the primary editor state; the loaded text becomes the saved text. */
  setInitialState(state: EditorState): void {
    this.primary = { state, role: 'primary', view: null, scroll: null, pendingScroll: null };
    this.current = this.primary;
    this.savedDoc = state.doc;
  }

  get untitledNumber(): number | null {
    return this.untitled;
  }

  set untitledNumber(n: number | null) {
    const from = this.untitled;
    this.untitled = n;
    if (from !== n) this.untitledNumberChanged(this, from, n);
  }

  get state(): EditorState {
    return this.current.state;
  }

  get view(): EditorView | null {
    return this.current.view;
  }

  get text(): string {
    return this.primary.state.doc.toString();
  }

  get fileName(): string | null {
    return this.path === null ? null : fileNameOf(this.path);
  }

  get directory(): string | null {
    return directoryOf(this.path);
  }

  get isUntitled(): boolean {
    return this.path === null;
  }

  /** Dispatches to the current editor; mirroring and the modified state follow. */
  dispatch(...specs: TransactionSpec[]): void {
    this.dispatcher(this, this.current, specs);
  }

  /** Dispatches a transaction made from the current editor's state (work done on it is kept). */
  dispatchTransaction(tr: Transaction): void {
    this.dispatcher(this, this.current, [tr]);
  }

  hasUnsavedEdits(): boolean {
    return this.restoredDirty || this.metaDirty || !this.equalsSaved();
  }

  /**
   * The text compared with the saved text, once per pair of texts: texts are immutable, and a
   * text equal to the saved one (a large edit turned back) is walked to its end to tell so.
   */
  private equalsSaved(): boolean {
    const doc = this.primary.state.doc;
    const last = this.savedComparison;
    if (last && last.doc === doc && last.saved === this.savedDoc) return last.equal;
    const equal = doc.eq(this.savedDoc);
    this.savedComparison = { doc, saved: this.savedDoc, equal };
    return equal;
  }

  /**
   * Compares a text about to become the document's with the saved text in steps of some
   * thousand lines, so that the modified state after a large edit is known without walking
   * both texts in the task that applies it.
   */
  *compareWithSavedSteps(text: Text): Generator<void, void> {
    const saved = this.savedDoc;
    let equal = text.length === saved.length && text.lines === saved.lines;
    if (equal && text !== saved) {
      const ours = text.iterLines();
      const theirs = saved.iterLines();
      for (let n = 1; ; n++) {
        const a = ours.next();
        const b = theirs.next();
        if (a.done || b.done) {
          equal = a.done === b.done;
          break;
        }
        if (a.value !== b.value) {
          equal = false;
          break;
        }
        if (n % COMPARE_STEP_LINES === 0) {
          yield;
          // Saved meanwhile: an answer for the former saved text would never be used.
          if (this.savedDoc !== saved) return;
        }
      }
    }
    this.savedComparison = { doc: text, saved, equal };
  }

  isDirty(): boolean {
    return this.diskState !== null || this.hasUnsavedEdits();
  }

  isReadOnly(): boolean {
    return (
      this.meta.readOnly ||
      this.meta.fileReadOnly ||
      this.monitoring ||
      this.largeFile?.mode === 'paged' ||
      this.pending !== null
    );
  }

  formatDiffersFromSaved(): boolean {
    return !sameFormat(savedFormatOf(this.meta), this.savedFormat);
  }
}
