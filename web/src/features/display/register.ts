// The view options' commands (texts under "viewopts"): the drawing toggles, Hide Lines, the
// fold-level commands and the document map, with their menus and toolbar buttons. What the editor
// draws from the settings is the editor's own (services/editor/drawing); this code brings the
// document map's.
import { ListIndentIncrease, Map as MapIcon, Pilcrow } from 'lucide-react';
import { createElement, type ComponentType } from 'react';
import type { App } from '../../services/app';
import { DOCUMENT_MAP } from '../../services/editor/drawing/drawing-options';
import { foldCommands, LEVELS, viewOptionCommands } from './commands';
import { loadOnce } from '../../base/load-once';
import english from './locales/en.json';

const icon = (component: ComponentType<{ size: number; strokeWidth: number; 'aria-hidden': boolean }>) =>
  createElement(component, { size: 16, strokeWidth: 1.75, 'aria-hidden': true });

export function registerViewOptions(app: App): void {
  const { i18n } = app;
  i18n.addBundle('viewopts', { en: english });
  // The map's own code arrives when a document first shows a map.
  const mapCode = loadOnce(() => import('./document-map'));
  app.provide(DOCUMENT_MAP, { load: async () => (await mapCode()).documentMap });

  app.commands.registerAll([...viewOptionCommands(app), ...foldCommands(app)]);
  registerMenus(app);
}

function registerMenus(app: App): void {
  const { menus, toolbar } = app;
  menus.addSubmenu('view/symbols', 'viewopts:menu.symbols', { group: '2_symbols' });
  menus.add(
    'view/symbols',
    { command: 'view.toggleShowEol', group: '1_whitespace', order: 20 },
    { command: 'view.toggleShowNonPrinting', group: '1_whitespace', order: 30 },
    { command: 'view.toggleShowAllCharacters', group: '1_whitespace', order: 40 },
    { command: 'view.toggleIndentGuides', group: '2_guides', order: 10 },
    { command: 'view.toggleWrapSymbol', group: '2_guides', order: 20 },
  );
  menus.add(
    'view',
    { command: 'view.hideLines', group: '3_wrap', order: 30 },
    { command: 'view.foldAll', group: '4_fold', order: 10 },
    { command: 'view.unfoldAll', group: '4_fold', order: 20 },
    { command: 'view.collapseCurrentLevel', group: '4_fold', order: 30 },
    { command: 'view.uncollapseCurrentLevel', group: '4_fold', order: 40 },
    { command: 'view.toggleFold', group: '4_fold', order: 50 },
    { command: 'view.toggleDocumentMap', group: '6_panels', order: 10 },
  );
  menus.addSubmenu('view/collapseLevel', 'viewopts:menu.collapseLevel', { group: '4_fold', order: 60 });
  menus.addSubmenu('view/uncollapseLevel', 'viewopts:menu.uncollapseLevel', { group: '4_fold', order: 70 });
  for (const kind of ['collapse', 'uncollapse'] as const) {
    menus.add(
      `view/${kind}Level`,
      ...LEVELS.map((n) => ({ command: `view.${kind}Level${n}`, label: String(n), order: n })),
    );
  }
  toolbar.add(
    { group: '6_view', order: 3, command: 'view.toggleShowAllCharacters', icon: icon(Pilcrow) },
    { group: '6_view', order: 4, command: 'view.toggleIndentGuides', icon: icon(ListIndentIncrease) },
    { group: '6_view', order: 5, command: 'view.toggleDocumentMap', icon: icon(MapIcon) },
  );
}
