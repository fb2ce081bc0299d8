// The Clipboard History panel: the list, newest first, and its footer.
import { useEffect, useRef, type KeyboardEvent } from 'react';
import type { App } from '../../services/app';
import { useObservable } from '../../services/ui/react/hooks';
import { sizeLabel, type ClipboardTool } from './clipboard-history';

const TOOLTIP_LENGTH = 1000;

export function ClipboardPanel({ app, tool }: { app: App; tool: ClipboardTool }) {
  const t = (key: string, values?: Record<string, unknown>) => app.t(`panels:${key}`, values);
  const { entries, skipped } = useObservable(tool.history.state);
  const selected = useObservable(tool.selected);
  const readable = useObservable(tool.readable);
  const persist = app.settings.get('clipboardHistory.persist') === true;
  const list = useRef<HTMLUListElement>(null);
  const index = Math.max(
    0,
    entries.findIndex((entry) => entry.id === selected),
  );
  useEffect(() => {
    list.current?.querySelector('.is-selected')?.scrollIntoView?.({ block: 'nearest' });
  }, [selected]);

  const select = (i: number) => tool.selected.set(entries[Math.max(0, Math.min(entries.length - 1, i))]?.id ?? null);
  const openMenu = (element: Element | null) => {
    if (!element) return;
    const box = element.getBoundingClientRect();
    app.contextMenu.show('clipboardHistory/context', box.left, box.bottom, element);
  };
  const onKeyDown = (event: KeyboardEvent) => {
    // The panel's own bound commands first (Enter pastes, Delete removes), for the selected entry.
    const binding = app.keybindings.bindingFor(event.nativeEvent);
    if (binding?.command.startsWith('clipboardHistory.')) {
      event.preventDefault();
      void app.commands.execute(binding.command, binding.args);
      return;
    }
    const moves: Record<string, number> = {
      ArrowDown: index + 1,
      ArrowUp: index - 1,
      Home: 0,
      End: entries.length - 1,
    };
    if (event.key in moves) {
      event.preventDefault();
      select(moves[event.key]!);
    } else if (event.key === 'ContextMenu' || (event.key === 'F10' && event.shiftKey)) {
      event.preventDefault();
      openMenu(list.current?.querySelector('.is-selected') ?? null);
    }
  };

  const skippedSize = skipped === null ? null : sizeLabel(skipped, app.i18n.locale);
  return (
    <div className="vl-cliphistory">
      {entries.length === 0 ? (
        <div className="vl-cliphistory-empty">{t('clip.empty')}</div>
      ) : (
        <ul
          ref={list}
          className="vl-cliphistory-list"
          tabIndex={0}
          role="listbox"
          aria-label={t('clip.title')}
          onKeyDown={onKeyDown}
          onFocus={() => selected === null && select(0)}
        >
          {entries.map((entry, i) => (
            <li
              key={entry.id}
              role="option"
              aria-selected={i === index}
              className={i === index && selected !== null ? 'is-selected' : undefined}
              title={entry.text.length > TOOLTIP_LENGTH ? `${entry.text.slice(0, TOOLTIP_LENGTH)}…` : entry.text}
              onClick={() => select(i)}
              onDoubleClick={() => {
                select(i);
                if (tool.paste(entry.id)) app.docs.activeView()?.focus();
              }}
              onContextMenu={(event) => {
                event.preventDefault();
                select(i);
                app.contextMenu.show('clipboardHistory/context', event.clientX, event.clientY);
              }}
            >
              <span className="vl-cliphistory-preview">{entry.preview}</span>
              {entry.lines > 1 && (
                <span className="vl-cliphistory-lines">{t('clip.lines', { count: entry.lines })}</span>
              )}
            </li>
          ))}
        </ul>
      )}
      <div className="vl-cliphistory-footer">
        {skippedSize && (
          <div className="vl-cliphistory-skipped">
            {t('clip.skipped', { size: t(`clip.${skippedSize.key}`, { value: skippedSize.value }) })}
          </div>
        )}
        <label title={t('clip.keepTooltip')}>
          <input
            type="checkbox"
            checked={persist}
            onChange={() => void app.commands.execute('clipboardHistory.togglePersist')}
          />{' '}
          {t('clip.keep')}
        </label>
        <div className="vl-cliphistory-hint">
          {!readable && <p>{t('clip.unreadable')}</p>}
          {persist && <p>{t('clip.persistWarning')}</p>}
          <p>{t('clip.limit')}</p>
        </div>
      </div>
    </div>
  );
}
