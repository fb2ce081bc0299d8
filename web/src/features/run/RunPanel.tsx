// The Run Output panel: a toolbar with the run's status and tool buttons, and the output view.
import { ArrowDownToLine, Eraser, RotateCw, Square, TextWrap, type LucideIcon } from 'lucide-react';
import { useEffect, useRef } from 'react';
import type { App } from '../../services/app';
import { useEventCount, useObservable } from '../../services/ui/react/hooks';
import { formatDuration, type RunService, type RunStatus } from './service';
import { featureEvents } from '../../services/contributions/registry';

function statusText(app: App, status: RunStatus): string {
  switch (status.state) {
    case 'idle':
      return app.t('run:panel.idle');
    case 'running':
      return app.t('run:panel.running');
    case 'finished':
      return app.t('run:panel.finished', {
        code: status.exitCode,
        duration: formatDuration(status.durationMs ?? 0, app.i18n.locale),
      });
    case 'terminated':
      return app.t('run:panel.terminated');
    case 'failed':
      return app.t('run:panel.failed');
  }
}

function ToolButton({
  app,
  command,
  icon: Icon,
  className,
  disabled,
  pressed,
}: {
  app: App;
  command: string;
  icon: LucideIcon;
  className?: string;
  disabled?: boolean;
  pressed?: boolean;
}) {
  const title = app.t(app.commands.get(command)?.title ?? command);
  return (
    <button
      type="button"
      className={`vl-run-tool${className ? ` ${className}` : ''}`}
      title={title}
      aria-label={title}
      disabled={disabled}
      aria-pressed={pressed}
      onClick={() => void app.commands.execute(command, undefined, 'toolbar')}
    >
      <Icon size={15} strokeWidth={1.75} aria-hidden />
    </button>
  );
}

export function RunPanel({ app, service }: { app: App; service: RunService }) {
  const status = useObservable(service.status);
  const dropped = useObservable(service.output.dropped);
  const follow = useObservable(service.output.follow);
  useEventCount(featureEvents(app, 'run').event('configurationChanged'));
  useEventCount(app.i18n.onDidChangeLocale);
  const host = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const mounted = service.output.mount(host.current!);
    return () => mounted.dispose();
  }, [service]);
  const title = app.t('run:panel.title');
  return (
    <div className="vl-run-panel">
      <div className="vl-run-toolbar" role="toolbar" aria-label={title}>
        <span className={`vl-run-status ${status.state}`} title={status.command}>
          {statusText(app, status)}
        </span>
        {dropped > 0 && <span className="vl-run-dropped">{app.t('run:panel.dropped', { count: dropped })}</span>}
        <span className="vl-run-gap" />
        <ToolButton app={app} command="run.stop" icon={Square} className="vl-run-stop" disabled={!service.running} />
        <ToolButton app={app} command="run.rerun" icon={RotateCw} disabled={!service.hasLast} />
        <ToolButton app={app} command="run.clearOutput" icon={Eraser} />
        <ToolButton
          app={app}
          command="run.toggleWrap"
          icon={TextWrap}
          pressed={app.settings.get('run.outputWrap') === true}
        />
        <ToolButton app={app} command="run.toggleAutoScroll" icon={ArrowDownToLine} pressed={follow} />
      </div>
      <div className="vl-run-host" ref={host} />
    </div>
  );
}
