// Turns the open documents and panes into session data: what "session.json" and session files
// hold, and the top line of an editor view.
import type { EditorState } from '@codemirror/state';
import { EditorSelection } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import type { Document, EditorSlot, PaneId } from '../../services/documents/document';
import { bookmarkedLines, setBookmarkedLines } from '../../services/editor/bookmark-state';
import type { DocsState } from '../../services/documents/model';
import {
  DETECTED_BY,
  MAX_RANGES,
  normaliseSession,
  type DetectedBy,
  type SelectionJson,
  type SessionData,
  type SessionDoc,
  type SplitOrientation,
} from './format';

const PANE_IDS: readonly PaneId[] = ['main', 'sub'];

export function slotState(slot: EditorSlot): EditorState {
  return slot.view ? slot.view.state : slot.state;
}

export function selectionOf(slot: EditorSlot): SelectionJson {
  const { ranges, mainIndex } = slotState(slot).selection;
  const kept = ranges.slice(0, MAX_RANGES).map((r) => ({ anchor: r.anchor, head: r.head }));
  return { ranges: kept, main: mainIndex < kept.length ? mainIndex : 0 };
}

/** The line 2 px below the visible top; else the line of the scroll snapshot; else 1. */
export function topLineOf(slot: EditorSlot): number {
  const state = slotState(slot);
  const view = slot.view;
  if (view && view.scrollDOM.clientHeight > 0) {
    const top = view.scrollDOM.getBoundingClientRect().top + 2 - view.documentTop;
    const block = view.lineBlockAtHeight(Math.max(0, top));
    return state.doc.lineAt(Math.min(block.from, state.doc.length)).number;
  }
  const target = (slot.scroll?.value as { range?: { head?: unknown } } | undefined)?.range?.head;
  if (typeof target === 'number') return state.doc.lineAt(Math.min(Math.max(0, target), state.doc.length)).number;
  return 1;
}

/** A selection clamped to the text, the bookmarks, and the top line as a scroll snapshot for the view. */
export function applyViewState(
  slot: EditorSlot,
  selection: SelectionJson,
  scrollLine: number,
  bookmarks?: readonly number[],
): void {
  const state = slotState(slot);
  const length = state.doc.length;
  const ranges = selection.ranges.map((r) =>
    EditorSelection.range(Math.min(r.anchor, length), Math.min(r.head, length)),
  );
  const next = EditorSelection.create(ranges, Math.min(selection.main, ranges.length - 1));
  const line = state.doc.line(Math.min(Math.max(1, scrollLine), state.doc.lines));
  const scroll = EditorView.scrollIntoView(line.from, { y: 'start' });
  const marks = bookmarks ? [setBookmarkedLines(state, bookmarks)] : [];
  if (slot.view) {
    slot.view.dispatch({ selection: next, effects: [scroll, ...marks] });
    return;
  }
  slot.state = state.update({ selection: next, effects: marks }).state;
  slot.scroll = scroll;
}

export interface CaptureOptions {
  panes: DocsState;
  /** The document behind an id: open, or closed by the quit flow. */
  lookup(id: string): Document | undefined;
  isOpen(doc: Document): boolean;
  backupsActive: boolean;
  hasBackup(id: string): boolean;
  wantsBackup(doc: Document): boolean;
  splitOrientation: unknown;
  /** Session files: only documents with a path, no backup, no disk status, no metadata flag. */
  forFile?: boolean;
  /** The restored entry of a document whose text is not read yet. */
  pendingEntry?(doc: Document): SessionDoc | undefined;
}

export function entryOf(doc: Document, backup: boolean): SessionDoc {
  const { meta } = doc;
  const untitled = doc.path === null;
  const entry: SessionDoc = {
    id: doc.id,
    path: doc.path,
    untitledNumber: untitled ? doc.untitledNumber : null,
    untitledName: untitled ? doc.untitledName : null,
    encoding: meta.encoding,
    bom: meta.bom,
    eol: meta.eol,
    languageId: meta.languageId,
    languageOverride: meta.languageOverride,
    readOnly: meta.readOnly,
    selection: selectionOf(doc.primary),
    scrollLine: topLineOf(doc.primary),
    diskStat:
      doc.diskStat && !untitled
        ? { size: doc.diskStat.size, mtimeMs: doc.diskStat.mtimeMs, readonly: doc.diskStat.readonly === true }
        : null,
    backup,
    eolPreserved: meta.eolPreserved === true,
    mixedEol: meta.mixedEol === true,
  };
  if ((DETECTED_BY as readonly string[]).includes(meta.detectedBy)) entry.detectedBy = meta.detectedBy as DetectedBy;
  if (doc.metaDirty) entry.metaDirty = true;
  const bookmarks = bookmarkedLines(slotState(doc.primary));
  if (bookmarks.length > 0) entry.bookmarks = bookmarks;
  return entry;
}

export function captureSession(options: CaptureOptions): SessionData {
  const { panes: state } = options;
  const docs: SessionDoc[] = [];
  const included = new Set<string>();
  const clones: NonNullable<SessionData['clones']> = {};
  const tabs: Record<PaneId, string[]> = { main: [], sub: [] };

  for (const pane of PANE_IDS) {
    for (const id of state.panes[pane].tabs) {
      const doc = options.lookup(id);
      if (!doc) continue;
      if (state.clones[id] === pane) {
        if (doc.clone) clones[id] = { pane, selection: selectionOf(doc.clone), scrollLine: topLineOf(doc.clone) };
        tabs[pane].push(id);
        continue;
      }
      if (included.has(id)) continue;
      let keep: boolean;
      let backup = false;
      if (options.forFile) keep = doc.path !== null;
      else if (doc.path !== null) {
        keep = true;
        backup = options.backupsActive && options.hasBackup(id);
      } else {
        keep = options.backupsActive && options.isOpen(doc) && (options.hasBackup(id) || options.wantsBackup(doc));
        backup = keep && options.hasBackup(id);
      }
      if (!keep) continue;
      const entry = entryOf(doc, backup);
      // Not read yet: the view it had waits for its text, and is kept as it was meanwhile.
      const waiting = doc.pending ? options.pendingEntry?.(doc) : undefined;
      if (waiting) {
        entry.selection = waiting.selection;
        entry.scrollLine = waiting.scrollLine;
        if (waiting.bookmarks) entry.bookmarks = waiting.bookmarks;
      }
      if (options.forFile) {
        entry.diskStat = null;
        delete entry.metaDirty;
      }
      docs.push(entry);
      included.add(id);
      tabs[pane].push(id);
    }
  }
  const paneOf = (pane: PaneId) => ({
    tabs: tabs[pane],
    active:
      state.panes[pane].active !== null && tabs[pane].includes(state.panes[pane].active!)
        ? state.panes[pane].active
        : null,
  });
  const orientation: SplitOrientation = options.splitOrientation === 'horizontal' ? 'horizontal' : 'vertical';
  const raw = {
    version: 1,
    activePane: state.activePane,
    panes: { main: paneOf('main'), sub: paneOf('sub') },
    docs,
    clones,
    splitOrientation: orientation,
  };
  const result = normaliseSession(raw);
  if (!result.ok) throw new Error(result.error);
  return result.session;
}
