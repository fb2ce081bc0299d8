// The feature registration `todopanel`: the TODO & Annotations panel and its toggle.
import { createElement } from 'react';
import type { App } from '../../services/app';
import english from './locales/en.json';
import { lazyView } from '../../services/ui/react/lazy-view';
import './todopanel.css';

export const PANEL_ID = 'todoPanel';
export const TOGGLE_COMMAND = 'tools.todoPanel';

export function registerTodoPanel(app: App): void {
  app.i18n.addBundle('todopanel', { en: english });
  app.commands.register({
    id: TOGGLE_COMMAND,
    title: 'todopanel:cmd.toggle',
    category: 'todopanel:category',
    recordable: false,
    run: () => app.panels.toggle(PANEL_ID),
    checked: () => app.panels.isOpen(PANEL_ID),
  });
  app.menus.add('tools/devStudio', { command: TOGGLE_COMMAND, group: '1_inspect', order: 60 });
  app.panels.register({
    id: PANEL_ID,
    title: 'todopanel:title',
    region: 'bottom',
    toggleCommand: TOGGLE_COMMAND,
    // The panel's code and its scan load the first time it is shown.
    render: lazyView(async () => {
      const [{ TodoModel }, { TodoPanel }] = await Promise.all([import('./model'), import('./TodoPanel')]);
      const model = new TodoModel(app);
      return () => createElement(TodoPanel, { model });
    }),
  });
}
