// The status-bar chip that shows the EditorConfig rules of the active document.
import { useSyncExternalStore } from 'react';
import type { App } from '../../services/app';
import type { Observable } from '../../base/events';
import { rulesSummary } from './rules';
import type { EditorConfigService } from './service';

export function EditorConfigChip({
  app,
  service,
  version,
}: {
  app: App;
  service: EditorConfigService;
  version: Observable<number>;
}) {
  useSyncExternalStore(version.subscribe, version.get, version.get);
  const doc = app.docs.active();
  const props = doc ? service.get(doc.id) : null;
  if (!doc || !props || app.settings.get<unknown>('editor.editorconfig') === false) return null;
  const rules = rulesSummary(props);
  const tooltip = app.t('editorconfig:status.tooltip', { rules });
  const open = () => {
    if (props.sourcePath) void app.docs.open(props.sourcePath);
  };
  return (
    <button
      type="button"
      className="vl-editorconfig-chip"
      data-editorconfig={rules}
      title={tooltip}
      aria-label={tooltip}
      onClick={open}
    >
      <svg width="10" height="10" viewBox="0 0 16 16" aria-hidden="true">
        <path d="M2 3h12M2 8h8M2 13h12" stroke="currentColor" strokeWidth="2" fill="none" />
      </svg>{' '}
      .editorconfig
    </button>
  );
}
