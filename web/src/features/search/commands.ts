// The search commands, their keys and menus.
import type { App } from '../../services/app';
import type { Command } from '../../services/commands/commands';
import { seedText, spansLines } from '../../base/search/matching';
import { reducedQuery, type SearchForm } from '../../base/search/query';
import type { Action, ExecuteArgs, SearchActions } from './actions';
import { pagedNavigator } from './paged';
import type { LoadOnce } from '../../base/load-once';
import { nextFocus } from '../../services/keybindings/key-hold';
import { parseRowId, rowId } from '../../services/search/results';
import { SETTINGS, type SearchService } from '../../services/search/service';
import type { ResultsJumper } from './jump';

export const RESULTS_PANEL = 'search.results';
// How long held keys wait for a dialog to take focus before they go on to the editor.
const DIALOG_FOCUS_LIMIT_MS = 3000;

/** What the commands load on first use: the actions behind them and the dialogs. */
export interface SearchCode {
  actions: SearchActions;
  FindDialog: (typeof import('./FindDialog'))['FindDialog'];
  showGoTo: (typeof import('./GoToDialog'))['showGoTo'];
}
const CATEGORY = 'search:category';
const title = (id: string) => `search:commands.${id}`;

export function searchCommands(
  app: App,
  service: SearchService,
  code: LoadOnce<SearchCode>,
  jumper: ResultsJumper,
): Command[] {
  // Once the code has loaded a command runs at once, taking the text as it stands when asked.
  const withCode =
    <A extends unknown[], R>(body: (loaded: SearchCode, ...args: A) => R) =>
    (...args: A): R | Promise<Awaited<R>> =>
      code.loaded ? body(code.loaded, ...args) : code.use(body)(...args);
  const execute = (args: unknown) => app.commands.execute('search.execute', args, 'api');
  const queryArg = (args: unknown): Partial<SearchForm> | undefined =>
    args && typeof args === 'object' ? (args as Partial<SearchForm>) : undefined;
  const action = (id: string, name: Action, keys?: Command['keys'], extra: Partial<SearchForm> = {}): Command => ({
    id,
    title: title(id.slice('search.'.length)),
    category: CATEGORY,
    when: 'hasDocument',
    recordable: false,
    ...(keys ? { keys } : {}),
    run: (args) => {
      const given = queryArg(args);
      const hasExtra = Object.keys(extra).length > 0;
      if (!given && !hasExtra) return execute({ action: name });
      // Only a direction given: the paged viewer still takes its own query over the current one.
      return execute({
        action: name,
        query: { ...(given ?? service.currentQuery()), ...extra },
        ...(given ? {} : { withoutQuery: true }),
      });
    },
  });

  // A dialog opened before its code is in shows once it arrives; the keys typed meanwhile are
  // held and typed into it once it has focus, not into the editor behind it.
  const withDialogCode = async <R>(show: (loaded: SearchCode) => R): Promise<Awaited<R>> => {
    if (code.loaded) return await show(code.loaded);
    const release = app.keybindings.holdKeys();
    let result: R;
    try {
      const loaded = await code();
      const focused = nextFocus(DIALOG_FOCUS_LIMIT_MS);
      result = show(loaded);
      // Go To's answer comes when it closes: the keys go on once it has focus.
      await focused;
    } finally {
      release();
    }
    return await result;
  };

  const openDialog = (tab: 'find' | 'replace' | 'mark') => withDialogCode(() => showDialog(tab));

  const showDialog = (tab: 'find' | 'replace' | 'mark') => {
    const doc = app.docs.active();
    const nav = pagedNavigator(doc);
    if (doc?.paged && nav) return nav.openFind(reducedQuery(service.currentQuery()));
    if (doc && !doc.paged) {
      const state = doc.state;
      const changes: Partial<SearchForm> = { inSelection: spansLines(state) };
      if (app.settings.get(SETTINGS.dontFill) !== true) {
        const max = Number(app.settings.get(SETTINGS.fillMaxChars));
        const seed = seedText(state, max > 0 ? max : 1024, app.settings.get(SETTINGS.useWordAtCaret) !== false);
        if (seed !== null) changes.search = seed;
      }
      service.setForm(changes);
    }
    service.clearStatus();
    service.open(tab);
  };

  const stepResult = (forward: boolean) => {
    const sets = service.results.sets.get();
    const cur = service.results.current.get();
    const set = (cur && sets.find((s) => s.id === parseRowId(cur).set)) || sets[0];
    const hits = set ? service.results.hitsOf(set.id) : [];
    if (!set || hits.length === 0) {
      service.report(app.t('search:status.noResults'), 'info');
      return false;
    }
    const at = cur ? hits.findIndex(([f, h]) => rowId(set.id, f, h) === cur) : -1;
    const next = at < 0 ? (forward ? 0 : hits.length - 1) : (at + (forward ? 1 : -1) + hits.length) % hits.length;
    const [f, h] = hits[next]!;
    return jumper.jump(set.id, f, h);
  };

  return [
    {
      id: 'search.execute',
      title: title('execute'),
      category: CATEGORY,
      palette: false,
      recordable: true,
      run: withCode(({ actions }, args: ExecuteArgs) => actions.execute(args)),
    },
    {
      id: 'search.find',
      title: title('find'),
      category: CATEGORY,
      recordable: false,
      keys: [{ key: 'Mod-f' }],
      run: () => openDialog('find'),
    },
    {
      id: 'search.replace',
      title: title('replace'),
      category: CATEGORY,
      recordable: false,
      keys: [{ key: 'Mod-h', mac: 'Mod-Alt-f' }],
      run: () => openDialog('replace'),
    },
    {
      id: 'search.mark',
      title: title('mark'),
      category: CATEGORY,
      recordable: false,
      keys: [{ key: 'Mod-m', mac: '' }],
      run: () => openDialog('mark'),
    },
    action('search.findNext', 'findNext', [{ key: 'F3' }, { key: '', mac: 'Mod-g' }], { backward: false }),
    action('search.findPrevious', 'findNext', [{ key: 'Shift-F3' }, { key: '', mac: 'Mod-Shift-g' }], {
      backward: true,
    }),
    {
      id: 'search.selectAndFindNext',
      title: title('selectAndFindNext'),
      category: CATEGORY,
      when: 'hasDocument',
      recordable: false,
      keys: [{ key: 'Mod-F3' }],
      run: () => execute({ action: 'findNext', selectWord: true, query: { backward: false } }),
    },
    {
      id: 'search.selectAndFindPrevious',
      title: title('selectAndFindPrevious'),
      category: CATEGORY,
      when: 'hasDocument',
      recordable: false,
      keys: [{ key: 'Mod-Shift-F3' }],
      run: () => execute({ action: 'findNext', selectWord: true, query: { backward: true } }),
    },
    action('search.count', 'count'),
    action('search.findAllInCurrentDocument', 'findAllInCurrent'),
    action('search.findAllInOpenedDocuments', 'findAllInAll'),
    action('search.replaceNext', 'replace'),
    action('search.replaceAll', 'replaceAll'),
    action('search.replaceAllInOpenedDocuments', 'replaceAllInAll'),
    action('search.markAll', 'markAll'),
    {
      id: 'search.clearMarks',
      title: title('clearMarks'),
      category: CATEGORY,
      when: 'hasDocument',
      recordable: true,
      run: withCode(({ actions }) => actions.clearMarks()),
    },
    {
      id: 'search.copyMarked',
      title: title('copyMarked'),
      category: CATEGORY,
      when: 'hasDocument',
      recordable: true,
      run: withCode(({ actions }) => actions.copyMarked()),
    },
    {
      id: 'search.goToLine',
      title: title('goToLine'),
      category: CATEGORY,
      when: 'hasDocument',
      recordable: false,
      keys: [{ key: 'Mod-g', mac: 'Mod-l' }],
      run: (args: unknown) => {
        const a = args && typeof args === 'object' ? (args as { line?: unknown; offset?: unknown }) : {};
        if (a.line !== undefined || a.offset !== undefined)
          return execute({ action: 'goTo', line: a.line, offset: a.offset });
        return withDialogCode(({ showGoTo }) => showGoTo(app));
      },
    },
    {
      id: 'search.toggleResults',
      title: title('toggleResults'),
      category: CATEGORY,
      recordable: false,
      keys: [{ key: 'F7' }],
      run: () => app.panels.toggle(RESULTS_PANEL),
      checked: () => app.panels.isOpen(RESULTS_PANEL),
    },
    {
      id: 'search.nextResult',
      title: title('nextResult'),
      category: CATEGORY,
      recordable: true,
      keys: [{ key: 'F4' }],
      run: () => stepResult(true),
    },
    {
      id: 'search.previousResult',
      title: title('previousResult'),
      category: CATEGORY,
      recordable: true,
      keys: [{ key: 'Shift-F4' }],
      run: () => stepResult(false),
    },
  ];
}

export function registerSearchMenus(app: App): void {
  const { menus } = app;
  menus.add(
    'search',
    { command: 'search.find', group: '1_find', order: 1 },
    { command: 'search.findNext', group: '1_find', order: 2 },
    { command: 'search.findPrevious', group: '1_find', order: 3 },
    { command: 'search.selectAndFindNext', group: '1_find', order: 4 },
    { command: 'search.selectAndFindPrevious', group: '1_find', order: 5 },
    { command: 'search.replace', group: '2_replace', order: 1 },
    { command: 'search.toggleResults', group: '3_results', order: 1 },
    { command: 'search.nextResult', group: '3_results', order: 2 },
    { command: 'search.previousResult', group: '3_results', order: 3 },
    { command: 'search.goToLine', group: '4_goto', order: 1 },
    { command: 'search.mark', group: '6_mark', order: 1 },
    { command: 'search.clearMarks', group: '6_mark', order: 2 },
    { command: 'search.copyMarked', group: '6_mark', order: 3 },
  );
  menus.add('editor/context', { command: 'search.find', group: '3_search' });
  app.toolbar.add(
    { command: 'search.find', group: '4_search', order: 1 },
    { command: 'search.replace', group: '4_search', order: 2 },
  );
}
