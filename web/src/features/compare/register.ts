// The feature registration `compare`: two documents side by side in the split window with their
// differences marked, the commands that start, end and export compares, their options, the
// status summary, and `compareToText` for the features that compare against a text of theirs.
import { EditorView } from '@codemirror/view';
import { createElement } from 'react';
import type { App } from '../../services/app';
import type { Command } from '../../services/commands/commands';
import { addPreferencePage, type PreferenceItem } from '../../services/preferences/model';
import { SCROLL_LINK } from '../../services/points/scroll-link';
import type { MenuItem } from '../../services/ui/menus';
import english from './locales/en.json';
import { CompareStatus } from './StatusItem';
import { CompareSessions, SETTINGS, SPACE_MODES, type CompareStatsView, type NavigateTo } from './view/sessions';
import { navigationBar } from './view/navbar';
import { compareField } from './view/state';
import './compare.css';

export const COMPARE_TO_TEXT = 'compare.compareToText';
const SOURCE = 'plugin:compare';
const CATEGORY = 'compare:category';

export interface CompareFeature {
  compareToText(title: string, text: string): Promise<void>;
  activeStats(): CompareStatsView | null;
  onDidChange: CompareSessions['onDidChange'];
  sessions: CompareSessions;
}

const NAVIGATION: ReadonlyArray<[NavigateTo, string]> = [
  ['first', 'Alt-Home'],
  ['previous', 'Alt-PageUp'],
  ['next', 'Alt-PageDown'],
  ['last', 'Alt-End'],
];

const TOGGLES = [
  'ignoreCase',
  'ignoreEmptyLines',
  'detectMoves',
  'showOnlyDiffs',
  'navigationBar',
  'syncScroll',
] as const;

