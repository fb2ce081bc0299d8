// The git commands at work, loaded when one first runs: compare with HEAD, blame, moving between
// changes, reverting one change, patch export and refresh.
import { isolateHistory } from '@codemirror/commands';
import { EditorSelection } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import type { App } from '../../services/app';
import type { Document } from '../../services/documents/document';
import type { GitBlameInfo, GitFileInfo } from '../../backend/types';
import { unifiedDiff } from '../../base/line-diff';
import { hunkAt, nextAnchor, revertedText } from './gutter-state';
import type { GitTracker } from './tracker';
import type { CompareToText, GitCommandName } from './names';
import { GIT } from '../../services/backend-domains';

export interface GitCommandDeps {
  tracker: GitTracker;
  compareToText: () => CompareToText;
}

function asBlame(value: unknown): GitBlameInfo | null {
  if (typeof value !== 'object' || value === null) return null;
  const v = value as Record<string, unknown>;
  if (typeof v.commit !== 'string') return null;
  return {
    commit: v.commit,
    shortCommit: typeof v.shortCommit === 'string' ? v.shortCommit : v.commit.slice(0, 8),
    author: typeof v.author === 'string' ? v.author : '',
    authorTime: typeof v.authorTime === 'number' ? v.authorTime : 0,
    summary: typeof v.summary === 'string' ? v.summary : '',
    uncommitted: v.uncommitted === true,
  };
}

/** The smallest replacement that turns `before` into `after`, so cursors elsewhere stay put. */
function minimalChange(before: string, after: string): { from: number; to: number; insert: string } {
  let start = 0;
  const max = Math.min(before.length, after.length);
  while (start < max && before.charCodeAt(start) === after.charCodeAt(start)) start++;
  let endBefore = before.length;
  let endAfter = after.length;
  while (endBefore > start && endAfter > start && before.charCodeAt(endBefore - 1) === after.charCodeAt(endAfter - 1)) {
    endBefore--;
    endAfter--;
  }
  return { from: start, to: endBefore, insert: after.slice(start, endAfter) };
}

/** The work of each git command, bound to the App. */
export function gitCommandRuns(app: App, deps: GitCommandDeps): Record<GitCommandName, () => unknown> {
  const { docs, notifications } = app;
  const { tracker } = deps;
  const t = (key: string, values?: Record<string, unknown>) => app.t(`git:${key}`, values);
  const target = (): Document | null => {
    const doc = docs.active();
    return doc && !doc.paged ? doc : null;
  };
  const caretLine = (doc: Document) => doc.state.doc.lineAt(doc.state.selection.main.head).number;

  /** Fresh information for compare and export, with the stored one when the fetch gives none. */
  async function infoWithHead(doc: Document): Promise<GitFileInfo | null> {
    if (doc.path === null) {
      notifications.info(t('notice.saveFirst'));
      return null;
    }
    const stored = tracker.record(doc)?.info ?? null;
    const info = (await tracker.refresh(doc)) ?? stored;
    if (!info) {
      notifications.info(t('notice.notInRepo'));
      return null;
    }
    if (info.headText === null) {
      notifications.info(t('notice.notCommitted'));
      return null;
    }
    return info;
  }

  function goToChange(forward: boolean): boolean {
    const doc = target();
    if (!doc) return false;
    const hunks = tracker.record(doc)?.gutter.hunks ?? [];
    const anchor = nextAnchor(hunks, caretLine(doc), forward);
    if (anchor === null) {
      notifications.info(t('notice.noChanges'));
      return false;
    }
    const line = doc.state.doc.line(Math.min(anchor, doc.state.doc.lines));
    doc.dispatch({
      selection: EditorSelection.cursor(line.from),
      effects: EditorView.scrollIntoView(line.from, { y: 'center' }),
    });
    doc.view?.focus();
    return true;
  }

  async function revertHunk(): Promise<boolean> {
    const doc = target();
    if (!doc || doc.isReadOnly()) return false;
    if (!tracker.record(doc)) await tracker.refresh(doc);
    if (docs.get(doc.id) !== doc || doc.isReadOnly()) return false;
    const head = tracker.record(doc)?.info?.headText;
    const state = tracker.recompute(doc);
    const range = state === null ? null : hunkAt(state, caretLine(doc));
    if (head == null || range === null) {
      notifications.info(t('notice.placeCursor'));
      return false;
    }
    const text = doc.text;
    doc.dispatch({
      changes: minimalChange(text, revertedText(head, text, range)),
      userEvent: 'input.gitRevertHunk',
      annotations: isolateHistory.of('full'),
    });
    tracker.schedule(doc);
    notifications.success(t('notice.reverted'));
    return true;
  }

  async function blameLine(): Promise<boolean> {
    const doc = target();
    if (!doc) return false;
    if (doc.path === null) {
      notifications.info(t('notice.saveFirst'));
      return false;
    }
    const line = caretLine(doc);
    let blame: GitBlameInfo | null;
    try {
      blame = asBlame(await app.service(GIT).gitBlameLine(doc.path, line));
    } catch {
      blame = null;
    }
    if (!blame) notifications.info(t('notice.noBlame'));
    else if (blame.uncommitted) notifications.info(t('notice.uncommitted', { line }));
    else {
      const date = blame.authorTime > 0 ? new Date(blame.authorTime * 1000).toLocaleDateString(app.i18n.locale) : '';
      notifications.info(
        t('notice.blame', { sha: blame.shortCommit, author: blame.author, date, message: blame.summary }),
      );
    }
    return blame !== null;
  }

  async function compareHead(): Promise<boolean> {
    const doc = target();
    if (!doc) return false;
    const info = await infoWithHead(doc);
    if (!info || docs.get(doc.id) !== doc) return false;
    await deps.compareToText()(t('compare.title', { name: docs.title(doc), branch: info.branch }), info.headText!);
    return true;
  }

  async function exportPatch(): Promise<boolean> {
    const doc = target();
    if (!doc) return false;
    const info = await infoWithHead(doc);
    if (!info || docs.get(doc.id) !== doc) return false;
    const name = info.relativePath !== '' ? info.relativePath : docs.title(doc);
    const patch = unifiedDiff(info.headText!, doc.text, `a/${name}`, `b/${name}`, 3);
    if (patch === undefined) {
      notifications.info(t('notice.noChanges'));
      return false;
    }
    const pane = docs.state.get().panes[docs.activePane()].active !== null ? docs.activePane() : 'main';
    const created = docs.newDocument(pane, patch);
    docs.setLanguage(created, 'diff');
    return true;
  }

  async function refresh(): Promise<boolean> {
    const doc = target();
    const info = doc ? await tracker.refresh(doc) : null;
    if (info) notifications.success(t('notice.refreshed', { branch: info.branch }));
    else notifications.info(t('notice.notInRepo'));
    return info !== null;
  }

  return {
    compareHead,
    blameLine,
    nextChange: () => goToChange(true),
    prevChange: () => goToChange(false),
    revertHunk,
    exportPatch,
    refresh,
  };
}
