// The HTML preview panel: toolbar, notes, and the sandboxed frame the page is rendered in.
import { useEffect, useRef } from 'react';
import { useObservable } from '../../services/ui/react/hooks';
import { useWorkbench } from '../../services/ui/react/context';
import type { App } from '../../services/app';
import { guardFrameLinks } from './links';
import type { HtmlPreviewModel, PreviewState } from './model';
import { WINDOW } from '../../services/backend-domains';

interface Props {
  app: App;
  model: HtmlPreviewModel;
}

function notes(state: PreviewState, t: (key: string, vars?: Record<string, unknown>) => string): string[] {
  const list: string[] = [];
  if (state.paused) list.push(t('htmlpreview:note.paused'));
  if (state.untitled) list.push(t('htmlpreview:note.untitled'));
  const counts: string[] = [];
  if (state.remote > 0) counts.push(t('htmlpreview:note.remote', { count: state.remote }));
  if (state.missing > 0) counts.push(t('htmlpreview:note.missing', { count: state.missing }));
  if (counts.length > 0) list.push(counts.join(' '));
  if (state.scripts) list.push(t('htmlpreview:note.scripts'));
  if (state.scriptsUnavailable) list.push(t('htmlpreview:scriptsUnavailable'));
  return list;
}

/** With scripts off the frame's document is ours to read: keep its scroll and guard its links. */
function useFrameDocument(app: App, frame: React.RefObject<HTMLIFrameElement | null>, state: PreviewState) {
  const scroll = useRef<{ docId: string | null; x: number; y: number } | null>(null);
  const shownDoc = useRef<string | null>(null);
  useEffect(() => {
    const el = frame.current;
    if (!el || state.scripts || state.status !== 'ready') return;
    const win = el.contentWindow;
    if (win && shownDoc.current) scroll.current = { docId: shownDoc.current, x: win.scrollX, y: win.scrollY };
    let unguard = () => {};
    const onLoad = () => {
      const doc = el.contentDocument;
      const view = el.contentWindow;
      if (!doc || !view) return;
      shownDoc.current = state.docId;
      const saved = scroll.current;
      if (saved && saved.docId === state.docId) view.scrollTo(saved.x, saved.y);
      unguard = guardFrameLinks(doc, {
        anchor: (name) => (doc.getElementById(name) ?? doc.getElementsByName(name)[0])?.scrollIntoView(),
        browser: (url) => {
          app
            .service(WINDOW)
            .openExternal(url)
            .catch((error: unknown) => {
              app.notifications.error(
                app.t('htmlpreview:openFailed'),
                error instanceof Error ? error.message : String(error),
              );
            });
        },
      });
    };
    el.addEventListener('load', onLoad, { once: true });
    el.srcdoc = state.html;
    return () => {
      el.removeEventListener('load', onLoad);
      unguard();
    };
  }, [app, frame, state.version, state.scripts, state.status, state.docId, state.html]);
}

export function HtmlPreviewPanel({ app, model }: Props) {
  const { t } = useWorkbench();
  useEffect(() => {
    const attached = model.attach();
    return () => attached.dispose();
  }, [model]);
  const state = useObservable(model.state);
  const frame = useRef<HTMLIFrameElement | null>(null);
  useFrameDocument(app, frame, state);
  useEffect(() => {
    // With scripts on the frame's document is not reachable: the host serves it from an origin
    // of its own and refuses the frame's navigations elsewhere.
    if (state.scripts && state.status === 'ready' && frame.current && state.src) frame.current.src = state.src;
  }, [state.scripts, state.status, state.version, state.src]);

  const run = (id: string) => void app.commands.execute(id);
  const ready = state.status === 'ready';
  return (
    <div className="vl-htmlpreview">
      <div className="vl-htmlpreview-toolbar">
        <span className="vl-htmlpreview-title">{ready ? state.title : ''}</span>
        <button type="button" className="vl-btn" disabled={!ready} onClick={() => run('htmlPreview.refresh')}>
          {t('htmlpreview:toolbar.refresh')}
        </button>
        <button
          type="button"
          className="vl-btn"
          aria-pressed={state.scripts}
          disabled={state.scriptsUnavailable}
          title={state.scriptsUnavailable ? t('htmlpreview:scriptsUnavailable') : undefined}
          onClick={() => run('htmlPreview.toggleScripts')}
        >
          {t('htmlpreview:toolbar.scripts')}
        </button>
        <button type="button" className="vl-btn" onClick={() => run('htmlPreview.openInBrowser')}>
          {t('htmlpreview:toolbar.open')}
        </button>
      </div>
      {ready &&
        notes(state, t).map((text) => (
          <div key={text} className="vl-htmlpreview-note">
            {text}
          </div>
        ))}
      {state.status === 'empty' && <div className="vl-htmlpreview-message">{t('htmlpreview:message.empty')}</div>}
      {state.status === 'notHtml' && (
        <div className="vl-htmlpreview-message">{t('htmlpreview:message.notHtml', { name: state.title })}</div>
      )}
      {ready && (
        <iframe
          key={state.scripts ? 'scripts' : 'static'}
          ref={frame}
          className="vl-htmlpreview-frame"
          title={t('htmlpreview:frameTitle')}
          sandbox={state.scripts ? 'allow-scripts' : 'allow-same-origin'}
          referrerPolicy="no-referrer"
        />
      )}
    </div>
  );
}
