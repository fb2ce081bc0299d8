// The feature registration `websearch`: the switchable "Web Search" extension that searches the
// selection or the word at the cursor with a user-editable list of engines.
import { createElement } from 'react';
import type { App } from '../../services/app';
import { defineExtension } from '../../services/extensions/registry';
import type { MenuItem } from '../../services/ui/menus';
import { toDisposable, type Disposable } from '../../base/events';
import { selectionOrWord } from '../../services/text/web-search';
import { addPreferenceItems, type PreferenceContext } from '../../services/preferences/model';
import { lazyView } from '../../services/ui/react/lazy-view';
import { DEFAULT_ENGINES, engineUrl, normalizeQuery, pickEngine, readEngines, SETTING_ENGINES } from './engines';
import english from './locales/en.json';
import { WINDOW } from '../../services/backend-domains';

export const WEBSEARCH_ID = 'vl.websearch';
const SUBMENU = 'editor/context/webSearch';

const GLOBE_ICON =
  '<svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.6" stroke-linecap="round"><circle cx="10" cy="10" r="7"/><path d="M3 10h14M10 3c2.2 2 2.2 12 0 14M10 3c-2.2 2-2.2 12 0 14"/><path d="M15.5 15.5 21 21"/></svg>';

function argsOf(args: unknown): Record<string, unknown> {
  return args && typeof args === 'object' ? (args as Record<string, unknown>) : {};
}

function activate(app: App): Disposable {
  const t = (key: string, vars?: Record<string, unknown>) => app.t(`websearch:${key}`, vars);
  const engines = () => readEngines(app.settings.get(SETTING_ENGINES));

  /** The search text of the active document; none for a paged one. */
  const documentText = (): string => {
    const doc = app.docs.active();
    const view = app.docs.activeView();
    if (!doc || !view || doc.paged || doc.largeFile?.mode === 'paged') return '';
    return normalizeQuery(selectionOrWord(view.state));
  };

  const search = async (args: unknown): Promise<boolean> => {
    const list = engines();
    if (list.length === 0) {
      app.notifications.info(t('notify.noEngines'));
      return false;
    }
    const given = argsOf(args);
    const engine = pickEngine(list, given.engine);
    if (!engine) {
      app.notifications.warn(t('notify.unknownEngine', { engine: String(given.engine) }));
      return false;
    }
    const text = typeof given.text === 'string' ? normalizeQuery(given.text) : documentText();
    if (!text) {
      app.notifications.info(t('notify.noText'));
      return false;
    }
    try {
      await app.service(WINDOW).openExternal(engineUrl(engine, text));
      return true;
    } catch (error) {
      app.notifications.error(t('notify.openFailed'), error instanceof Error ? error.message : String(error));
      return false;
    }
  };

  const searchWith = (name: string, index: number, group: string, order: number): MenuItem => ({
    command: 'webSearch.search',
    label: t('menu.searchWith', { name }),
    literal: true,
    args: { engine: index },
    group,
    order,
  });
  const ready = () => {
    const list = engines();
    return list.length > 0 && documentText() !== '' ? list : null;
  };

  const disposables: Disposable[] = [
    app.commands.registerAll([
      {
        id: 'webSearch.search',
        title: 'websearch:cmd.search',
        category: 'websearch:category',
        when: 'hasDocument',
        recordable: false,
        run: search,
      },
      {
        id: 'webSearch.options',
        title: 'websearch:cmd.options',
        category: 'websearch:category',
        recordable: false,
        run: () => app.commands.execute('settings.preferences', { category: 'searchEngine' }),
      },
    ]),
    app.menus.addProvider('editor/context', () => {
      const list = ready();
      return list ? [searchWith(list[0]!.name, 0, '5_onSelection', 10)] : [];
    }),
    app.menus.addSubmenu(SUBMENU, 'websearch:menu.submenu', { group: '5_onSelection', order: 11 }),
    app.menus.addProvider(SUBMENU, () => {
      const list = ready();
      if (!list) return [];
      const items = list.length >= 2 ? list.map((engine, i) => searchWith(engine.name, i, '1_engines', i)) : [];
      return [...items, { command: 'webSearch.options', label: 'websearch:menu.edit', group: '9_options' }];
    }),
    addPreferenceItems(app, [
      {
        key: SETTING_ENGINES,
        kind: 'custom',
        category: 'searchEngine',
        labelKey: 'websearch:prefs.label',
        hintKey: 'websearch:prefs.hint',
        render: lazyView(async () => {
          const { EngineEditor } = await import('./EngineEditor');
          return (ctx: PreferenceContext) => createElement(EngineEditor, { app: ctx.app });
        }),
      },
    ]),
  ];
  return toDisposable(() => disposables.forEach((d) => d.dispose()));
}

export function registerWebSearch(app: App): void {
  app.i18n.addBundle('websearch', { en: english });
  app.settings.registerDefaults({ [SETTING_ENGINES]: DEFAULT_ENGINES.map((engine) => ({ ...engine })) });
  defineExtension(app, {
    id: WEBSEARCH_ID,
    name: 'websearch:ext.name',
    description: 'websearch:ext.description',
    icon: GLOBE_ICON,
    activate,
  });
}
