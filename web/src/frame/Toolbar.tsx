// The toolbar: the brand button, the registered items grouped with separators, the feedback
// and command-palette buttons.
import { MessageSquarePlus, Search } from 'lucide-react';
import { Fragment } from 'react';
import { useObservable } from '../app/ui/react/hooks';
import { useEvents, useFrameApp } from './app-context';
import { runFromFrame } from './frame-services';
import { menuLabel } from './menubar/menu-context';

function KeldaMark() {
  return (
    <svg className="vl-kelda-mark" viewBox="0 0 24 24" width="20" height="20" aria-hidden="true">
      <path d="M6 2h8l5 5v13a2 2 0 0 1-2 2H6a2 2 0 0 1-2-2V4a2 2 0 0 1 2-2z" fill="none" stroke="currentColor" strokeWidth="1.75" />
      <path d="M14 2v5h5" fill="none" stroke="currentColor" strokeWidth="1.75" />
      <circle cx="17" cy="18" r="5" fill="currentColor" />
      <path d="M17 15.5v5M14.5 18h5" stroke="var(--vl-toolbar-bg, #fff)" strokeWidth="1.6" />
    </svg>
  );
}

const preventFocusLoss = (event: React.MouseEvent) => event.preventDefault();

export function Toolbar() {
  const app = useFrameApp();
  const items = useObservable(app.toolbar.items);
  useEvents(app.commands.onDidChange, app.keybindings.onDidChange, app.context.onDidChange, app.menus.onDidChange);
  useObservable(app.docs.state);
  const known = items.filter((item) => app.commands.has(item.command));
  if (app.settings.get('view.toolbar') === false || known.length === 0) return null;
  const appName = menuLabel(app, 'workbench:appName');
  const name = appName === 'workbench:appName' ? 'Fennimar+' : appName;
  const title = (id: string, label?: string) => {
    const command = app.commands.get(id)!;
    const text = menuLabel(app, label ?? command.title);
    const key = app.keybindings.labelFor(id);
    return key ? `${text} (${key})` : text;
  };
  const palette = app.commands.get('palette.commands');
  const paletteKey = palette ? app.keybindings.labelFor('palette.commands') : undefined;
  let lastGroup: string | null = null;
  return (
    <div className="vl-toolbar" role="toolbar">
      <button
        type="button"
        className="vl-toolbar-brand"
        onMouseDown={preventFocusLoss}
        onClick={() => {
          if (app.commands.has('help.about')) runFromFrame(app, 'help.about', undefined, 'toolbar');
        }}
      >
        <KeldaMark />
        <span className="vl-toolbar-name">{name}</span>
      </button>
      <span className="vl-toolbar-sep" />
      {known.map((item, index) => {
        const command = app.commands.get(item.command)!;
        const separator = lastGroup !== null && lastGroup !== item.group;
        lastGroup = item.group;
        const hasChecked = command.checked !== undefined;
        const checked = hasChecked && app.commands.isChecked(item.command, item.args);
        const label = title(item.command, item.label);
        return (
          <Fragment key={`${item.group}:${item.command}:${index}`}>
            {separator ? <span className="vl-toolbar-sep" /> : null}
            <button
              type="button"
              className={`vl-toolbar-btn${checked ? ' checked' : ''}`}
              data-command={item.command}
              title={label}
              aria-label={label}
              aria-pressed={hasChecked ? checked : undefined}
              disabled={!app.commands.isEnabled(item.command)}
              onMouseDown={preventFocusLoss}
              onClick={() => runFromFrame(app, item.command, item.args, 'toolbar')}
            >
              {item.icon ?? <span className="vl-toolbar-text">{menuLabel(app, item.label ?? command.title)}</span>}
            </button>
          </Fragment>
        );
      })}
      <span className="vl-toolbar-fill" />
      {app.commands.has('help.sendFeedback') ? (
        <button
          type="button"
          className="vl-toolbar-btn vl-toolbar-feedback"
          data-command="help.sendFeedback"
          title={title('help.sendFeedback')}
          onMouseDown={preventFocusLoss}
          onClick={() => runFromFrame(app, 'help.sendFeedback', undefined, 'toolbar')}
        >
          <MessageSquarePlus size={16} strokeWidth={1.75} aria-hidden="true" />
        </button>
      ) : null}
      {palette ? (
        <button
          type="button"
          className="vl-toolbar-command"
          data-command="palette.commands"
          title={menuLabel(app, palette.title)}
          onMouseDown={preventFocusLoss}
          onClick={() => runFromFrame(app, 'palette.commands', undefined, 'toolbar')}
        >
          <Search size={14} strokeWidth={1.75} aria-hidden="true" />
          <span>{menuLabel(app, palette.title)}</span>
          {paletteKey ? <kbd className="vl-toolbar-kbd">{paletteKey}</kbd> : null}
        </button>
      ) : null}
    </div>
  );
}
