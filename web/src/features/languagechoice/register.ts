// The feature registration `languagechoice`: choosing a document's language (the Language menu,
// flat or by initial, the picker and detection), per-language setting defaults and the few modes
// of our own those need (batch, ini, log, makefile). Its texts keep the namespace "language".
import { createElement } from 'react';
import type { App } from '../../services/app';
import type { Command, CommandSource } from '../../services/commands/commands';
import type { Document } from '../../services/documents/document';
import { firstLineOf } from '../../services/documents/model';
import type { LanguageDefinition } from '../../services/languages/languages';
import { ownTokenHighlighting } from '../../services/languages/own-tokens';
import type { MenuItem } from '../../services/ui/menus';
import { ListPicker, type PickerRow } from '../../services/ui/react/ListPicker';
import { OWN_MODES } from './own-modes';
import { groupByInitial, INITIALS, menuLanguages, rankLanguages } from './ranking';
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
  const { docs, settings } = app;
  return [
    {
      id: 'language.set',
      title: 'language:cmd.set',
      category: CATEGORY,
      when: 'hasDocument',
      palette: false,
      recordable: true,
      checked: (args) => docs.active()?.meta.languageId === (args as { id?: unknown } | undefined)?.id,
      run: (args) => {
        const doc = targetDocument(app, args);
        const id = (args as { id?: unknown } | undefined)?.id;
        if (!doc || typeof id !== 'string' || !app.languages.get(id)) return false;
        docs.setLanguage(doc, id);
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
  const { menus, settings, languages } = app;
  menus.add(
    'language',
    { command: 'language.set', args: { id: 'text' }, label: 'language:normalText', group: '1_text' },
    { command: 'language.autoDetect', group: '3_detect', order: 1 },
    { command: 'language.choose', group: '3_detect', order: 2 },
  );
  menus.add('settings', { command: 'language.toggleCompactMenu', group: '1_preferences', order: 30 });

  let sorted: LanguageDefinition[] | null = null;
  let grouped: ReturnType<typeof groupByInitial> | null = null;
  const entry = (language: LanguageDefinition, order: number): MenuItem => ({
    command: 'language.set',
    args: { id: language.id },
    label: language.name,
    literal: true,
    order,
  });
  const sortedLanguages = () => (sorted ??= menuLanguages(languages.all()));
  const groups = () => (grouped ??= groupByInitial(sortedLanguages()));
  const initialLabel = (initial: string) => (initial === 'other' ? 'language:other' : initial);
  for (const initial of INITIALS) {
    menus.addProvider(`language/${initial}`, () =>
      (groups().find((g) => g.initial === initial)?.languages ?? []).map((l, j) => entry(l, j)),
    );
  }
  menus.addProvider('language', () => {
    if (settings.get(COMPACT_MENU) !== true)
      return sortedLanguages().map((l, i) => ({ ...entry(l, i), group: '2_languages' }));
    return groups().map(({ initial }, i) => ({
      submenu: `language/${initial}`,
      label: initialLabel(initial),
      group: '2_languages',
      order: i,
    }));
  });
  languages.onDidChange(() => {
    sorted = null;
    grouped = null;
    menus.invalidate();
  });
  settings.onDidChange(({ keys }) => {
    if (keys.includes(COMPACT_MENU)) menus.invalidate();
  });
}

export function registerLanguageChoice(app: App): void {
  app.i18n.addBundle('language', { en: english });
  for (const mode of OWN_MODES) app.languages.register(mode);
  app.settings.registerDefaults({ [COMPACT_MENU]: true });
  app.settings.registerLanguageDefaults('makefile', { 'editor.insertSpaces': false });
  app.settings.registerLanguageDefaults('python', { 'editor.insertSpaces': true, 'editor.tabSize': 4 });
  app.settings.registerLanguageDefaults('yaml', { 'editor.insertSpaces': true, 'editor.tabSize': 2 });
  app.settings.registerLanguageDefaults('tsv', { 'editor.insertSpaces': false });
  app.editor.registerExtension(ownTokenHighlighting);
  app.commands.registerAll(languageCommands(app));
  registerMenus(app);
}
