// The Terminal panel: a tab per session with a toolbar, above the host of the terminals.
import { Eraser, Plus, SquareTerminal, Trash2, X, type LucideIcon } from 'lucide-react';
import { useEffect, useRef } from 'react';
import type { App } from '../../services/app';
import { useObservable } from '../../services/ui/react/hooks';
import type { TerminalSession } from './session';
import type { TerminalService } from './service';

function tooltip(app: App, session: TerminalSession): string {
  if (session.state === 'failed') return `${session.title} — ${app.t('terminal:tab.failed')}`;
  if (session.state !== 'exited') return session.title;
  const end =
    session.exitCode === null ? app.t('terminal:tab.ended') : app.t('terminal:tab.exited', { code: session.exitCode });
  return `${session.title} — ${end}`;
}

function Tool({ app, command, icon: Icon }: { app: App; command: string; icon: LucideIcon }) {
  const title = app.t(app.commands.get(command)?.title ?? command);
  return (
    <button
      type="button"
      className="vl-terminal-tool"
      title={title}
      aria-label={title}
      onClick={() => void app.commands.execute(command, undefined, 'toolbar')}
    >
      <Icon size={15} strokeWidth={1.75} aria-hidden />
    </button>
  );
}

export function TerminalPanel({ app, service }: { app: App; service: TerminalService }) {
  const sessions = useObservable(service.sessions);
  const activeId = useObservable(service.activeId);
  const host = useRef<HTMLDivElement>(null);
  useEffect(() => service.mount(host.current!), [service]);
  return (
    <div className="vl-terminal-panel">
      <div className="vl-terminal-bar">
        <div className="vl-terminal-tabs" role="tablist" aria-label={app.t('terminal:panel.title')}>
          {sessions.map((session) => (
            <div
              key={session.id}
              role="tab"
              aria-selected={session.id === activeId}
              className={`vl-terminal-tab${session.id === activeId ? ' active' : ''}`}
              data-session={session.id}
              data-kind={session.kind}
              data-state={session.state}
              title={tooltip(app, session)}
              onMouseDown={(event) => {
                if (event.button === 1) {
                  event.preventDefault();
                  service.close(session.id);
                } else if (event.button === 0 && !(event.target as HTMLElement).closest('.vl-terminal-tab-close'))
                  service.activate(session.id);
              }}
              onDoubleClick={() => void app.commands.execute('terminal.rename', { id: session.id }, 'toolbar')}
            >
              <SquareTerminal size={14} strokeWidth={1.75} aria-hidden />
              <span className="vl-terminal-tab-title">{session.title}</span>
              <button
                type="button"
                className="vl-terminal-tab-close"
                aria-label={app.t('terminal:panel.closeTab', { title: session.title })}
                onClick={() => service.close(session.id)}
              >
                <X size={12} strokeWidth={2} aria-hidden />
              </button>
            </div>
          ))}
        </div>
        <div className="vl-terminal-toolbar">
          <Tool app={app} command="terminal.new" icon={Plus} />
          <Tool app={app} command="terminal.clear" icon={Eraser} />
          <Tool app={app} command="terminal.kill" icon={Trash2} />
        </div>
      </div>
      <div
        className="vl-terminal-host"
        ref={host}
        onContextMenu={(event) => {
          event.preventDefault();
          app.contextMenu.show('terminal/context', event.clientX, event.clientY);
        }}
      />
    </div>
  );
}
