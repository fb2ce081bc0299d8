// The feature registration `languagechoice`: choosing a document's language (the Language menu's
// commands, the picker and detection again). The menu's list of languages is the frame's, and its
// check marks follow the frame's context key of the active document's language, so both are there
// before this code arrives. Its texts keep the namespace "language".
import { createElement } from 'react';
import type { App } from '../../services/app';
import type { Command, CommandSource } from '../../services/commands/commands';
import type { Document } from '../../services/documents/document';
import { firstLineOf } from '../../services/documents/model';
import type { LanguageDefinition } from '../../services/languages/languages';
import { ListPicker, type PickerRow } from '../../services/ui/react/ListPicker';
import { rankLanguages } from './ranking';
import english from './locales/en.json';

export const COMPACT_MENU = 'language.compactMenu';
const CATEGORY = 'common:menu.language';

function targetDocument(app: App, args: unknown): Document | null {
  const id = (args as { docId?: unknown } | undefined)?.docId;
  return typeof id === 'string' ? (app.docs.get(id) ?? null) : app.docs.active();
}

export function displayName(app: App, language: LanguageDefinition): string {
  return language.id === 'text' ? app.t('language:normalText') : language.name;
}

export function autoDetect(app: App, doc: Document): void {
  const name = doc.path ?? doc.untitledName ?? app.docs.title(doc);
  const detected = app.languages.detect(name, firstLineOf(doc.state.doc).slice(0, 200));
  doc.meta = { ...doc.meta, languageId: detected.id, languageOverride: false };
  app.docs.applyLanguage(doc);
  app.docs.fireMetaChanged(doc);
}

async function chooseLanguage(app: App, args: unknown, source: CommandSource): Promise<boolean> {
  const doc = targetDocument(app, args);
  if (!doc) return false;
  const languages = app.languages.all();
  const filter = (query: string): PickerRow<string>[] =>
    rankLanguages(languages, query, (l) => displayName(app, l)).map((language) => ({
      key: language.id,
      id: `vl-language-${language.id}`,
      label: displayName(app, language),
      value: language.id,
      current: language.id === doc.meta.languageId,
      extra: createElement(
        'span',
        { className: 'vl-picker-extra' },
        language.id === doc.meta.languageId
          ? createElement('span', { className: 'vl-picker-badge' }, app.t('language:picker.current'))
          : null,
        language.extensions
          .slice(0, 4)
          .map((e) => ` .${e}`)
          .join(''),
      ),
    }));
  const options = {
    title: app.t('language:picker.title'),
    className: 'vl-language-picker',
    placeholder: app.t('language:picker.filter'),
    empty: app.t('language:picker.empty'),
    listId: 'vl-language-list',
    markCurrent: false,
    filter,
  };
  const before = app.docs.active();
  const chosen = await app.dialogs.show<string | null>(
    (close) => createElement(ListPicker<string>, { options, close }),
    null,
  );
  if (chosen === null || app.docs.active() !== before || !app.docs.isOpen(doc)) return false;
  return (await app.commands.execute('language.set', { id: chosen, docId: doc.id }, source)) !== false;
}

function languageCommands(app: App): Command[] {
  const { settings } = app;
  return [
    {
      id: 'language.set',
      title: 'language:cmd.set',
      category: CATEGORY,
      when: 'hasDocument',
      palette: false,
      recordable: true,
      checked: (args) => app.context.get('editorLangId') === (args as { id?: unknown } | undefined)?.id,
      run: (args) => {
        const doc = targetDocument(app, args);
        const id = (args as { id?: unknown } | undefined)?.id;
        if (!doc || typeof id !== 'string' || !app.languages.get(id)) return false;
        app.docs.setLanguage(doc, id);
        return true;
      },
    },
    {
      id: 'language.autoDetect',
      title: 'language:cmd.autoDetect',
      category: CATEGORY,
      when: 'hasDocument',
      recordable: true,
      run: (args) => {
        const doc = targetDocument(app, args);
        if (!doc) return false;
        autoDetect(app, doc);
        return true;
      },
    },
    {
      id: 'language.choose',
      title: 'language:cmd.choose',
      category: CATEGORY,
      when: 'hasDocument',
      recordable: false,
      run: (args, source) => chooseLanguage(app, args, source),
    },
    {
      id: 'language.toggleCompactMenu',
      title: 'language:cmd.toggleCompactMenu',
      category: CATEGORY,
      recordable: false,
      checked: () => settings.get(COMPACT_MENU) === true,
      run: () => settings.set(COMPACT_MENU, settings.get(COMPACT_MENU) !== true),
    },
  ];
}

function registerMenus(app: App): void {
  const { menus } = app;
  menus.add(
    'language',
    { command: 'language.set', args: { id: 'text' }, label: 'language:normalText', group: '1_text' },
    { command: 'language.autoDetect', group: '3_detect', order: 1 },
    { command: 'language.choose', group: '3_detect', order: 2 },
  );
  menus.add('settings', { command: 'language.toggleCompactMenu', group: '1_preferences', order: 30 });
}

export function registerLanguageChoice(app: App): void {
  app.i18n.addBundle('language', { en: english });
  app.settings.registerDefaults({ [COMPACT_MENU]: true });
  app.commands.registerAll(languageCommands(app));
  registerMenus(app);
}
