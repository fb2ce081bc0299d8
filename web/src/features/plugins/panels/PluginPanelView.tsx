// A plugin's panel: its prepared page in a sandboxed frame with an opaque origin, fed the theme
// and the worker's updates, its reports passed to the worker. The frame may not leave its page.
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import type { Disposable } from '../../../base/events';
import type { PluginRecord } from '../host/record';
import type { PanelContribution } from '../../../base/plugin-manifest/manifest';
import { checkPanelEvent, READY_EVENT } from './messages';
import { preparePanelPage } from './prepare';
import type { PanelHost } from './types';
import './plugin-panel.css';

type ViewState =
  { kind: 'loading' } | { kind: 'page'; page: string } | { kind: 'failed'; detail: string } | { kind: 'left' };

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

export function PluginPanelView({
  host,
  record,
  panel,
}: {
  host: PanelHost;
  record: PluginRecord;
  panel: PanelContribution;
}) {
  const { app } = host;
  const [state, setState] = useState<ViewState>({ kind: 'loading' });
  const frame = useRef<HTMLIFrameElement>(null);
  const loads = useRef(0);

  useEffect(() => host.panelShown(record, panel.id), [host, record, panel]);

  useEffect(() => {
    let live = true;
    setState({ kind: 'loading' });
    preparePanelPage({ source: record.source, path: panel.html, panelId: panel.id, theme: host.panelTheme() }).then(
      (page) => live && setState({ kind: 'page', page }),
      (error: unknown) => live && setState({ kind: 'failed', detail: messageOf(error) }),
    );
    return () => {
      live = false;
    };
  }, [host, record, panel]);

  const showing = state.kind === 'page';
  // Listening from the commit that inserts the frame: its "ready" may come before a later effect.
  useLayoutEffect(() => {
    if (!showing) return;
    loads.current = 0;
    let delivery: Disposable | null = null;
    const post = (data: unknown) => frame.current?.contentWindow?.postMessage(data, '*');
    const onMessage = (event: MessageEvent) => {
      const source = frame.current?.contentWindow;
      if (!source || event.source !== source) return;
      const data = event.data as { vl?: unknown; message?: unknown } | null;
      if (data?.vl === 'ready') {
        post({ vl: 'init', panelId: panel.id, ...host.panelTheme() });
        delivery?.dispose();
        delivery = host.panelReady(record, panel.id, (message) => post({ vl: 'message', message }));
        void host.messageFromPanel(record, panel.id, READY_EVENT);
      } else if (data?.vl === 'panel') {
        const checked = checkPanelEvent(data.message);
        if (checked) void host.messageFromPanel(record, panel.id, checked);
      }
    };
    window.addEventListener('message', onMessage);
    const themed = host.onThemeApplied(() => post({ vl: 'theme', ...host.panelTheme() }));
    return () => {
      window.removeEventListener('message', onMessage);
      themed.dispose();
      delivery?.dispose();
    };
  }, [showing, host, record, panel]);

  const name = host.displayName(record);
  switch (state.kind) {
    case 'loading':
      return <div className="vl-plugin-panel-note">{app.t('plugins:panel.loading')}</div>;
    case 'failed':
      return (
        <div className="vl-plugin-panel-note vl-plugin-panel-error" role="alert">
          <div>{app.t('plugins:panel.failed', { name })}</div>
          <div className="vl-plugin-panel-detail">{state.detail}</div>
        </div>
      );
    case 'left':
      return (
        <div className="vl-plugin-panel-note vl-plugin-panel-error" role="alert">
          {app.t('plugins:panel.navigated')}
        </div>
      );
    case 'page':
      return (
        <iframe
          ref={frame}
          className="vl-plugin-panel-frame"
          sandbox="allow-scripts"
          srcDoc={state.page}
          title={host.text(record, panel.title)}
          data-plugin={record.id}
          data-plugin-panel={panel.id}
          onLoad={() => {
            // The first load is the page; any later one means it navigated away.
            if (++loads.current > 1) setState({ kind: 'left' });
          }}
        />
      );
  }
}
