// The status-bar chip of the active document: its branch and the changed-line counts.
import { GitBranch } from 'lucide-react';
import { useEffect, useReducer, useSyncExternalStore } from 'react';
import type { App } from '../../services/app';
import type { GitGutterState } from './gutter-state';
import type { GitTracker } from './tracker';
import { featureEvents } from '../../services/contributions/registry';

/** "+a ~m -d" with only the non-zero parts; empty when nothing changed. */
export function deltaText(state: Pick<GitGutterState, 'added' | 'modified' | 'deleted'>): string {
  const parts: string[] = [];
  if (state.added > 0) parts.push(`+${state.added}`);
  if (state.modified > 0) parts.push(`~${state.modified}`);
  if (state.deleted > 0) parts.push(`-${state.deleted}`);
  return parts.join(' ');
}

export function BranchChip({ app, tracker }: { app: App; tracker: GitTracker }) {
  const docsState = useSyncExternalStore(app.docs.state.subscribe, app.docs.state.get);
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  useEffect(() => {
    const subscriptions = [
      tracker.onDidChange(redraw),
      featureEvents(app, 'git').on('documentRenamed', redraw),
      featureEvents(app, 'git').on('activeEditorChanged', redraw),
    ];
    return () => subscriptions.forEach((s) => s.dispose());
  }, [app, tracker]);

  const activeId = docsState.panes[docsState.activePane].active;
  const doc = activeId === null ? null : (app.docs.get(activeId) ?? null);
  const record = doc && !doc.paged ? tracker.record(doc) : null;
  const info = record?.info;
  if (!record || !info) return null;
  const delta = deltaText(record.gutter);
  const changed = delta !== '';
  const title = changed
    ? app.t('git:chip.changed', { branch: info.branch, delta })
    : app.t('git:chip.clean', { branch: info.branch });
  const onClick = () =>
    void app.commands.execute(
      changed && info.headText !== null ? 'tools.gitCompareHead' : 'tools.gitRefresh',
      undefined,
      'api',
    );
  return (
    <button
      type="button"
      className="vl-status-btn vl-git-branch-chip"
      data-git-branch={info.branch}
      title={title}
      onClick={onClick}
    >
      <GitBranch size={13} aria-hidden="true" />
      {info.branch}
      {changed ? <span className="vl-git-delta">{delta}</span> : null}
    </button>
  );
}
