// The status-bar items of large documents: the mode badge, the paged line count and the
// caret position of the paged viewer.
import { useEffect, useReducer, useSyncExternalStore } from 'react';
import type { App } from '../../services/app';
import type { Document } from '../../services/documents/document';
import { Observable } from '../../base/events';
import { formatCount } from './format';
import type { PagedViewerModel } from './model';

const idle = new Observable(0);

/** The active document, re-rendered on metadata changes and on its viewer's changes. */
function useActive(
  app: App,
  modelOf: (doc: Document) => PagedViewerModel | null,
): { doc: Document | null; model: PagedViewerModel | null } {
  useSyncExternalStore(app.docs.state.subscribe, app.docs.state.get);
  const [, bump] = useReducer((n: number) => n + 1, 0);
  useEffect(() => {
    const d = app.docs.onDidChangeMeta(() => bump());
    return () => d.dispose();
  }, [app]);
  const doc = app.docs.active();
  const model = doc?.paged ? modelOf(doc) : null;
  useSyncExternalStore((model ?? { version: idle }).version.subscribe, (model ?? { version: idle }).version.get);
  return { doc, model };
}

type ModelOf = (doc: Document) => PagedViewerModel | null;

export function LargeFileBadge({ app, modelOf }: { app: App; modelOf: ModelOf }) {
  const { doc } = useActive(app, modelOf);
  const mode = doc?.largeFile?.mode;
  if (mode === 'paged' && doc?.paged) {
    return (
      <span className="vl-largefile-badge" data-mode="paged" title={app.t('largefile:status.pagedTitle')}>
        {app.t('largefile:status.paged')}
      </span>
    );
  }
  if (mode !== 'restricted') return null;
  return (
    <button
      type="button"
      className="vl-status-btn vl-largefile-badge"
      data-mode="restricted"
      title={app.t('largefile:status.restrictedTitle')}
      onClick={() => void app.commands.execute('largeFile.showInfoBar', undefined, 'api')}
    >
      {app.t('largefile:status.restricted')}
    </button>
  );
}

export function PagedLines({ app, modelOf }: { app: App; modelOf: ModelOf }) {
  const { model } = useActive(app, modelOf);
  if (!model) return null;
  const { lines, done } = model.progress();
  return (
    <span className="vl-paged-status-lines">
      {app.t(done ? 'largefile:status.lines' : 'largefile:status.linesApprox', {
        count: lines,
        value: formatCount(lines, app.i18n.locale),
      })}
    </span>
  );
}

export function PagedPosition({ app, modelOf }: { app: App; modelOf: ModelOf }) {
  const { model } = useActive(app, modelOf);
  if (!model) return null;
  const selected = Math.abs(model.sel.head - model.sel.anchor) + 1;
  const locale = app.i18n.locale;
  return (
    <button
      type="button"
      className="vl-status-btn vl-paged-status-position"
      onClick={() => void app.commands.execute('search.goToLine', undefined, 'api')}
    >
      {app.t('largefile:status.position', { line: model.tailRows() ? '?' : formatCount(model.sel.head + 1, locale) })}{' '}
      {app.t('largefile:status.selection', { count: selected, value: formatCount(selected, locale) })}
    </button>
  );
}
