// The items the dialog lists by itself; the features that own these settings register their defaults.
import type {
  PreferenceContext,
  PreferenceItem,
  PreferenceKind,
  PreferenceOption,
} from '../../services/preferences/model';

type Extra = Partial<Omit<PreferenceItem, 'key' | 'kind' | 'category'>>;

export const itemLabelKey = (key: string) => `prefs:item.${key}`;

export function item(
  category: string,
  key: string,
  kind: PreferenceKind = 'boolean',
  extra: Extra = {},
): PreferenceItem {
  return { key, kind, category, labelKey: itemLabelKey(key), ...extra };
}

/** A select whose option labels are `prefs:option.<key>.<value>`. */
export function choice(category: string, key: string, values: readonly string[], extra: Extra = {}): PreferenceItem {
  return item(category, key, 'select', {
    options: ({ app }) => values.map((value) => ({ value, label: app.t(`prefs:option.${key}.${value}`) })),
    ...extra,
  });
}

const num = (category: string, key: string, min: number, max: number, extra: Extra = {}) =>
  item(category, key, 'number', { min, max, ...extra });

const FONT_PREFIX = 'prefs:fontNote.';

function localeOptions({ app }: PreferenceContext): PreferenceOption[] {
  const ownName = (tag: string) => {
    try {
      return new Intl.DisplayNames([tag], { type: 'language' }).of(tag) ?? tag;
    } catch {
      return tag;
    }
  };
  return [
    { value: 'auto', label: app.t('prefs:option.app.locale.auto') },
    ...app.i18n.availableLocales().map((tag) => ({ value: tag, label: ownName(tag) })),
  ];
}

function themeOptions(kind: 'light' | 'dark' | null, settingKey: string) {
  return (ctx: PreferenceContext): PreferenceOption[] => {
    const themes = ctx.themes?.list() ?? [];
    const list = themes
      .filter((theme) => kind === null || theme.kind === kind)
      .map((theme) => ({ value: theme.id, label: theme.name }));
    if (kind === null) return [{ value: 'auto', label: ctx.app.t('prefs:option.theme.id.auto') }, ...list];
    const current = ctx.app.settings.get<string>(settingKey);
    const chosen = themes.find((theme) => theme.id === current);
    if (chosen && !list.some((o) => o.value === chosen.id)) list.unshift({ value: chosen.id, label: chosen.name });
    return list;
  };
}

function fontNote(part: 'family' | 'size') {
  return (ctx: PreferenceContext) => {
    const font = ctx.themes?.themeFont?.();
    const value = part === 'family' ? font?.family : font?.size;
    if (!font || value === undefined) return null;
    const { app } = ctx;
    const action = app.commands.has('settings.useSettingsFont')
      ? {
          label: app.t(`${FONT_PREFIX}use`),
          run: () => void app.commands.execute('settings.useSettingsFont', { part }),
        }
      : undefined;
    return { text: app.t(`${FONT_PREFIX}${part}`, { name: font.name, value: String(value) }), action };
  };
}

const encodingOptions =
  (exclude: readonly string[], first: PreferenceOption[] = []) =>
  ({ app }: PreferenceContext): PreferenceOption[] => [
    ...first,
    ...app.encodings.filter((e) => !exclude.includes(e.group)).map((e) => ({ value: e.id, label: e.label })),
  ];

function languageOptions({ app }: PreferenceContext): PreferenceOption[] {
  return app.languages.all().map((lang) => ({ value: lang.id, label: lang.name }));
}

const PRINT_SIDES = ['Left', 'Middle', 'Right'] as const;
function printBand(band: 'header' | 'footer'): PreferenceItem[] {
  return [
    ...PRINT_SIDES.map((side) =>
      item(
        'print',
        `print.${band}${side}`,
        'string',
        side === 'Right' ? { hintKey: 'prefs:hint.print.variables' } : {},
      ),
    ),
    num('print', `print.${band}FontSize`, 4, 72),
    item('print', `print.${band}Bold`),
    item('print', `print.${band}Italic`),
  ];
}

