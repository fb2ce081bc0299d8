// The feature registration `stickyscroll`: the enclosing scopes' headers pinned above the text.
// Its bar lies over the text and shows only once it is scrolled, so it comes once start-up is done.
import { Compartment, type Extension } from '@codemirror/state';
import type { App } from '../../services/app';
import type { EditorDocument } from '../../services/editor/editor-service';
import { featureEvents } from '../../services/contributions/registry';
import { stickyScroll } from './sticky-bar';
import english from './locales/en.json';

export const STICKY_SETTING = 'editor.stickyScroll';
const compartment = new Compartment();

export function registerStickyScroll(app: App): void {
  const { settings, docs } = app;
  app.i18n.addBundle('stickyscroll', { en: english });
  settings.registerDefaults({ [STICKY_SETTING]: true });

  const content = (doc: EditorDocument): Extension => {
    if (settings.get(STICKY_SETTING, doc.meta.languageId) !== true || doc.largeFile !== null) return [];
    return stickyScroll({ label: app.t('stickyscroll:ariaLabel'), languageId: doc.meta.languageId });
  };
  app.editor.registerExtension((doc) => compartment.of(content(doc)));
  const reconfigure = (doc: EditorDocument) => doc.dispatch({ effects: compartment.reconfigure(content(doc)) });
  const all = () => {
    for (const doc of docs.all()) reconfigure(doc);
  };
  const events = featureEvents(app, 'stickyscroll');
  events.on('configurationChanged', ({ keys }) => {
    if (keys.includes(STICKY_SETTING)) all();
  });
  app.i18n.onDidChangeLocale(all);
  events.on('documentChanged', reconfigure);

  app.commands.registerAll([
    {
      id: 'view.toggleStickyScroll',
      title: 'stickyscroll:cmd.toggle',
      category: 'common:menu.view',
      run: () => settings.set(STICKY_SETTING, settings.get(STICKY_SETTING) !== true),
      checked: () => settings.get(STICKY_SETTING) === true,
    },
  ]);
  app.menus.add('view', { command: 'view.toggleStickyScroll', group: '3_wrap', order: 55 });
}
