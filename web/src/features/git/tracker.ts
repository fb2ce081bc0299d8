// Git information per open document: fetched from the back end on the document events only,
// compared with the editor text on every edit (debounced), and pushed to the document's gutter.
import { Emitter } from '../../base/events';
import type { Document } from '../../services/documents/document';
import type { DocumentManager } from '../../services/documents/manager';
import type { GitBackend, GitFileInfo } from '../../backend/types';
import { gitGutterField, setGitGutter } from './gutter';
import {
  compareLines,
  EMPTY_GUTTER,
  prepareHead,
  textLines,
  type GitGutterState,
  type PreparedHead,
} from './gutter-state';

export const RECOMPUTE_DELAY_MS = 150;

export interface GitRecord {
  /** The path the information was fetched for. */
  path: string;
  info: GitFileInfo | null;
  gutter: GitGutterState;
  /** The HEAD text ready for comparing, when there is one. */
  head: PreparedHead | null;
}

/** The document's text against a prepared HEAD. */
function compareDocument(head: PreparedHead, doc: Document): GitGutterState {
  const text = doc.primary.state.doc;
  return compareLines(head, textLines(text), text.length);
}

/** An answer of the back end as git information, or null when it is none. */
export function asFileInfo(value: unknown): GitFileInfo | null {
  if (typeof value !== 'object' || value === null) return null;
  const v = value as Record<string, unknown>;
  if (typeof v.repoRoot !== 'string' || typeof v.branch !== 'string' || typeof v.relativePath !== 'string') return null;
  return {
    repoRoot: v.repoRoot,
    branch: v.branch,
    relativePath: v.relativePath,
    tracked: v.tracked === true,
    headText: typeof v.headText === 'string' ? v.headText : null,
  };
}

/** Whether every editor of the document holds an empty gutter already. */
function showsNothing(doc: Document): boolean {
  return [doc.primary, doc.clone].every(
    (slot) => !slot || (slot.view?.state ?? slot.state).field(gitGutterField, false) === null,
  );
}

export class GitTracker {
  private readonly records = new Map<string, GitRecord>();
  private readonly requests = new Map<string, number>();
  /** The path of the request in flight, so that activation does not ask a second time. */
  private readonly pending = new Map<string, string>();
  private readonly timers = new Map<string, ReturnType<typeof setTimeout>>();
  private readonly changed = new Emitter<void>();
  readonly onDidChange = this.changed.event;

  constructor(
    private readonly docs: DocumentManager,
    private readonly git: Pick<GitBackend, 'gitFileInfo'>,
  ) {}

  record(doc: Document): GitRecord | null {
    return this.records.get(doc.id) ?? null;
  }

  /** Whether a fetch for the document's current path is stored or on its way. */
  knows(doc: Document): boolean {
    if (doc.path === null) return false;
    return this.records.get(doc.id)?.path === doc.path || this.pending.get(doc.id) === doc.path;
  }

  private bump(doc: Document): number {
    const n = (this.requests.get(doc.id) ?? 0) + 1;
    this.requests.set(doc.id, n);
    return n;
  }

  /** Asks git afresh; null when there is no information or the answer came too late. */
  async refresh(doc: Document): Promise<GitFileInfo | null> {
    const request = this.bump(doc);
    const path = doc.path;
    if (path === null || doc.paged !== null || doc.largeFile !== null) {
      this.pending.delete(doc.id);
      this.drop(doc);
      return null;
    }
    this.pending.set(doc.id, path);
    let info: GitFileInfo | null;
    try {
      info = asFileInfo(await this.git.gitFileInfo(path));
    } catch {
      info = null;
    }
    if (this.requests.get(doc.id) !== request) return null;
    this.pending.delete(doc.id);
    if (this.docs.get(doc.id) !== doc || doc.path !== path) return null;
    const head = info?.headText != null ? prepareHead(info.headText) : null;
    const gutter = head ? compareDocument(head, doc) : EMPTY_GUTTER;
    this.records.set(doc.id, { path, info, gutter, head });
    this.push(doc, info === null ? null : gutter);
    this.changed.fire();
    return info;
  }

  /** Compares the stored HEAD text with the current text again, without asking git. */
  recompute(doc: Document): GitGutterState | null {
    const record = this.records.get(doc.id);
    if (!record?.head) return null;
    record.gutter = compareDocument(record.head, doc);
    this.push(doc, record.gutter);
    this.changed.fire();
    return record.gutter;
  }

  /** After an edit: one comparison once the edits pause. */
  schedule(doc: Document): void {
    if (!this.records.get(doc.id)?.head) return;
    const old = this.timers.get(doc.id);
    if (old !== undefined) clearTimeout(old);
    this.timers.set(
      doc.id,
      setTimeout(() => {
        this.timers.delete(doc.id);
        if (this.docs.get(doc.id) === doc) this.recompute(doc);
      }, RECOMPUTE_DELAY_MS),
    );
  }

  /** Removes what is known of a document that lost its path or cannot be compared. */
  drop(doc: Document): void {
    this.clearTimer(doc);
    this.records.delete(doc.id);
    if (this.docs.get(doc.id) === doc) this.push(doc, null);
    this.changed.fire();
  }

  /** A closed document: its timer, record and request number go. */
  forget(doc: Document): void {
    this.clearTimer(doc);
    this.records.delete(doc.id);
    this.requests.delete(doc.id);
    this.pending.delete(doc.id);
    this.changed.fire();
  }

  /** Sends the stored state (or nothing) to the document's editors again. */
  repush(doc: Document): void {
    const record = this.records.get(doc.id);
    this.push(doc, record?.info ? record.gutter : null);
  }

  private push(doc: Document, state: GitGutterState | null): void {
    if (doc.paged !== null) return;
    // Most files are outside any repository: no transaction per opened document to clear an empty gutter.
    if (state === null && showsNothing(doc)) return;
    doc.dispatch({ effects: setGitGutter.of(state) });
  }

  private clearTimer(doc: Document): void {
    const timer = this.timers.get(doc.id);
    if (timer !== undefined) clearTimeout(timer);
    this.timers.delete(doc.id);
  }

  dispose(): void {
    for (const timer of this.timers.values()) clearTimeout(timer);
    this.timers.clear();
  }
}