export function builtInItems(os: string): PreferenceItem[] {
  return [
    item('general', 'app.locale', 'select', { options: localeOptions }),
    item('general', 'view.toolbar'),
    item('general', 'view.statusBar'),
    item('general', 'view.menuBar', 'boolean', { visible: () => os !== 'macos' }),
    item('general', 'tabs.keepOneOpen'),
    item('general', 'run.saveBeforeRun'),
    choice('general', 'run.workingDirectory', ['document', 'home']),
    item('general', 'run.shell', 'string'),
    num('general', 'clipboardHistory.max', 1, 500),
    item('general', 'clipboardHistory.persist'),

    num('editing', 'editor.tabSize', 1, 16),
    ...[
      'editor.insertSpaces',
      'editor.wordWrap',
      'editor.lineNumbers',
      'editor.highlightActiveLine',
      'editor.foldGutter',
      'editor.bracketMatching',
      'editor.autoCloseBrackets',
      'editor.showWhitespace',
      'editor.multiCursor',
      'editor.showEol',
      'editor.showNonPrinting',
      'editor.indentGuides',
      'editor.wrapSymbol',
    ].map((key) => item('editing', key)),
    choice('editing', 'editor.wrapIndent', ['default', 'aligned', 'indent']),
    item('editing', 'editor.matchTags'),
    item('editing', 'editor.changeHistory'),

    item('highlighting', 'editor.smartHighlight'),

    item('margins', 'editor.edgeColumns', 'numberList', { min: 1, max: 1000, maxItems: 10 }),
    choice('margins', 'editor.edgeMode', ['line', 'background']),

    item('newDocument', 'newDocument.encoding', 'select', { options: encodingOptions([]) }),
    item('newDocument', 'newDocument.bom'),
    choice('newDocument', 'newDocument.eol', ['auto', 'crlf', 'lf', 'cr']),
    item('newDocument', 'newDocument.language', 'select', { options: languageOptions }),

    item('files', 'files.ansiEncoding', 'select', {
      options: (ctx) =>
        encodingOptions(
          ['unicode', 'chinese', 'japanese', 'korean'],
          [{ value: 'auto', label: ctx.app.t('prefs:option.files.ansiEncoding.auto') }],
        )(ctx),
    }),
    item('files', 'files.preserveMixedEol'),
    choice('files', 'files.autoDetect', ['all', 'active', 'off']),
    item('files', 'files.updateSilently'),
    item('files', 'files.scrollToEndAfterUpdate'),

    num('performance', 'files.maxEditableSizeMB', 1, 4096),
    num('performance', 'largeFile.restrictedThresholdMB', 1, 65536),
    num('performance', 'largeFile.pagedThresholdMB', 1, 65536),

    item('backup', 'session.remember'),
    item('backup', 'backup.enabled'),
    num('backup', 'backup.intervalSeconds', 1, 3600),

    num('recentFiles', 'recentFiles.max', 0, 100),

    item('autoCompletion', 'autocomplete.enabled'),
    choice('autoCompletion', 'autocomplete.mode', ['functions', 'words', 'both']),
    num('autoCompletion', 'autocomplete.minChars', 1, 9),
    item('autoCompletion', 'autocomplete.ignoreNumbers'),
    item('autoCompletion', 'autocomplete.allDocuments'),
    choice('autoCompletion', 'editor.autoIndent', ['none', 'basic', 'advanced']),

    item('appearance', 'theme.id', 'select', {
      options: themeOptions(null, 'theme.id'),
      value: (ctx) => ctx.themes?.currentId() ?? ctx.app.settings.get('theme.id'),
    }),
    item('appearance', 'theme.light', 'select', { options: themeOptions('light', 'theme.light') }),
    item('appearance', 'theme.dark', 'select', { options: themeOptions('dark', 'theme.dark') }),
    item('appearance', 'editor.fontFamily', 'font', { note: fontNote('family') }),
    num('appearance', 'editor.fontSize', 6, 72, { note: fontNote('size') }),
    num('appearance', 'editor.lineHeight', 1, 3, { step: 0.05 }),
    num('appearance', 'view.zoom', -10, 20),
    num('appearance', 'editor.cursorBlinkRate', 0, 5000, { step: 100 }),
    item('appearance', 'view.documentMap'),

    num('searching', 'findInFiles.maxFileSizeMB', 1, 4096),

    item('print', 'print.lineNumbers'),
    choice('print', 'print.colourMode', ['wysiwyg', 'invert', 'blackOnWhite', 'noBackground']),
    choice('print', 'print.paperSize', ['a4', 'letter', 'legal', 'a3', 'a5']),
    choice('print', 'print.orientation', ['portrait', 'landscape']),
    ...['Top', 'Bottom', 'Left', 'Right'].map((side) => num('print', `print.margin${side}`, 0, 200)),
    ...printBand('header'),
    ...printBand('footer'),
    item('print', 'print.exportSelection'),
  ];
}
