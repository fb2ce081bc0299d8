// The Shortcut Mapper's commands and menu entries.
import { createElement } from 'react';
import type { App } from '../../../services/app';
import { mapperActions } from './actions';
import { MAPPER_TABS, type MapperTabId } from './model';
import './mapper.css';

const WHEN = '!macroPlaying && !macroModalOpen';

/** `modal` runs the dialog while the macro commands are blocked. */
export function registerShortcutMapper(app: App, modal: <T>(run: () => Promise<T>) => Promise<T>): void {
  const actions = mapperActions(app);
  let open = false;
  const show = async (tab: MapperTabId): Promise<boolean> => {
    if (open) return false;
    open = true;
    try {
      const { ShortcutMapperDialog } = await import('./ShortcutMapperDialog');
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
  const tabOf = (args: unknown): MapperTabId => {
    const tab = args && typeof args === 'object' ? (args as { tab?: unknown }).tab : undefined;
    return MAPPER_TABS.includes(tab as MapperTabId) ? (tab as MapperTabId) : 'main';
  };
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
