// The timeline of the active document's snapshots.
import { useEffect, useState } from 'react';
import { Trash2 } from 'lucide-react';
import type { App } from '../../services/app';
import type { Document } from '../../services/documents/document';
import { formatSize } from './format';
import { isPaged, timelineTime, type LocalHistory } from './local-history';
import type { SnapshotEntry } from './store';
import { featureEvents } from '../../services/contributions/registry';

type Timeline = { doc: Document | null; key: string | null; entries: SnapshotEntry[] | null };

function useTimeline(app: App, history: LocalHistory): Timeline {
  const [state, setState] = useState<Timeline>({ doc: app.docs.active(), key: null, entries: null });
  useEffect(() => {
    let generation = 0;
    let shownKey: string | null = null;
    const reload = () => {
      const mine = ++generation;
      const doc = app.docs.active();
      if (!doc) {
        shownKey = null;
        setState({ doc: null, key: null, entries: null });
        return;
      }
      void history.keyOf(doc).then(async (key) => {
        // A new document shows "Loading" until its first list arrives; the same one keeps its list.
        if (key !== shownKey) setState({ doc, key, entries: null });
        const entries = await history.store.list(key);
        if (mine !== generation) return;
        shownKey = key;
        setState({ doc, key, entries });
      });
    };
    reload();
    const subscriptions = [
      featureEvents(app, 'localhistory').on('activeEditorChanged', reload),
      featureEvents(app, 'localhistory').on('documentSaved', reload),
      featureEvents(app, 'localhistory').on('documentRenamed', reload),
      history.store.onDidChange(reload),
    ];
    return () => {
      generation++;
      for (const s of subscriptions) s.dispose();
    };
  }, [app, history]);
  return state;
}

export function LocalHistoryPanel({ app, history }: { app: App; history: LocalHistory }) {
  const t = (key: string, values?: Record<string, unknown>) => app.t(`localhistory:panel.${key}`, values);
  const { doc, entries } = useTimeline(app, history);
  const canCompare = history.compareView.available();

  if (!doc) return <div className="vl-lh vl-lh-note">{t('noDocument')}</div>;
  return (
    <div className="vl-lh">
      <div className="vl-lh-toolbar">
        <button
          type="button"
          className="vl-btn"
          disabled={isPaged(doc)}
          onClick={() => void app.commands.execute('tools.takeSnapshot', undefined, 'toolbar')}
        >
          {t('snapshot')}
        </button>
        {entries !== null ? <span className="vl-lh-count">{t('count', { count: entries.length })}</span> : null}
        {entries !== null && entries.length > 0 ? (
          <button type="button" className="vl-btn vl-lh-clear" onClick={() => void history.clear(doc)}>
            {t('clear')}
          </button>
        ) : null}
      </div>
      {entries === null ? (
        <div className="vl-lh-note">{t('loading')}</div>
      ) : entries.length === 0 ? (
        <div className="vl-lh-note">
          <p>{t('empty')}</p>
          <p className="vl-lh-hint">{t('emptyHint')}</p>
        </div>
      ) : (
        <ul className="vl-lh-list">
          {entries.map((entry) => (
            <li key={entry.id} className="vl-lh-entry" data-id={entry.id}>
              <div className="vl-lh-head">
                <span className="vl-lh-time">{timelineTime(app, entry.timestamp)}</span>
                <span className={`vl-lh-badge is-${entry.reason}`}>
                  {t(entry.reason === 'save' ? 'saved' : 'manual')}
                </span>
              </div>
              <div className="vl-lh-meta">
                {t('lines', { count: entry.lines })} · {formatSize(entry.bytes)}
              </div>
              <div className="vl-lh-actions">
                <button
                  type="button"
                  className="vl-btn vl-lh-compare"
                  disabled={!canCompare}
                  onClick={() => void history.compare(doc, entry)}
                >
                  {t('compare')}
                </button>
                <button type="button" className="vl-btn vl-lh-restore" onClick={() => void history.restore(doc, entry)}>
                  {t('restore')}
                </button>
                <button
                  type="button"
                  className="vl-btn vl-lh-delete"
                  title={t('delete')}
                  aria-label={t('delete')}
                  onClick={() => void history.remove(doc, entry)}
                >
                  <Trash2 size={14} aria-hidden="true" />
                </button>
              </div>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
