// The built-in extensions with their switches, as the Extensions panel and Plugins Admin show them.
import type { App } from '../../services/app';
import { extensionIconUrl, extensionRegistry, extensionRows } from '../../services/extensions/registry';
import { useEventCount } from '../../services/ui/react/hooks';

/** A plug outline, for extensions that bring no icon of their own. */
const DEFAULT_ICON = '<path d="M9 2v6"/><path d="M15 2v6"/><path d="M6 8h12v4a6 6 0 0 1-12 0z"/><path d="M12 18v4"/>';

export function ExtensionIcon({ markup }: { markup: string | undefined }) {
  const url = `url("${extensionIconUrl(markup ?? DEFAULT_ICON)}")`;
  return <span className="vl-ext-icon" aria-hidden="true" style={{ maskImage: url, WebkitMaskImage: url }} />;
}

export function ExtensionList({ app, query = '' }: { app: App; query?: string }) {
  const registry = extensionRegistry(app);
  useEventCount(registry.onDidChange);
  const rows = extensionRows(app, query);
  const { t } = app;
  if (rows.length === 0) {
    const empty = registry.list().length === 0 ? 'extensions:builtin.none' : 'extensions:builtin.noMatch';
    return <p className="vl-ext-empty">{t(empty)}</p>;
  }
  return (
    <ul className="vl-ext-list">
      {rows.map((row) => (
        <li key={row.id} className="vl-ext-row" data-extension={row.id} data-status={row.status}>
          <ExtensionIcon markup={row.icon} />
          <div className="vl-ext-body">
            <div className="vl-ext-head">
              <span className="vl-ext-name">{row.name}</span>
              {row.status === 'starting' ? (
                <span className="vl-ext-tag">{t('extensions:builtin.starting')}</span>
              ) : null}
            </div>
            <div className="vl-ext-description">{row.description}</div>
            {row.status === 'failed' ? (
              <div className="vl-ext-error" role="alert">
                {t('extensions:builtin.failed', { error: row.error ?? '' })}
              </div>
            ) : null}
          </div>
          <label className="vl-ext-switch">
            <input
              type="checkbox"
              role="switch"
              checked={row.enabled}
              aria-label={t('extensions:builtin.toggle', { name: row.name })}
              onChange={(event) => registry.setEnabled(row.id, event.target.checked)}
            />
            <span>{t(row.enabled ? 'extensions:builtin.on' : 'extensions:builtin.off')}</span>
          </label>
        </li>
      ))}
    </ul>
  );
}
