// The Markdown preview panel: toolbar, notes, messages, the table of contents and the scrolling
// area that hosts the preview body while the panel is shown.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { ArrowDownUp, Copy, FileDown, ListTree, RefreshCw } from 'lucide-react';
import { useEventCount, useObservable } from '../../services/ui/react/hooks';
import { useWorkbench } from '../../services/ui/react/context';
import type { App } from '../../services/app';
import { featureEvents } from '../../services/contributions/registry';
import { CMD, NS, SETTING_SYNC_SCROLL } from './keys';
import type { MarkdownPreviewService, PreviewState } from './service';

interface Props {
  app: App;
  service: MarkdownPreviewService;
}

type T = (key: string, vars?: Record<string, unknown>) => string;

interface Heading {
  level: number;
  text: string;
  element: HTMLElement;
}

/** The body's h1 to h4 with text, in order. */
export function tableOfContents(body: Element): Heading[] {
  return [...body.querySelectorAll<HTMLElement>('h1, h2, h3, h4')]
    .map((element) => ({ level: Number(element.tagName[1]), text: element.textContent?.trim() ?? '', element }))
    .filter((h) => h.text !== '');
}

function ToolButton(props: {
  app: App;
  command: string;
  icon: ReactNode;
  label?: string;
  pressed?: boolean;
  disabled?: boolean;
  onClick?: () => void;
}) {
  const { app, command } = props;
  const { t } = useWorkbench();
  const registered = app.commands.get(command);
  // A slot whose command is not registered (yet) shows no button.
  if (!registered && !props.onClick) return null;
  const title = (props.label ?? t(registered?.title ?? command)).replace(/…$/, '');
  const key = app.keybindings.labelFor(command);
  const enabled = !props.disabled && (props.onClick !== undefined || app.commands.isEnabled(command));
  return (
    <button
      type="button"
      className="vl-icon-btn vl-md-tool"
      title={key ? `${title} (${key})` : title}
      aria-label={title}
      aria-pressed={props.pressed}
      disabled={!enabled}
      onMouseDown={(event) => event.preventDefault()}
      onClick={() => (props.onClick ? props.onClick() : void app.commands.execute(command, undefined, 'toolbar'))}
    >
      {props.icon}
    </button>
  );
}

function Message({ app, state, t }: { app: App; state: PreviewState; t: T }) {
  const run = (id: string) => void app.commands.execute(id, undefined, 'toolbar');
  switch (state.status) {
    case 'empty':
      return <div className="vl-md-message">{t(`${NS}:message.empty`)}</div>;
    case 'notMarkdown':
      return (
        <div className="vl-md-message">
          {t(`${NS}:message.notMarkdown`, { name: state.title })}
          <button type="button" className="vl-btn" onClick={() => run(CMD.previewAsMarkdown)}>
            {t(`${NS}:button.previewAsMarkdown`)}
          </button>
        </div>
      );
    case 'paged':
      return <div className="vl-md-message">{t(`${NS}:message.paged`)}</div>;
    case 'restricted':
      return (
        <div className="vl-md-message">
          {t(`${NS}:message.restricted`)}
          <button type="button" className="vl-btn" onClick={() => run(CMD.refresh)}>
            {t(`${NS}:button.render`)}
          </button>
        </div>
      );
    case 'error':
      return (
        <div className="vl-md-message vl-md-error" role="alert">
          {t(`${NS}:message.error`, { error: state.error })}
        </div>
      );
    default:
      return state.shown ? null : <div className="vl-md-message">{t(`${NS}:message.rendering`)}</div>;
  }
}

