// The feature registration `compare`: two documents side by side in the split window with their
// differences marked, the commands that start, end and export compares, their options, the
// status summary, and `compareToText` for the features that compare against a text of theirs.
import type { App } from '../../services/app';
import { loadOnce, type LoadOnce } from '../../base/load-once';
import type { Command } from '../../services/commands/commands';
import { addPreferencePage, type PreferenceItem } from '../../services/preferences/model';
import type { MenuItem } from '../../services/ui/menus';
import english from './locales/en.json';
import { SETTINGS, SPACE_MODES } from './options';
import { PreviousActive } from './previous-active';
import type { CompareSessions, NavigateTo } from './view/sessions';
import './compare.css';
import { featureEvents } from '../../services/contributions/registry';

export const COMPARE_TO_TEXT = 'compare.compareToText';
const SOURCE = 'plugin:compare';
const CATEGORY = 'compare:category';

const NAVIGATION: ReadonlyArray<[NavigateTo, string]> = [
  ['first', 'Alt-Home'],
  ['previous', 'Alt-PageUp'],
  ['next', 'Alt-PageDown'],
  ['last', 'Alt-End'],
];

/** The commands that start, export and end compares: name, when, what it does, key. */
const SESSION_COMMANDS: ReadonlyArray<[string, string, (sessions: CompareSessions) => unknown, string?]> = [
  ['compare', 'hasDocument', (s) => s.compareDocuments(), 'Mod-Alt-c'],
  ['lastSave', 'hasFilePath', (s) => s.compareLastSave(), 'Ctrl-Alt-d'],
  ['clipboard', 'hasDocument', (s) => s.compareClipboard(), 'Ctrl-Alt-v'],
  ['selections', 'hasSubView', (s) => s.compareSelections(), 'Mod-Alt-n'],
  ['exportPatch', 'compareActive', (s) => s.exportUnifiedDiff()],
  ['clear', 'compareActive', (s) => s.clearActive(), 'Mod-Alt-x'],
  ['clearAll', 'compareAny', (s) => s.clearAll()],
];

const TOGGLES = [
  'ignoreCase',
  'ignoreEmptyLines',
  'detectMoves',
  'showOnlyDiffs',
  'navigationBar',
  'syncScroll',
] as const;

/** Registers the compare commands, menus and settings; the sessions load with the first compare. */
export function registerCompare(app: App): LoadOnce<CompareSessions> {
  app.i18n.addBundle('compare', { en: english });
  app.settings.registerDefaults({ ...SETTINGS });
  const previousActive = new PreviousActive(app);
  const sessions = loadOnce(async () => (await import('./runtime')).startCompare(app, previousActive));
  // No compare runs before the code has arrived.
  app.context.set('compareActive', false);
  app.context.set('compareAny', false);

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
    ...SESSION_COMMANDS.map(([name, when, run, key]) => plain(`compare.${name}`, name, when, sessions.use(run), key)),
    ...NAVIGATION.map(([to, key]): Command => ({
      ...plain(
        `compare.${to}`,
        to,
        'compareActive',
        sessions.use((s) => s.navigate(to)),
        key,
      ),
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
        return sessions.use((s) => s.compareToText(title, text))();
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
  // Plain items, declared with the feature: the submenu is whole before the code arrives.
  menus.add(
    'plugins/compare/ignoreSpaces',
    ...SPACE_MODES.map((mode, order): MenuItem => ({
      command: 'compare.ignoreSpaces',
      args: { mode },
      label: `compare:spaces.${mode}`,
      group: mode === 'none' ? '1_off' : '2_modes',
      order,
    })),
  );

  // The options' check marks follow their settings, loaded or not.
  featureEvents(app, 'compare').on('configurationChanged', ({ keys }) => {
    if (keys.some((key) => key.startsWith('compare.'))) app.menus.invalidate();
  });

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

  return sessions;
}
