// The Plugins Admin dialog: a search field, the tab strip and the chosen tab's view.
import { createElement, useEffect, useRef, useState, type KeyboardEvent } from 'react';
import type { App } from '../../../services/app';
import { PLUGIN_HOST } from '../../../services/points/plugins';
import { pluginsAdminTabs, type PluginsAdminTab } from '../../../services/points/plugins-admin';
import { DialogFrame } from '../../../services/ui/react/DialogFrame';
import { useEventCount } from '../../../services/ui/react/hooks';
import { ADMIN_VIEW, INSTALLED_TAB } from '../namespace';
import { viewShowing } from '../../../services/contributions/registry';
import './plugins-admin.css';
import { inlineArrowKey } from '../../../services/ui/direction';

/** The tab last chosen in each App, shown first at the next opening. */
const lastTabs = new WeakMap<App, string>();

/** Re-renders while the tab's own observable changes. */
function useTabVersion(tab: PluginsAdminTab | undefined): void {
  const [, setCount] = useState(0);
  useEffect(() => {
    if (!tab?.version) return undefined;
    return tab.version.subscribe(() => setCount((n) => n + 1));
  }, [tab]);
}

function PluginsAdmin({ app, first, close }: { app: App; first: string; close(): void }) {
  const registry = pluginsAdminTabs(app);
  useEventCount(registry.onDidChange);
  const tabs = registry.list();
  const [chosen, setChosen] = useState(first);
  const [query, setQuery] = useState('');
  const strip = useRef<HTMLDivElement>(null);
  const current = tabs.find((tab) => tab.id === chosen) ?? tabs[0];
  useTabVersion(current);
  const { t } = app;

  const choose = (id: string) => {
    setChosen(id);
    lastTabs.set(app, id);
  };
  const onStripKey = (event: KeyboardEvent) => {
    const key = inlineArrowKey(event.key);
    if (key !== 'ArrowLeft' && key !== 'ArrowRight') return;
    event.preventDefault();
    const at = Math.max(0, tabs.indexOf(current!));
    const next = tabs[(at + (key === 'ArrowRight' ? 1 : tabs.length - 1)) % tabs.length]!;
    choose(next.id);
    strip.current?.querySelector<HTMLElement>(`[data-tab="${next.id}"]`)?.focus();
  };

  return (
    <DialogFrame
      title={t('plugins:admin.title')}
      className="vl-padmin"
      width={780}
      onClose={close}
      footer={
        <button type="button" className="vl-btn vl-btn-primary" data-primary="true" onClick={close}>
          {t('plugins:admin.close')}
        </button>
      }
    >
      <input
        type="search"
        className="vl-padmin-search"
        placeholder={t('plugins:admin.search')}
        aria-label={t('plugins:admin.search')}
        value={query}
        onChange={(event) => setQuery(event.target.value)}
      />
      {tabs.length > 1 ? (
        <div className="vl-padmin-tabs" role="tablist" ref={strip} onKeyDown={onStripKey}>
          {tabs.map((tab) => {
            const selected = tab === current;
            const count = tab.count?.() ?? 0;
            return (
              <button
                key={tab.id}
                type="button"
                role="tab"
                data-tab={tab.id}
                aria-selected={selected}
                tabIndex={selected ? 0 : -1}
                className="vl-padmin-tab"
                onClick={() => choose(tab.id)}
              >
                {tab.label(app)}
                {count > 0 ? <span className="vl-padmin-count">{count}</span> : null}
              </button>
            );
          })}
        </div>
      ) : null}
      <div className="vl-padmin-view" role="tabpanel">
        {current ? current.render({ app, host: app.service(PLUGIN_HOST), close, query }) : null}
      </div>
    </DialogFrame>
  );
}

/** Opens the dialog on the tab asked for, else the last one chosen, else "installed". */
export async function openPluginsAdmin(app: App, tab?: string): Promise<void> {
  // A tab asked for may be one whose feature has not arrived yet.
  await viewShowing(app, ADMIN_VIEW);
  const tabs = pluginsAdminTabs(app).list();
  for (const entry of tabs) entry.onOpen?.();
  const wanted = tab ?? lastTabs.get(app) ?? INSTALLED_TAB;
  const first = tabs.some((entry) => entry.id === wanted) ? wanted : INSTALLED_TAB;
  lastTabs.set(app, first);
  return app.dialogs.show<void>(
    (close) => createElement(PluginsAdmin, { app, first, close: () => close() }),
    undefined,
  );
}
