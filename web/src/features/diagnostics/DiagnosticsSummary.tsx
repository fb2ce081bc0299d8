// The status-bar summary of the active document's findings; a click opens the Problems panel.
import { useSyncExternalStore } from 'react';
import type { App } from '../../services/app';
import type { DiagnosticsService } from './service';
import { SeverityIcon } from './SeverityIcon';

export function DiagnosticsSummary({
  app,
  service,
  open,
}: {
  app: App;
  service: DiagnosticsService;
  open: () => void;
}) {
  const counts = useSyncExternalStore(service.version.subscribe, () => {
    const doc = app.docs.active();
    let errors = 0;
    let warnings = 0;
    for (const item of doc ? service.get(doc) : []) {
      if (item.severity === 'error') errors++;
      else warnings++;
    }
    return `${errors}:${warnings}`;
  });
  const [errors, warnings] = counts.split(':').map(Number);
  if (errors === 0 && warnings === 0) return null;
  return (
    <button
      type="button"
      className="vl-diag-status"
      title={app.t('diagnostics:summary', { errors, warnings })}
      onClick={open}
    >
      {errors > 0 && (
        <span className="vl-diag-status-count">
          <SeverityIcon severity="error" />
          {errors}
        </span>
      )}
      {warnings > 0 && (
        <span className="vl-diag-status-count">
          <SeverityIcon severity="warning" />
          {warnings}
        </span>
      )}
    </button>
  );
}