export function registerCompare(app: App): CompareFeature {
  app.i18n.addBundle('compare', { en: english });
  app.settings.registerDefaults({ ...SETTINGS });
  const sessions = new CompareSessions(app);

  app.editor.registerExtension(() => [
    compareField,
    navigationBar,
    // Wrapped lines and font changes move the equal lines apart again: align after them.
    EditorView.updateListener.of((update) => {
      if (!update.geometryChanged && !update.heightChanged) return;
      const value = update.state.field(compareField, false);
      if (value) sessions.queueAlign(value.session);
    }),
  ]);

  const updateContext = () => {
    app.context.set('compareActive', sessions.active() !== null);
    app.context.set('compareAny', sessions.sessions.length > 0);
  };
  sessions.onDidChange(updateContext);
  updateContext();

  const setting = (name: string) => `compare.${name}`;
  const toggle = (name: (typeof TOGGLES)[number]): Command => ({
    id: `compare.${name}`,
    title: `compare:cmd.${name}`,
    category: CATEGORY,
    source: SOURCE,
    recordable: false,
    run: (args) => {
      const on = (args as { on?: unknown } | undefined)?.on;
      const value = typeof on === 'boolean' ? on : app.settings.get(setting(name)) !== true;
      app.settings.set(setting(name), value);
    },
    checked: () => app.settings.get(setting(name)) === true,
  });
  const plain = (id: string, title: string, when: string | undefined, run: () => unknown, key?: string): Command => ({
    id,
    title: `compare:cmd.${title}`,
    category: CATEGORY,
    source: SOURCE,
    recordable: false,
    ...(when ? { when } : {}),
    ...(key ? { keys: [{ key }] } : {}),
    run,
  });

  app.commands.registerAll([
    // Ctrl-Alt-c stays with the column editor, which had it first.
    plain('compare.compare', 'compare', 'hasDocument', () => sessions.compareDocuments()),
    plain('compare.lastSave', 'lastSave', 'hasFilePath', () => sessions.compareLastSave(), 'Ctrl-Alt-d'),
    plain('compare.clipboard', 'clipboard', 'hasDocument', () => sessions.compareClipboard(), 'Ctrl-Alt-v'),
    plain('compare.selections', 'selections', 'hasSubView', () => sessions.compareSelections(), 'Mod-Alt-n'),
    plain('compare.exportPatch', 'exportPatch', 'compareActive', () => sessions.exportUnifiedDiff()),
    plain('compare.clear', 'clear', 'compareActive', () => sessions.clearActive(), 'Mod-Alt-x'),
    plain('compare.clearAll', 'clearAll', 'compareAny', () => sessions.clearAll()),
    ...NAVIGATION.map(([to, key]): Command => ({
      ...plain(`compare.${to}`, to, 'compareActive', () => sessions.navigate(to), key),
      recordable: true,
    })),
    {
      id: 'compare.ignoreSpaces',
      title: 'compare:cmd.ignoreSpaces',
      category: CATEGORY,
      source: SOURCE,
      recordable: false,
      run: (args) => {
        const mode = (args as { mode?: unknown } | undefined)?.mode;
        const current = app.settings.get('compare.ignoreSpaces');
        if (SPACE_MODES.includes(mode as never)) app.settings.set('compare.ignoreSpaces', mode as string);
        else
          app.settings.set(
            'compare.ignoreSpaces',
            current === 'none' || !SPACE_MODES.includes(current as never) ? 'leadingTrailing' : 'none',
          );
      },
      checked: (args) => {
        const mode = (args as { mode?: unknown } | undefined)?.mode;
        const current = app.settings.get('compare.ignoreSpaces');
        return mode !== undefined ? current === mode : SPACE_MODES.includes(current as never) && current !== 'none';
      },
    },
    ...TOGGLES.map(toggle),
    plain('compare.settings', 'settings', undefined, () =>
      app.commands.execute('settings.preferences', { category: 'compare' }),
    ),
    {
      id: COMPARE_TO_TEXT,
      title: 'compare:cmd.compareToText',
      category: CATEGORY,
      source: SOURCE,
      recordable: false,
      palette: false,
      run: (args) => {
        const { title, text } = (args ?? {}) as { title?: unknown; text?: unknown };
        if (typeof title !== 'string' || typeof text !== 'string') return false;
        return sessions.compareToText(title, text);
      },
    },
  ]);

  const { menus } = app;
  menus.addSubmenu('plugins/compare', 'compare:menu.compare', { group: '2_builtin', order: 10 }, 'plugins');
  menus.add(
    'plugins/compare',
    { command: 'compare.compare', group: '1_compare', order: 1 },
    { command: 'compare.lastSave', group: '1_compare', order: 2 },
    { command: 'compare.clipboard', group: '1_compare', order: 3 },
    { command: 'compare.selections', group: '1_compare', order: 4 },
    { command: 'compare.exportPatch', group: '1_compare', order: 5 },
    { command: 'compare.clear', group: '2_clear', order: 1 },
    { command: 'compare.clearAll', group: '2_clear', order: 2 },
    { command: 'compare.first', group: '3_nav', order: 1 },
    { command: 'compare.previous', group: '3_nav', order: 2 },
    { command: 'compare.next', group: '3_nav', order: 3 },
    { command: 'compare.last', group: '3_nav', order: 4 },
    { command: 'compare.ignoreCase', group: '4_options', order: 2 },
    { command: 'compare.ignoreEmptyLines', group: '4_options', order: 3 },
    { command: 'compare.detectMoves', group: '4_options', order: 4 },
    { command: 'compare.showOnlyDiffs', group: '5_view', order: 1 },
    { command: 'compare.navigationBar', group: '5_view', order: 2 },
    { command: 'compare.syncScroll', group: '5_view', order: 3 },
    { command: 'compare.settings', group: '9_settings', order: 1 },
  );
  menus.addSubmenu(
    'plugins/compare/ignoreSpaces',
    'compare:menu.ignoreSpaces',
    { group: '4_options', order: 1 },
    'plugins/compare',
  );
  menus.addProvider('plugins/compare/ignoreSpaces', (): MenuItem[] =>
    SPACE_MODES.map((mode, order) => ({
      command: 'compare.ignoreSpaces',
      args: { mode },
      label: `compare:spaces.${mode}`,
      group: mode === 'none' ? '1_off' : '2_modes',
      order,
      checked: app.settings.get('compare.ignoreSpaces') === mode,
    })),
  );

  app.settings.onDidChange(({ keys }) => {
    if (keys.includes('compare.showOnlyDiffs') || keys.includes('compare.navigationBar')) sessions.redrawAll();
    if (keys.includes('compare.syncScroll')) sessions.syncNow();
  });

  // Equal offsets in both panes: the spacers keep equal lines at equal heights. The split view
  // may register after this feature, so the link is installed once it is there.
  let linked = false;
  const link = () => {
    const service = linked ? undefined : app.service(SCROLL_LINK);
    if (!service) return;
    linked = true;
    service.setLink({ map: (_pane, from) => sessions.linkedOffsets(from) });
  };
  link();
  sessions.onDidChange(link);
  // The folded runs' labels are in the UI language.
  app.i18n.onDidChangeLocale(() => sessions.redrawAll());

  addPreferencePage(app, {
    id: 'compare',
    label: () => app.t('compare:prefs.page'),
    group: 'common:menu.plugins',
    items: [
      {
        key: 'compare.ignoreSpaces',
        kind: 'select',
        category: 'general',
        labelKey: 'compare:cmd.ignoreSpaces',
        options: () => SPACE_MODES.map((mode) => ({ value: mode, label: app.t(`compare:spaces.${mode}`) })),
      },
      ...(
        ['ignoreCase', 'ignoreEmptyLines', 'detectMoves', 'showOnlyDiffs', 'navigationBar', 'syncScroll'] as const
      ).map((name): PreferenceItem => ({
        key: setting(name),
        kind: 'boolean',
        category: 'general',
        labelKey: `compare:cmd.${name}`,
        ...(name === 'detectMoves' ? { hintKey: 'compare:prefs.detectMovesHint' } : {}),
      })),
    ],
  });

  app.statusBar.add({
    id: 'compare',
    align: 'left',
    order: 30,
    render: () => createElement(CompareStatus, { app, sessions }),
  });

  return {
    compareToText: (title, text) => sessions.compareToText(title, text),
    activeStats: () => sessions.activeStats(),
    onDidChange: sessions.onDidChange,
    sessions,
  };
}
