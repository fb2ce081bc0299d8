// The client tab: the side bar and, beside it, the title bar, the request bar, the split of
// request editor and response view.
import { PanelLeft } from 'lucide-react';
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import type { PaneId } from '../../../services/documents/document';
import { useObservable } from '../../../services/ui/react/hooks';
import type { HttpClient } from '../controller';
import { SETTING_VERIFY_TLS } from '../model/settings';
import { RequestEditor } from './RequestEditor';
import { ResponseView } from './ResponseView';
import { SideBar } from './SideBar';
import { VarField } from './VarField';
import { featureEvents } from '../../../services/contributions/registry';

const METHODS = ['GET', 'POST', 'PUT', 'PATCH', 'DELETE', 'HEAD', 'OPTIONS'];

export function ClientView({ client, pane }: { client: HttpClient; pane: PaneId }) {
  const { model, store, app, layout } = client;
  const draft = useObservable(model.draft);
  const origin = useObservable(model.origin);
  const modified = useObservable(model.modified);
  const response = useObservable(model.response);
  const stored = useObservable(store.state);
  useObservable(model.fileVariables);
  const [sidebar, setSidebar] = useState(layout.sidebar);
  const [share, setShare] = useState(layout.share);
  const [, setSettingsVersion] = useState(0);
  const address = useRef<HTMLInputElement>(null);
  const split = useRef<HTMLDivElement>(null);
  const t = (key: string, vars?: Record<string, unknown>) => client.t(key, vars);
  const vars = model.variables();
  const sending = response.kind === 'sending';

  useEffect(() => {
    app.views.setFocusTarget(pane, { focus: () => address.current?.focus() });
    const sub = featureEvents(app, 'http').on('configurationChanged', ({ keys }) => {
      if (keys.includes(SETTING_VERIFY_TLS)) setSettingsVersion((n) => n + 1);
    });
    return () => {
      sub.dispose();
      app.views.setFocusTarget(pane, null);
    };
  }, [app, pane]);

  const title = origin === null ? t('title.unsaved') : `${draft.name || t('title.untitled')}${modified ? ' •' : ''}`;
  const sendKey = app.os === 'macos' ? '⌘↩' : 'Ctrl+Enter';

  const onKeyDown = (event: KeyboardEvent) => {
    const mod = app.os === 'macos' ? event.metaKey : event.ctrlKey;
    if (!mod || event.altKey) return;
    if (event.key === 'Enter') {
      event.preventDefault();
      event.stopPropagation();
      void model.send();
    } else if (event.key.toLowerCase() === 's' && !event.shiftKey) {
      event.preventDefault();
      event.stopPropagation();
      void client.save();
    }
  };

  const drag = (event: React.PointerEvent) => {
    const box = split.current;
    if (!box) return;
    event.preventDefault();
    const move = (e: PointerEvent) => {
      const rect = box.getBoundingClientRect();
      const next = Math.min(0.8, Math.max(0.15, (e.clientY - rect.top) / Math.max(1, rect.height)));
      layout.share = next;
      setShare(next);
    };
    const up = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
  };

  return (
    <div className="vl-http-client" onKeyDownCapture={onKeyDown}>
      {sidebar ? <SideBar client={client} /> : null}
      <div className="vl-http-main">
        <div className="vl-http-titlebar">
          <button
            type="button"
            className="vl-icon-btn"
            title={t('title.toggleSidebar')}
            aria-label={t('title.toggleSidebar')}
            onClick={() => {
              layout.sidebar = !sidebar;
              setSidebar(!sidebar);
            }}
          >
            <PanelLeft size={16} />
          </button>
          <span className="vl-http-title">{title}</span>
          <label className="vl-http-env-choice">
            {t('title.environment')}
            <select
              name="environment"
              value={stored.activeEnvironmentId ?? ''}
              onChange={(e) => store.setActiveEnvironment(e.target.value || null)}
            >
              <option value="">{t('title.noEnvironment')}</option>
              {stored.environments.map((env) => (
                <option key={env.id} value={env.id}>
                  {env.name}
                </option>
              ))}
            </select>
          </label>
          <button type="button" className="vl-btn" onClick={() => void client.pasteCurl()}>
            {t('title.pasteCurl')}
          </button>
          <button type="button" className="vl-btn" onClick={() => void client.copyCurl()}>
            {t('title.copyCurl')}
          </button>
          <button type="button" className="vl-btn" title={t('title.saveTooltip')} onClick={() => void client.save()}>
            {t('title.save')}
          </button>
        </div>
        <div className="vl-http-requestbar">
          <input
            name="method"
            className="vl-http-method-field"
            aria-label={t('bar.method')}
            list="vl-http-methods"
            value={draft.method}
            onFocus={(e) => e.currentTarget.select()}
            onChange={(e) => model.update((d) => ({ ...d, method: e.target.value.toUpperCase().replace(/\s+/g, '') }))}
          />
          <datalist id="vl-http-methods">
            {METHODS.map((m) => (
              <option key={m} value={m} />
            ))}
          </datalist>
          <VarField
            name="url"
            className="vl-http-address"
            aria-label={t('bar.address')}
            inputRef={address}
            value={draft.url}
            vars={vars}
            undefinedLabel={t('undefinedVars')}
            onValue={(url) => model.setUrl(url)}
            onEnter={(event) => {
              event.preventDefault();
              void model.send();
            }}
          />
          {sending ? (
            <button type="button" className="vl-btn" onClick={() => model.cancel()}>
              {t('bar.cancel')}
            </button>
          ) : (
            <button
              type="button"
              className="vl-btn vl-btn-primary"
              title={t('bar.sendTooltip', { key: sendKey })}
              onClick={() => void model.send()}
            >
              {t('bar.send')}
            </button>
          )}
        </div>
        {app.settings.get(SETTING_VERIFY_TLS) === false ? (
          <div className="vl-http-notice vl-http-tls-off">{t('tlsOff')}</div>
        ) : null}
        <div className="vl-http-split" ref={split}>
          <div className="vl-http-split-top" style={{ flexBasis: `${share * 100}%` }}>
            <RequestEditor client={client} draft={draft} vars={vars} />
          </div>
          <div className="vl-http-splitter" onPointerDown={drag} />
          <div className="vl-http-split-bottom">
            <ResponseView client={client} state={response} />
          </div>
        </div>
      </div>
    </div>
  );
}
