// The status-bar item shown while the active document is monitored.
import { Eye } from 'lucide-react';
import { useSyncExternalStore } from 'react';
import type { App } from '../../services/app';

export function MonitorStatus({ app }: { app: App }) {
  const state = useSyncExternalStore(app.docs.state.subscribe, app.docs.state.get);
  const activeId = state.panes[state.activePane].active;
  if (activeId === null || state.docs[activeId]?.monitoring !== true) return null;
  return (
    <button
      type="button"
      className="vl-status-btn vl-monitor-status"
      data-monitoring="true"
      title={app.t('monitor:status.title')}
      onClick={() => void app.commands.execute('view.toggleMonitoring', { docId: activeId, on: false }, 'api')}
    >
      <Eye size={13} aria-hidden="true" />
      {app.t('monitor:status.label')}
    </button>
  );
}
