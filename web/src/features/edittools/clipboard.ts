// The Clipboard History tool: its commands, panel, sources and the optional history file.
import { createElement } from 'react';
import type { App } from '../../services/app';
import { Observable } from '../../base/events';
import { lazyView } from '../../services/ui/react/lazy-view';
import { ClipboardHistory, clampMax, DEFAULT_MAX, type ClipboardTool } from './clipboard-history';
import { watchClipboard } from './clipboard-sources';
import { copyText, insertText } from '../../services/editor/tool-text';
import { CONFIG } from '../../services/backend-domains';
import { featureEvents } from '../../services/contributions/registry';

export const CLIPBOARD_PANEL = 'clipboardHistory';
export const HISTORY_FILE = 'clipboardHistory.json';
export const SETTING_MAX = 'clipboardHistory.max';
export const SETTING_PERSIST = 'clipboardHistory.persist';
const WRITE_DELAY = 500;

/** Puts the saved history under what is recorded, when it is kept; settles once read (or not there). */
async function restoreHistory(app: App, history: ClipboardHistory, persist: () => boolean): Promise<void> {
  if (!persist()) return;
  let text: string | null;
  try {
    text = await app.service(CONFIG).configRead(HISTORY_FILE);
  } catch (error) {
    console.error('[vantorel] could not read the clipboard history', error);
    return;
  }
  if (text === null) return;
  let saved: unknown;
  try {
    saved = JSON.parse(text);
  } catch {
    return;
  }
  const entries = (saved as { entries?: unknown })?.entries;
  if (Array.isArray(entries)) history.restore(entries.filter((e): e is string => typeof e === 'string'));
}

