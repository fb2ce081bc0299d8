// The status-bar summary of the active document's compare; a click goes to the next difference.
import { useEffect, useReducer } from 'react';
import type { App } from '../../services/app';
import type { CompareSessions } from './view/sessions';

export function CompareStatus({ app, sessions }: { app: App; sessions: CompareSessions }) {
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  useEffect(() => {
    const subscription = sessions.onDidChange(redraw);
    return () => subscription.dispose();
  }, [sessions]);
  const stats = sessions.activeStats();
  if (!stats) return null;
  const t = (key: string, options?: Record<string, unknown>) => app.t(`compare:${key}`, options);
  const title = stats.identical ? t('identical') : t('summary', { ...stats });
  return (
    <button
      type="button"
      className="vl-compare-status"
      title={title}
      onClick={() => {
        if (app.commands.has('compare.next')) void app.commands.execute('compare.next');
      }}
    >
      {stats.identical ? (
        t('status.identical')
      ) : (
        <>
          {t('status.label')} <span className="vl-compare-status-added">+{stats.added}</span>{' '}
          <span className="vl-compare-status-removed">−{stats.removed}</span>{' '}
          <span className="vl-compare-status-changed">~{stats.changed}</span>
          {stats.moved > 0 ? (
            <>
              {' '}
              <span className="vl-compare-status-moved">↕{stats.moved}</span>
            </>
          ) : null}
        </>
      )}
    </button>
  );
}
