// The feature registration `findinfiles`: the Find in Files tab, its commands and the
// Replace in Files confirmation, progress and report.
import { createElement } from 'react';
import type { App } from '../../services/app';
import { SEARCH_SERVICE } from '../../services/points/search';
import { SETTINGS } from '../../services/search/service';
import { loadOnce } from '../../base/load-once';
import { lazyView } from '../../services/ui/react/lazy-view';
import type { FindInFilesController } from './controller';
import {
  buildAction,
  defaultFifOptions,
  DIRECTORY_HISTORY,
  FILTERS_HISTORY,
  MAX_SIZE_SETTING,
  mergeAction,
  OPTIONS_SETTING,
} from './options';
import english from './locales/en.json';
import { WINDOW } from '../../services/backend-domains';
import { featureEvents } from '../../services/contributions/registry';

export const TAB_ID = 'findInFiles';

export function registerFindInFiles(app: App): void {
  const service = app.service(SEARCH_SERVICE);
  if (!service) {
    console.warn('[vantorel] Find in Files needs the search feature');
    return;
  }
  app.i18n.addBundle('findinfiles', { en: english });
  app.settings.registerDefaults({
    [MAX_SIZE_SETTING]: 100,
    [FILTERS_HISTORY]: [],
    [DIRECTORY_HISTORY]: [],
    [OPTIONS_SETTING]: { ...defaultFifOptions },
  });
  const t = (key: string, args?: Record<string, unknown>) => app.t(`findinfiles:${key}`, args);
  let skipFollowOnce = false;
  const shown = () => {
    const { open, tab } = service.dialog.get();
    return open && tab === TAB_ID;
  };

  // The searching and replacing code loads when the tab first shows or a search first runs.
  let started: FindInFilesController | null = null;
  const controller = loadOnce(async () => {
    const { FindInFilesController } = await import('./controller');
    const created = new FindInFilesController(app, service);
    created.options.subscribe(() => {
      if (created.options.get().followCurrentDoc) follow();
    });
    created.running.subscribe(() => app.menus.invalidate());
    started = created;
    if (shown()) follow();
    return created;
  });

  const follow = () => {
    if (skipFollowOnce) {
      skipFollowOnce = false;
      return;
    }
    if (!started?.options.get().followCurrentDoc) return;
    const folder = app.docs.active()?.directory;
    if (folder && folder !== started.options.get().directory) started.setOptions({ directory: folder });
  };
  featureEvents(app, 'findinfiles').on('activeEditorChanged', () => {
    if (shown()) follow();
  });

  const browse = async (loaded: FindInFilesController) => {
    const start = loaded.options.get().directory || app.lastDir || app.homeDir;
    const chosen = await app.service(WINDOW).showOpenDialog({
      title: t('dialog.chooseFolder'),
      defaultPath: start,
      directory: true,
      multiple: false,
    });
    if (chosen && chosen[0]) loaded.setOptions({ directory: chosen[0] });
    document.getElementById('vl-fif-directory')?.focus();
  };

  const runFromTab = async (action: 'findAll' | 'replace') => {
    const record = buildAction(action, service.form.get(), (await controller()).options.get());
    if (action === 'replace' && record.search !== '' && record.directory !== '') {
      const answer = await app.dialogs.message({
        kind: 'question',
        title: t('confirm.title'),
        message: t('confirm.message', {
          text: record.search,
          replace: record.replace,
          filters: record.filters || '*.*',
          dir: record.directory,
        }),
        detail: t('confirm.detail'),
        buttons: [
          { id: 'replace', label: t('confirm.button'), primary: true },
          { id: 'cancel', label: app.t('common:actions.cancel') },
        ],
        cancelId: 'cancel',
      });
      document.getElementById('vl-find-what')?.focus();
      if (answer !== 'replace') return;
    }
    void app.commands.execute('search.findInFilesExecute', record, 'api');
  };

  service.registerTab({
    id: TAB_ID,
    title: 'findinfiles:tab',
    render: lazyView(async () => {
      const [{ FifTab }, loaded] = await Promise.all([import('./FifTab'), controller()]);
      return () =>
        createElement(FifTab, {
          app,
          service,
          controller: loaded,
          run: (a) => void runFromTab(a),
          browse: () => void browse(loaded),
        });
    }),
    onShow: follow,
    onEnter: () => void runFromTab('findAll'),
  });

  app.context.set('findInFilesRunning', () => started?.running.get() ?? false);

  app.commands.registerAll([
    {
      id: 'search.findInFiles',
      title: 'findinfiles:commands.findInFiles',
      category: 'search:category',
      recordable: false,
      keys: [{ key: 'Mod-Shift-f' }],
      run: async (args: unknown) => {
        const loaded = await controller();
        const a = args && typeof args === 'object' ? (args as { directory?: unknown; filters?: unknown }) : {};
        const changes: { directory?: string; filters?: string } = {};
        if (typeof a.directory === 'string' && a.directory.trim() !== '') changes.directory = a.directory.trim();
        if (typeof a.filters === 'string') changes.filters = a.filters;
        if (Object.keys(changes).length) loaded.setOptions(changes);
        skipFollowOnce = changes.directory !== undefined;
        service.open(TAB_ID);
        skipFollowOnce = false;
      },
    },
    {
      id: 'search.findInFilesExecute',
      title: 'findinfiles:commands.execute',
      category: 'search:category',
      palette: false,
      recordable: true,
      run: async (args: unknown) => {
        const loaded = await controller();
        const record = mergeAction(buildAction('findAll', service.form.get(), loaded.options.get()), args);
        service.pushHistory(SETTINGS.history, record.search);
        service.pushHistory(FILTERS_HISTORY, record.filters);
        service.pushHistory(DIRECTORY_HISTORY, record.directory);
        if (record.action === 'findAll') return loaded.findAll(record);
        service.pushHistory(SETTINGS.replaceHistory, record.replace);
        const { ReplaceProgressDialog } = await import('./ReplaceProgressDialog');
        let closeDialog: (() => void) | null = null;
        const unsubscribe = loaded.replaceProgress.subscribe(() => {
          if (loaded.replaceProgress.get() && !closeDialog) {
            void app.dialogs.show<void>((close) => {
              closeDialog = () => close();
              return createElement(ReplaceProgressDialog, { app, controller: loaded, close: () => close() });
            }, undefined);
          }
        });
        try {
          return await loaded.replaceInFiles(record);
        } finally {
          unsubscribe();
          (closeDialog as (() => void) | null)?.();
        }
      },
    },
    {
      id: 'search.findInFilesStop',
      title: 'findinfiles:commands.stop',
      category: 'search:category',
      when: 'findInFilesRunning',
      recordable: false,
      run: () => started?.stop(),
    },
  ]);
  app.menus.add(
    'search',
    { command: 'search.findInFiles', group: '1_find', order: 1.5 },
    { command: 'search.findInFilesStop', group: '3_results', order: 4, when: 'findInFilesRunning' },
  );
}