export function registerClipboardHistory(app: App): ClipboardTool {
  app.settings.registerDefaults({ [SETTING_MAX]: DEFAULT_MAX, [SETTING_PERSIST]: false });
  const history = new ClipboardHistory(clampMax(app.settings.get(SETTING_MAX)));
  const selected = new Observable<number | null>(null);
  const readable = new Observable(true);
  const persist = () => app.settings.get(SETTING_PERSIST) === true;

  // The saved history, read as the code arrives: copies recorded before stay on top of it.
  const restored = restoreHistory(app, history, persist);

  // The history file: written a moment after the last change, at once before quitting; never
  // before the saved one is read, so a copy made meanwhile does not write over it.
  let timer: ReturnType<typeof setTimeout> | null = null;
  const writeNow = async () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    await restored;
    const body = `${JSON.stringify({ version: 1, entries: history.entries.map((entry) => entry.text) }, null, 2)}\n`;
    try {
      await app.service(CONFIG).configWrite(HISTORY_FILE, body);
    } catch (error) {
      console.error('[vantorel] could not write the clipboard history', error);
    }
  };
  const flush = () => (timer !== null ? writeNow() : undefined);
  history.state.subscribe(() => {
    if (!persist()) return;
    if (timer !== null) clearTimeout(timer);
    timer = setTimeout(() => void writeNow(), WRITE_DELAY);
  });
  app.onBeforeQuit(flush);
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'hidden') void flush();
  });
  featureEvents(app, 'edittools').on('configurationChanged', ({ keys }) => {
    if (keys.includes(SETTING_MAX)) history.setMax(clampMax(app.settings.get(SETTING_MAX)));
    if (!keys.includes(SETTING_PERSIST)) return;
    if (persist()) void writeNow();
    else {
      if (timer !== null) clearTimeout(timer);
      timer = null;
      app
        .service(CONFIG)
        .configDelete(HISTORY_FILE)
        .catch((error: unknown) => console.error('[vantorel] could not delete the clipboard history', error));
    }
  });

  watchClipboard(
    app,
    (text) => history.add(text),
    () => readable.set(false),
  );

  const entryOf = (id?: number) => {
    const entries = history.entries;
    const chosen = id ?? selected.get();
    return entries.find((entry) => entry.id === chosen) ?? entries[0] ?? null;
  };
  const argsOf = (args: unknown) =>
    args && typeof args === 'object' ? (args as { text?: unknown; index?: unknown }) : {};
  const paste = (id?: number) => {
    const entry = entryOf(id);
    return entry ? insertText(app, entry.text) : false;
  };
  const copy = async (id?: number) => {
    const entry = entryOf(id);
    if (!entry) return false;
    if (!(await copyText(entry.text))) {
      app.notifications.error(app.t('lineops:clipboardWriteFailed'));
      return false;
    }
    history.add(entry.text);
    selected.set(history.entries[0]?.id ?? null);
    return true;
  };
  const byIndex = (args: unknown): number | undefined => {
    const index = argsOf(args).index;
    return typeof index === 'number' ? history.entries[index]?.id : undefined;
  };

  app.context.set('clipboardHistoryFocus', () => document.activeElement?.closest('.vl-cliphistory-list') != null);
  const category = 'panels:clip.category';
  app.commands.registerAll([
    {
      id: `${CLIPBOARD_PANEL}.toggle`,
      title: 'panels:clip.title',
      category,
      recordable: false,
      run: () => app.panels.toggle(CLIPBOARD_PANEL),
      checked: () => app.panels.isOpen(CLIPBOARD_PANEL),
    },
    {
      id: `${CLIPBOARD_PANEL}.paste`,
      title: 'panels:clip.paste',
      category,
      when: 'editorWritable',
      keys: [{ key: 'Enter', when: 'clipboardHistoryFocus' }],
      run: (args) => {
        const text = argsOf(args).text;
        return typeof text === 'string' ? insertText(app, text) : paste(byIndex(args));
      },
    },
    { id: `${CLIPBOARD_PANEL}.copy`, title: 'panels:clip.copy', category, run: (args) => copy(byIndex(args)) },
    {
      id: `${CLIPBOARD_PANEL}.delete`,
      title: 'panels:clip.delete',
      category,
      keys: [
        { key: 'Delete', when: 'clipboardHistoryFocus' },
        { key: '', mac: 'Cmd-Backspace', when: 'clipboardHistoryFocus' },
      ],
      run: (args) => {
        const entry = entryOf(byIndex(args));
        return entry ? history.remove(entry.id) : false;
      },
    },
    { id: `${CLIPBOARD_PANEL}.clear`, title: 'panels:clip.clear', category, run: () => (history.clear(), true) },
    {
      id: `${CLIPBOARD_PANEL}.togglePersist`,
      title: 'panels:clip.keep',
      category,
      recordable: false,
      run: () => (app.settings.set(SETTING_PERSIST, !persist()), true),
      checked: () => persist(),
    },
  ]);
  app.menus.add('edit', { command: `${CLIPBOARD_PANEL}.toggle`, group: '7_column', order: 21 });
  app.menus.add(
    'clipboardHistory/context',
    { command: `${CLIPBOARD_PANEL}.paste`, group: '1_entry', order: 1 },
    { command: `${CLIPBOARD_PANEL}.copy`, group: '1_entry', order: 2 },
    { command: `${CLIPBOARD_PANEL}.delete`, group: '1_entry', order: 3 },
    {
      command: `${CLIPBOARD_PANEL}.clear`,
      label: 'panels:clip.clearAll',
      group: '2_all',
      order: 1,
      when: 'clipboardHistoryHasEntries',
    },
    { command: `${CLIPBOARD_PANEL}.togglePersist`, group: '9_options', order: 1 },
  );
  app.context.set('clipboardHistoryHasEntries', () => history.entries.length > 0);

  const tool: ClipboardTool = { history, selected, readable, persist, paste, copy };
  app.panels.register({
    id: CLIPBOARD_PANEL,
    title: 'panels:clip.title',
    region: 'right',
    toggleCommand: `${CLIPBOARD_PANEL}.toggle`,
    render: lazyView(async () => {
      const { ClipboardPanel } = await import('./ClipboardPanel');
      return () => createElement(ClipboardPanel, { app, tool });
    }),
  });
  return tool;
}