function Notes({ app, state, t }: { app: App; state: PreviewState; t: T }) {
  if (state.status !== 'ready') return null;
  const run = (id: string) => void app.commands.execute(id, undefined, 'toolbar');
  const notes: ReactNode[] = [];
  if (state.followsSaves) {
    if (state.stale)
      notes.push(
        <div key="follow" className="vl-md-note">
          {t(`${NS}:note.stale`)}
          <button type="button" className="vl-btn" onClick={() => run(CMD.refresh)}>
            {t(`${NS}:button.refresh`)}
          </button>
        </div>,
      );
    else
      notes.push(
        <div key="follow" className="vl-md-note">
          {t(state.slow ? `${NS}:note.slow` : `${NS}:note.large`)}
        </div>,
      );
  }
  if (state.blockedImages > 0)
    notes.push(
      <div key="images" className="vl-md-note">
        {t(`${NS}:note.blocked`, { count: state.blockedImages })}
        <button type="button" className="vl-btn" onClick={() => run(CMD.loadRemoteImages)}>
          {t(`${NS}:button.loadRemoteImages`)}
        </button>
      </div>,
    );
  return notes.length > 0 ? <div className="vl-md-notes">{notes}</div> : null;
}

export function PreviewPanel({ app, service }: Props) {
  const { t } = useWorkbench();
  const state = useObservable(service.state);
  useEventCount(featureEvents(app, 'mdpreview').event('configurationChanged'));
  useEventCount(app.commands.onDidChange);
  useEventCount(app.context.onDidChange);
  const scroller = useRef<HTMLElement | null>(null);
  const [tocShown, setTocShown] = useState(false);
  const [headings, setHeadings] = useState<Heading[]>([]);

  useEffect(() => {
    const section = scroller.current;
    if (!section) return;
    section.append(service.body.element);
    service.attach(section);
    return () => {
      service.detach();
      service.body.element.remove();
    };
  }, [service]);

  useEffect(() => {
    if (!tocShown) return;
    // Every heading is listed: the chunks a large render left unbuilt are built first.
    let current = true;
    void service.body
      .buildAllSliced(() => current)
      .then((built) => {
        if (built) setHeadings(tableOfContents(service.body.element));
      });
    return () => {
      current = false;
    };
  }, [service, tocShown, state.renders, state.docId]);

  const ready = state.status === 'ready';
  const bodyShown = ready || state.status === 'error';
  return (
    <div className="vl-md-panel">
      <div className="vl-md-toolbar" role="toolbar">
        <span className="vl-md-title" title={state.title}>
          {state.title}
        </span>
        <ToolButton app={app} command={CMD.refresh} icon={<RefreshCw size={15} />} />
        <ToolButton
          app={app}
          command={CMD.toggleSyncScroll}
          icon={<ArrowDownUp size={15} />}
          pressed={app.settings.get(SETTING_SYNC_SCROLL) === true}
        />
        <ToolButton
          app={app}
          command="toc"
          label={t(`${NS}:toolbar.toc`)}
          icon={<ListTree size={15} />}
          pressed={tocShown}
          disabled={!ready}
          onClick={() => setTocShown(!tocShown)}
        />
        <ToolButton app={app} command={CMD.copyHtml} icon={<Copy size={15} />} />
        <ToolButton app={app} command={CMD.exportHtml} icon={<FileDown size={15} />} />
      </div>
      <Notes app={app} state={state} t={t} />
      <Message app={app} state={state} t={t} />
      {tocShown && ready && (
        <nav className="vl-md-toc" aria-label={t(`${NS}:toc.label`)}>
          {headings.length === 0 ? (
            <div className="vl-md-toc-empty">{t(`${NS}:toc.empty`)}</div>
          ) : (
            <ul>
              {headings.map((h, i) => (
                <li key={i} className={`vl-md-toc-level-${h.level}`}>
                  <button
                    type="button"
                    onClick={() => {
                      const section = scroller.current;
                      if (!section) return;
                      const top =
                        h.element.getBoundingClientRect().top - section.getBoundingClientRect().top + section.scrollTop;
                      section.scrollTo({ top, behavior: 'smooth' });
                    }}
                  >
                    {h.text}
                  </button>
                </li>
              ))}
            </ul>
          )}
        </nav>
      )}
      <section
        ref={scroller}
        className="vl-md-scroll"
        tabIndex={0}
        aria-label={t(`${NS}:scrollLabel`)}
        hidden={!bodyShown}
      />
    </div>
  );
}
