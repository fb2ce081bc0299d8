// The Shortcut Mapper's commands and menu entries.
import { createElement } from 'react';
import type { App } from '../../../services/app';
import { loadOnce } from '../../../base/load-once';
import type { MapperTabId } from './model';
import './mapper.css';

const WHEN = '!macroPlaying && !macroModalOpen';

/** `modal` runs the dialog while the macro commands are blocked. */
export function registerShortcutMapper(app: App, modal: <T>(run: () => Promise<T>) => Promise<T>): void {
  // The dialog, its rows and actions arrive when it is first opened.
  const mapper = loadOnce(async () => {
    const [{ ShortcutMapperDialog }, { mapperActions }, { MAPPER_TABS }] = await Promise.all([
      import('./ShortcutMapperDialog'),
      import('./actions'),
      import('./model'),
    ]);
    return { ShortcutMapperDialog, actions: mapperActions(app), tabs: MAPPER_TABS };
  });
  let open = false;
  /** Opens the dialog on the tab asked for, or on the main tab when there is no such tab. */
  const show = async (requested: unknown): Promise<boolean> => {
    if (open) return false;
    open = true;
    try {
      const { ShortcutMapperDialog, actions, tabs } = await mapper();
      const tab = tabs.includes(requested as MapperTabId) ? (requested as MapperTabId) : 'main';
      await modal(() =>
        app.dialogs.show<void>(
          (close) => createElement(ShortcutMapperDialog, { actions, initialTab: tab, close }),
          undefined,
        ),
      );
    } finally {
      open = false;
      app.docs.activeView()?.focus();
    }
    return true;
  };
  const tabOf = (args: unknown): unknown =>
    args && typeof args === 'object' ? (args as { tab?: unknown }).tab : undefined;
  app.commands.registerAll([
    {
      id: 'settings.shortcutMapper',
      title: 'macros:cmd.shortcutMapper',
      keywords: 'macros:keywords.shortcutMapper',
      category: 'common:menu.settings',
      when: WHEN,
      recordable: false,
      run: (args) => show(tabOf(args)),
    },
    {
      id: 'macro.modifyShortcuts',
      title: 'macros:cmd.modifyShortcuts',
      category: 'common:menu.macro',
      when: WHEN,
      recordable: false,
      run: () => show('macros'),
    },
  ]);
  app.menus.add('macro', { command: 'macro.modifyShortcuts', group: '2_manage' });
  app.menus.add('settings', { command: 'settings.shortcutMapper', group: '1_preferences', order: 30 });
}
