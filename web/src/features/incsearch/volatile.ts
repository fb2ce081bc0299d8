// Volatile find: Find Next and Previous for the selection or the word at the caret, leaving the
// Find dialog's text, options and history alone.
import { EditorSelection, type Text } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import type { App } from '../../services/app';
import type { Document } from '../../services/documents/document';
import { findFrom } from '../../base/search/matching';
import { compileQuery } from '../../base/search/query';
import { shownText } from '../../services/search/service';

export const VOLATILE_MAX = 10_000;
const NOTICE_MS = 2500;

interface Memory {
  doc: Text;
  from: number;
  to: number;
  search: string;
  matchCase: boolean;
  wholeWord: boolean;
}
const memory = new WeakMap<Document, Memory>();

export function volatileFind(app: App, backward: boolean, args: unknown): boolean {
  if (args !== undefined && (args === null || typeof args !== 'object')) return false;
  const doc = app.docs.active();
  if (!doc || doc.paged) return false;
  const a = (args ?? {}) as { search?: unknown; matchCase?: unknown; wholeWord?: unknown; wrapAround?: unknown };
  const state = doc.state;
  const sel = state.selection.main;
  const notify = (kind: 'warning' | 'info', key: string, vars?: Record<string, unknown>) =>
    app.notifications.show({ kind, message: app.t(`incsearch:${key}`, vars), timeout: NOTICE_MS });

  let search: string;
  let matchCase = false;
  let wholeWord = false;
  const last = memory.get(doc);
  if (typeof a.search === 'string' && a.search !== '') search = a.search;
  else if (last && last.doc === state.doc && !sel.empty && sel.from === last.from && sel.to === last.to) {
    ({ search, matchCase, wholeWord } = last);
  } else if (!sel.empty) {
    if (sel.to - sel.from > VOLATILE_MAX) {
      notify('warning', 'volatile.tooLong');
      return false;
    }
    search = state.sliceDoc(sel.from, sel.to);
  } else {
    const word = state.wordAt(sel.head);
    if (!word) return false;
    doc.dispatch({ selection: EditorSelection.single(word.from, word.to) });
    search = state.sliceDoc(word.from, word.to);
    wholeWord = true;
  }
  if (search.length > VOLATILE_MAX) {
    notify('warning', 'volatile.tooLong');
    return false;
  }
  if (typeof a.matchCase === 'boolean') matchCase = a.matchCase;
  if (typeof a.wholeWord === 'boolean') wholeWord = a.wholeWord;
  const wrap = typeof a.wrapAround === 'boolean' ? a.wrapAround : true;
  const compiled = compileQuery({ search, mode: 'normal', matchCase, wholeWord, dotAll: false });
  if (!compiled.ok) return false;
  const now = doc.state.selection.main;
  const r = findFrom(doc.state.doc, compiled.query, { from: now.from, to: now.to }, { backward, wrap });
  const found = r.match ?? { from: now.from, to: now.to };
  if (r.match)
    doc.dispatch({
      selection: EditorSelection.single(found.from, found.to),
      effects: EditorView.scrollIntoView(found.from, { y: 'center' }),
    });
  memory.set(doc, { doc: doc.state.doc, from: found.from, to: found.to, search, matchCase, wholeWord });
  if (!r.match) {
    notify('warning', 'volatile.notFound', { text: shownText(search) });
    return false;
  }
  if (r.wrapped) notify('info', backward ? 'volatile.wrappedBottom' : 'volatile.wrappedTop');
  return true;
}
