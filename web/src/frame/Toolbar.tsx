// The toolbar: the brand button, the registered items grouped with separators, the feedback
// and command-palette buttons. Items that do not fit the window go into a "more" list.
import { ChevronsRight, MessageSquarePlus, Search } from 'lucide-react';
import { Fragment, useCallback, useEffect, useRef, useState } from 'react';
import type { ResolvedMenuEntry } from '../services/ui/menus';
import { useObservable } from '../services/ui/react/hooks';
import { useEvents, useFrameApp } from './app-context';
import { runFromFrame } from './frame-services';
import { menuLabel } from './menubar/menu-context';
import { MenuList, type MenuListHandle } from './menubar/MenuList';
import { useOverflow } from './overflow';
import { listenWhileMenuOpen } from './popup-dismiss';

function KeldaMark() {
  return (
    <svg className="vl-kelda-mark" viewBox="0 0 24 24" width="20" height="20" aria-hidden="true">
      <path
        d="M6 2h8l5 5v13a2 2 0 0 1-2 2H6a2 2 0 0 1-2-2V4a2 2 0 0 1 2-2z"
        fill="none"
        stroke="currentColor"
        strokeWidth="1.75"
      />
      <path d="M14 2v5h5" fill="none" stroke="currentColor" strokeWidth="1.75" />
      <circle cx="17" cy="18" r="5" fill="currentColor" />
      <path d="M17 15.5v5M14.5 18h5" stroke="var(--vl-toolbar-bg, #fff)" strokeWidth="1.6" />
    </svg>
  );
}

const preventFocusLoss = (event: React.MouseEvent) => event.preventDefault();
const MORE_WIDTH = 30;

/** The "more" button and its list of the items that did not fit. */
function ToolbarMore({ entries, label }: { entries: ResolvedMenuEntry[]; label: string }) {
  const app = useFrameApp();
  const [open, setOpen] = useState(false);
  const boxRef = useRef<HTMLDivElement>(null);
  const handle = useRef<MenuListHandle | null>(null);
  const register = useCallback((h: MenuListHandle | null) => {
    handle.current = h;
  }, []);
  useEffect(() => {
    if (!open) return;
    const close = () => setOpen(false);
    const keydown = (event: KeyboardEvent) => {
      if (event.isComposing || ['Control', 'Shift', 'Meta', 'AltGraph', 'CapsLock'].includes(event.key)) return;
      if (event.key === 'Alt' || event.ctrlKey || event.metaKey) return close();
      event.preventDefault();
      event.stopPropagation();
      handle.current?.handleKey(event);
    };
    const mousedown = (event: MouseEvent) => {
      if (event.target instanceof Node && boxRef.current?.contains(event.target)) return;
      close();
    };
    return listenWhileMenuOpen({ keydown, mousedown, close });
  }, [open]);
  return (
    <div ref={boxRef} className="vl-toolbar-more">
      <button
        type="button"
        className={`vl-toolbar-btn${open ? ' checked' : ''}`}
        data-command="toolbar.more"
        title={label}
        aria-label={label}
        aria-haspopup="menu"
        aria-expanded={open}
        onMouseDown={preventFocusLoss}
        onClick={() => setOpen(!open)}
      >
        <ChevronsRight className="vl-mirror-rtl" size={16} strokeWidth={1.75} aria-hidden="true" />
      </button>
      {open ? (
        <MenuList
          items={entries}
          depth={0}
          highlightFirst={false}
          keyboard={false}
          showMnemonics={false}
          onRun={(item) => {
            setOpen(false);
            runFromFrame(app, item.command, item.args, 'toolbar');
          }}
          onResult={(result) => {
            if (result === 'close') setOpen(false);
          }}
          register={register}
          className="vl-toolbar-more-list"
        />
      ) : null}
    </div>
  );
}

export function Toolbar() {
  const app = useFrameApp();
  const items = useObservable(app.toolbar.items);
  useEvents(app.commands.onDidChange, app.keybindings.onDidChange, app.context.onDidChange, app.menus.onDidChange);
  useObservable(app.docs.state);
  const known = items.filter((item) => app.commands.has(item.command));
  const rowRef = useRef<HTMLDivElement>(null);
  const fit = useOverflow(rowRef, known.map((item) => `${item.command}:${item.label ?? ''}`).join('\n'), MORE_WIDTH);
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
      <div ref={rowRef} className="vl-toolbar-items">
        {known.map((item, index) => {
          const command = app.commands.get(item.command)!;
          const separator = lastGroup !== null && lastGroup !== item.group;
          lastGroup = item.group;
          const hasChecked = command.checked !== undefined;
          const checked = hasChecked && app.commands.isChecked(item.command, item.args);
          const label = title(item.command, item.label);
          const hidden = index >= fit;
          return (
            <Fragment key={`${item.group}:${item.command}:${index}`}>
              {separator ? <span className="vl-toolbar-sep" hidden={hidden} /> : null}
              <button
                type="button"
                hidden={hidden}
                data-overflow-item=""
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
      </div>
      {fit < known.length ? (
        <ToolbarMore
          label={app.t('workbench:overflow.toolbar')}
          entries={known.slice(fit).map((item) => {
            const command = app.commands.get(item.command)!;
            return {
              type: 'command',
              command: item.command,
              args: item.args,
              label: menuLabel(app, item.label ?? command.title),
              enabled: app.commands.isEnabled(item.command),
              checked: command.checked !== undefined && app.commands.isChecked(item.command, item.args),
              keyLabel: app.keybindings.labelFor(item.command),
            };
          })}
        />
      ) : null}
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
