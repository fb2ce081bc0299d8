// The feature registration `incsearch`: the incremental search bar per pane, volatile find,
// find characters in range, and the Search results panel's context menu. The bars, the finders
// and their views load on first use.
import { EditorView } from '@codemirror/view';
import type { App } from '../../services/app';
import type { Command } from '../../services/commands/commands';
import { searchHighlighter } from '../../services/search/highlight';
import { SEARCH_SERVICE } from '../../services/points/search';
import { loadOnce } from '../../base/load-once';
import { registerResultsExtras } from './results-menu';
import { CHARS_DEFAULTS, CHARS_SETTING, INC_DEFAULTS, INC_SETTING } from './settings';
import english from './locales/en.json';
import './incsearch.css';

const CATEGORY = 'incsearch:category';

export function registerIncSearch(app: App): void {
  app.i18n.addBundle('incsearch', { en: english });
  app.settings.registerDefaults({ [INC_SETTING]: INC_DEFAULTS, [CHARS_SETTING]: CHARS_DEFAULTS });
  // Its editor hooks come with the bar's code: before a bar is open they have nothing to do.
  const controller = loadOnce(async () => {
    const incController = new (await import('./controller')).IncController(app);
    app.editor.registerExtension([
      EditorView.updateListener.of((u) => {
        const bar = incController.barOf(u.view);
        if (bar) for (const tr of u.transactions) bar.onTransaction(tr);
      }),
      searchHighlighter((view) => incController.highlightQuery(view), {
        match: 'vl-incsearch-match',
        selected: 'vl-incsearch-match vl-incsearch-current',
      }),
    ]);
    app.context.set('incrementalSearchOpen', () => incController.anyOpen());
    return incController;
  });
  const chars = loadOnce(async () => (await import('./chars-finder')).charsFinder(app));
  const volatile = loadOnce(() => import('./volatile'));
  app.context.set('incrementalSearchOpen', false);

  const cmd = (id: string, title: string, extra: Partial<Command> & Pick<Command, 'run'>): Command => ({
    id,
    title: `incsearch:commands.${title}`,
    category: CATEGORY,
    ...extra,
  });
  app.commands.registerAll([
    cmd('search.incrementalSearch', 'incrementalSearch', {
      when: 'hasDocument',
      keys: [{ key: 'Mod-Alt-i' }],
      recordable: false,
      run: controller.use((c) => c.open()),
    }),
    cmd('search.incrementalSearch.next', 'incrementalSearchNext', {
      when: 'incrementalSearchOpen',
      recordable: false,
      run: () => controller.loaded?.target()?.step(false),
    }),
    cmd('search.incrementalSearch.previous', 'incrementalSearchPrevious', {
      when: 'incrementalSearchOpen',
      recordable: false,
      run: () => controller.loaded?.target()?.step(true),
    }),
    cmd('search.incrementalSearch.close', 'incrementalSearchClose', {
      when: 'incrementalSearchOpen',
      recordable: false,
      run: () => {
        const bar = controller.loaded?.target();
        if (bar) controller.loaded!.close(bar);
      },
    }),
    cmd('search.findVolatileNext', 'findVolatileNext', {
      when: 'hasDocument',
      keys: [{ key: 'Mod-Alt-F3' }, { key: 'Mod-Alt-g', win: '' }],
      run: volatile.use(({ volatileFind }, args: unknown) => volatileFind(app, false, args)),
    }),
    cmd('search.findVolatilePrevious', 'findVolatilePrevious', {
      when: 'hasDocument',
      keys: [{ key: 'Mod-Alt-Shift-F3' }, { key: 'Mod-Alt-Shift-g', win: '' }],
      run: volatile.use(({ volatileFind }, args: unknown) => volatileFind(app, true, args)),
    }),
    cmd('search.findCharsInRangeDialog', 'findCharsInRangeDialog', {
      recordable: false,
      run: chars.use((finder) => finder.showDialog()),
    }),
    cmd('search.findCharsInRange', 'findCharsInRange', {
      run: chars.use((finder, args: unknown) => finder.find(args)),
    }),
  ]);
  app.menus.add(
    'search',
    { command: 'search.findVolatileNext', group: '1_find', order: 6 },
    { command: 'search.findVolatilePrevious', group: '1_find', order: 7 },
    { command: 'search.incrementalSearch', group: '2_replace', order: 2 },
    { command: 'search.findCharsInRangeDialog', group: '9_chars', order: 1 },
  );
  registerResultsExtras(app, () => app.service(SEARCH_SERVICE)!);
}
