// The view toggles: word wrap, the toolbar, the status bar and the menu bar, and the menu bar's
// keyboard activation.
import { TextWrap } from 'lucide-react';
import { createElement } from 'react';
import { TOP_MENUS } from '../../services/ui/menus';
import type { Command } from '../../services/commands/commands';
import type { FrameApp } from '../../frame/deps';
import { frameServices } from '../../frame/frame-services';
import english from './locales/en.json';

const CATEGORY = 'common:menu.view';

export function showMenuBar(app: FrameApp, args: unknown): void {
  const { menuBar } = frameServices(app);
  const reveal = app.settings.get('view.menuBar') === false;
  const menu = (args as { menu?: unknown } | undefined)?.menu;
  if (typeof menu === 'string' && TOP_MENUS.some((m) => m.id === menu)) {
    menuBar.openWithKeyboard(menu, { first: true, reveal });
    return;
  }
  if (menuBar.state.get().open !== null) {
    menuBar.close();
    return;
  }
  menuBar.openWithKeyboard('file', { first: false, reveal });
}

export function registerView(app: FrameApp): void {
  app.i18n.addBundle('view', { en: english });
  app.settings.registerDefaults({
    'view.menuBar': true,
    'view.toolbar': true,
    'view.statusBar': true,
    'view.splitOrientation': 'vertical',
  });
  const toggle = (id: string, title: string, setting: string, extra: Partial<Command> = {}): Command => ({
    id,
    title,
    category: CATEGORY,
    run: () => app.settings.set(setting, app.settings.get(setting) === false),
    checked: () => app.settings.get(setting) !== false,
    ...extra,
  });
  app.commands.registerAll([
    toggle('view.toggleWordWrap', 'view:commands.toggleWordWrap', 'editor.wordWrap', {
      keywords: 'view:keywords.wordWrap',
      when: '!largeFile && !pagedDocument',
      run: () => app.settings.set('editor.wordWrap', app.settings.get('editor.wordWrap') !== true),
      checked: () => app.settings.get('editor.wordWrap') === true,
    }),
    toggle('view.toggleToolbar', 'view:commands.toggleToolbar', 'view.toolbar'),
    toggle('view.toggleStatusBar', 'view:commands.toggleStatusBar', 'view.statusBar'),
    toggle('view.toggleMenuBar', 'view:commands.toggleMenuBar', 'view.menuBar'),
    {
      id: 'view.showMenuBar',
      title: 'view:commands.showMenuBar',
      category: CATEGORY,
      keys: [{ key: 'F10', mac: '' }],
      when: "platform != 'macos' && !nativeMenu && !dialogOpen",
      recordable: false,
      run: (args) => showMenuBar(app, args),
    },
  ]);
  app.menus.add(
    'view',
    { command: 'view.toggleWordWrap', group: '3_wrap', order: 1 },
    { command: 'view.toggleToolbar', group: '9_chrome', order: 1 },
    { command: 'view.toggleStatusBar', group: '9_chrome', order: 2 },
    { command: 'view.toggleMenuBar', group: '9_chrome', order: 3, when: "platform != 'macos'" },
  );
  app.toolbar.add({
    group: '6_view',
    order: 1,
    command: 'view.toggleWordWrap',
    icon: createElement(TextWrap, { size: 16, strokeWidth: 1.75, 'aria-hidden': true }),
  });
}
