// @vitest-environment jsdom
// A plugin's contributions on a real App: what each part registers, what it may not take from
// others, that a failing part costs only itself, and that one handle removes everything again.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { MemoryBackend } from '../../../src/backend/memory/memory-backend';
import { App } from '../../../src/services/app';
import { startParserServices } from '../../../src/features/functionlist/parser-services';
import { registerThemes } from '../../../src/features/themes/register';
import { registerUdl } from '../../../src/features/udl/register';
import {
  applyPluginContributions as applyContributions,
  type ContributionHost,
} from '../../../src/features/plugins/contributions/manifest';
import { checkThemeFile } from '../../../src/services/contributions/points/theme-file';
import { PluginRecord } from '../../../src/features/plugins/host/record';
import { parseLocaleFile } from '../../../src/base/plugin-manifest/translations';
import { FUNCTION_LIST_PARSERS } from '../../../src/services/points/functionlist';
import { THEME_REGISTRY } from '../../../src/services/points/themes';
import { PREFERENCES } from '../../../src/services/preferences/model';
import type { MenuResolveContext, ResolvedMenuEntry } from '../../../src/services/ui/menus';
import { mapStore } from '../../support/memory-store';
import { memorySource, validManifest } from '../support/plugin-files';

afterEach(() => {
  vi.restoreAllMocks();
  const root = document.documentElement;
  root.removeAttribute('style');
  delete root.dataset.theme;
  delete root.dataset.themeKind;
});

const UDL_XML = `<NotepadPlus><UserLang name="Mini" ext="mini"><Settings /><KeywordLists /><Styles>
  <WordsStyle name="DEFAULT" fgColor="112233" bgColor="FFFFFF" fontStyle="0" /></Styles></UserLang></NotepadPlus>`;
const PARSER_XML = `<NotepadPlus><functionList><parser id="ini_section" displayName="INI sections">
  <function mainExpr="^\\[[^\\]]+\\]" /></parser></functionList></NotepadPlus>`;
const THEME = { id: 'night', name: '%theme.name%', kind: 'dark', vars: { '--vl-bg': '#101010' } };

async function setup(options: { features?: boolean } = {}) {
  const backend = new MemoryBackend({ store: mapStore() });
  const app = new App(backend, { ...(await backend.bootstrap()), platform: 'linux' });
  if (options.features !== false) {
    registerThemes(app);
    registerUdl(app);
    void startParserServices(app);
  }
  const runs: Array<[string, unknown]> = [];
  const host: ContributionHost = {
    app,
    displayName: (record) => record.manifest?.name ?? record.id,
    runCommand: async (_record, command, args) => {
      runs.push([command.id, args]);
    },
    renderPanel: () => null,
  };
  const plugin = (id: string, extra: Record<string, unknown>, files: Record<string, string> = {}) => {
    const record = new PluginRecord(id, memorySource(id, files));
    record.manifest = validManifest(id, extra, app.version);
    for (const [locale, file] of Object.entries(
      (extra.contributes as { locales?: Record<string, string> })?.locales ?? {},
    ))
      record.l10n[locale] = parseLocaleFile(files[file]!)!;
    return record;
  };
  const apply = async (record: PluginRecord) => {
    const applied = applyContributions(host, record);
    await applied.ready;
    return applied;
  };
  const context: MenuResolveContext = {
    when: () => true,
    label: (key) => app.i18n.label(key),
    commandTitle: (id) => app.commands.get(id)?.title,
    isEnabled: () => true,
    isChecked: () => false,
    keyLabel: () => undefined,
  };
  const menu = (id: string) => app.menus.resolve(id, context);
  return { app, host, runs, plugin, apply, menu };
}

const problems = (record: PluginRecord) => record.problems.map(({ key, vars }) => ({ key, vars }));
const labels = (entries: ResolvedMenuEntry[]) =>
  entries.map((entry) => (entry.type === 'command' ? entry.command : entry.type === 'submenu' ? entry.id : '-'));

const EVERYTHING = {
  contributes: {
    commands: [
      { id: 'acme.tools.hello', title: '%cmd.hello%', action: { type: 'showMessage', message: 'hi' } },
      { id: 'acme.tools.hidden', title: 'Hidden', menu: false, action: { type: 'insertText', text: 'x' } },
      { id: 'acme.tools.listed', title: 'Listed', action: { type: 'insertText', text: 'y' } },
    ],
    keybindings: [{ command: 'acme.tools.hello', key: 'Ctrl-Alt-h', linux: 'Ctrl-Alt-j' }],
    menus: {
      plugins: [{ command: 'acme.tools.listed', group: 'extra' }],
      tools: [{ command: 'acme.tools.hello' }],
    },
    settings: [
      { key: 'acme.tools.indent', type: 'integer', default: 2, title: 'Indent', minimum: 0, maximum: 8 },
      {
        key: 'acme.tools.style',
        type: 'string',
        default: 'a',
        title: 'Style',
        enum: ['a', 'b'],
        enumLabels: ['A', '%style.b%'],
      },
    ],
    panels: [{ id: 'view', title: 'Acme View', region: 'right', html: 'view.html' }],
    languages: [
      { id: 'acme-lang', name: 'Acme', extensions: ['.acme'], filenames: ['Acmefile'], comments: { line: '#' } },
      { udl: 'mini.xml' },
    ],
    themes: [{ file: 'night.json' }],
    functionList: [{ language: 'ini', parser: 'parsers/ini list.xml' }],
    locales: { en: 'locales/en.json', tr: 'locales/tr.json' },
  },
};
const EVERYTHING_FILES = {
  'mini.xml': UDL_XML,
  'night.json': JSON.stringify(THEME),
  'parsers/ini list.xml': PARSER_XML,
  'locales/en.json': JSON.stringify({
    cmd: { hello: 'Say hello' },
    theme: { name: 'Acme Night' },
    style: { b: 'Bee' },
  }),
  'locales/tr.json': JSON.stringify({ cmd: { hello: 'Merhaba de' } }),
};

describe("registering a plugin's contributions", () => {
  it("registers every part and the plugin's own menu in its groups", async () => {
    const { app, plugin, apply, menu, runs } = await setup();
    const record = plugin('acme.tools', EVERYTHING, EVERYTHING_FILES);
    await apply(record);
    expect(problems(record)).toEqual([]);

    const hello = app.commands.get('acme.tools.hello')!;
    expect(hello.source).toBe('plugin:acme.tools');
    expect(app.i18n.label(hello.title)).toBe('Say hello');
    expect(app.keybindings.keysFor('acme.tools.hello').map((b) => b.key)).toEqual(['Ctrl-Alt-j']);
    await app.commands.execute('acme.tools.hello', { n: 1 });
    expect(runs).toEqual([['acme.tools.hello', { n: 1 }]]);

    // Own commands first, then the listed entries, then the panel toggles; other menus at their end.
    expect(labels(menu('plugins/acme.tools'))).toEqual([
      'acme.tools.hello',
      '-',
      'acme.tools.listed',
      '-',
      'plugins.panel.acme.tools.view',
    ]);
    expect(labels(menu('tools')).slice(-1)).toEqual(['acme.tools.hello']);

    expect(app.settings.get('acme.tools.indent')).toBe(2);
    expect(record.ownSettings).toEqual(['acme.tools.indent', 'acme.tools.style']);
    const page = app
      .service(PREFERENCES)!
      .pages()
      .find((p) => p.id === 'plugin:acme.tools')!;
    expect(page.group).toBe('plugins:prefs.group');
    expect(page.items.map((item) => [item.key, item.kind, item.step])).toEqual([
      ['acme.tools.indent', 'number', 1],
      ['acme.tools.style', 'select', undefined],
    ]);
    const ctx = { app, themes: null };
    expect(page.items[1]!.options!(ctx)).toEqual([
      { value: 'a', label: 'A' },
      { value: 'b', label: 'Bee' },
    ]);

    await app.commands.execute('plugins.panel.acme.tools.view');
    expect(app.panels.isOpen('plugin.acme.tools.view')).toBe(true);

    expect(app.languages.detect('/x/Acmefile').id).toBe('acme-lang');
    expect(app.languages.detect('/x/a.acme').id).toBe('acme-lang');
    expect(app.languages.get('udl:Mini')?.priority).toBe(10);
    expect(document.getElementById('vl-plugin-udl-styles')?.textContent).toContain('vl-udl-s100000');

    const theme = app.service(THEME_REGISTRY)!.get('acme.tools.night')!;
    expect(theme.name).toBe('Acme Night');
    expect(theme.vars['--vl-bg']).toBe('#101010');
    // Everything the file leaves out comes from the built-in dark theme.
    expect(theme.vars['--vl-editor-bg']).toBe(
      app.service(THEME_REGISTRY)!.get('kelda-deep-sea')!.vars['--vl-editor-bg'],
    );

    const parsers = app.service(FUNCTION_LIST_PARSERS) as unknown as { forLanguage(id: string): { fileId: string } };
    expect(parsers.forLanguage('ini')?.fileId).toBe('plugin.acme.tools.parsers_ini_list.xml');

    await app.i18n.setLocale('tr');
    expect(app.i18n.label('plugin-acme_tools:cmd.hello')).toBe('Merhaba de');
    // A key the Turkish table lacks falls back to the English one within the plugin's strings.
    expect(app.i18n.label('plugin-acme_tools:style.b')).toBe('Bee');
  });

  it('removes everything at once, in reverse order, and invalidates the menus', async () => {
    const { app, plugin, apply, menu } = await setup();
    const record = plugin('acme.tools', EVERYTHING, EVERYTHING_FILES);
    const applied = await apply(record);
    const menusChanged = vi.fn();
    app.menus.onDidChange(menusChanged);

    applied.dispose();

    expect(app.commands.all().filter((c) => c.source === 'plugin:acme.tools')).toEqual([]);
    expect(menu('plugins/acme.tools')).toEqual([]);
    expect(labels(menu('tools'))).not.toContain('acme.tools.hello');
    expect(app.keybindings.all().filter((b) => b.command.startsWith('acme.'))).toEqual([]);
    expect(app.settings.getDefault('acme.tools.indent')).toBeUndefined();
    expect(record.ownSettings).toEqual([]);
    expect(
      app
        .service(PREFERENCES)!
        .pages()
        .some((p) => p.id === 'plugin:acme.tools'),
    ).toBe(false);
    expect(app.panels.get('plugin.acme.tools.view')).toBeUndefined();
    expect(app.languages.get('acme-lang')).toBeUndefined();
    expect(app.languages.get('udl:Mini')).toBeUndefined();
    expect(document.getElementById('vl-plugin-udl-styles')).toBeNull();
    expect(app.service(THEME_REGISTRY)!.get('acme.tools.night')).toBeUndefined();
    const parsers = app.service(FUNCTION_LIST_PARSERS) as unknown as { forLanguage(id: string): unknown };
    expect(parsers.forLanguage('ini')).toBeUndefined();
    expect(app.i18n.label('plugin-acme_tools:cmd.hello')).toBe('plugin-acme_tools:cmd.hello');
    expect(menusChanged).toHaveBeenCalled();
  });

  it('removes what a file part registers after the handle was already disposed', async () => {
    const { app, host, plugin } = await setup();
    const record = plugin('acme.tools', EVERYTHING, EVERYTHING_FILES);
    const applied = applyContributions(host, record);
    applied.dispose();
    await applied.ready;
    expect(app.service(THEME_REGISTRY)!.get('acme.tools.night')).toBeUndefined();
    expect(app.languages.get('udl:Mini')).toBeUndefined();
  });
});

describe('what a plugin cannot take', () => {
  it('keeps a command whose key a built-in command holds, without that key', async () => {
    const { app, plugin, apply } = await setup();
    app.commands.register({ id: 'file.save', title: 'Save', keys: [{ key: 'Ctrl-s' }], run: () => undefined });
    const record = plugin('acme.keys', {
      contributes: {
        commands: [
          {
            id: 'acme.keys.save',
            title: 'Save too',
            keys: [{ key: 'Ctrl-s' }, { key: 'Hyper-x' }, { key: 'Ctrl-Alt-k' }],
            action: { type: 'insertText', text: 's' },
          },
          {
            id: 'acme.keys.other',
            title: 'Other',
            keys: [{ key: 'Ctrl-Alt-k' }],
            action: { type: 'insertText', text: 'o' },
          },
        ],
      },
    });
    await apply(record);
    expect(problems(record)).toEqual([
      { key: 'plugins:problem.keyTaken', vars: { key: 'Ctrl-s', command: 'acme.keys.save', other: 'file.save' } },
      { key: 'plugins:problem.badKey', vars: { key: 'Hyper-x', command: 'acme.keys.save' } },
      // The plugin's first command got the key; its second one does not take it away.
      {
        key: 'plugins:problem.keyTaken',
        vars: { key: 'Ctrl-Alt-k', command: 'acme.keys.other', other: 'acme.keys.save' },
      },
    ]);
    expect(app.commands.has('acme.keys.save')).toBe(true);
    expect(app.commands.has('acme.keys.other')).toBe(true);
    expect(app.keybindings.keysFor('file.save').map((b) => b.key)).toEqual(['Ctrl-s']);
    expect(app.keybindings.keysFor('acme.keys.save').map((b) => b.key)).toEqual(['Ctrl-Alt-k']);
    expect(app.keybindings.keysFor('acme.keys.other')).toEqual([]);
  });

  it('drops a key no key press gives, and says how a key joined with "+" is written', async () => {
    const { app, plugin, apply } = await setup();
    const record = plugin('acme.keys', {
      contributes: {
        commands: [
          {
            id: 'acme.keys.wrap',
            title: 'Wrap',
            keys: [{ key: 'Ctrl+Alt+W' }, { key: 'Ctrl-Alt-Wrap' }, { key: 'Ctrl-Alt-q' }],
            action: { type: 'insertText', text: 'w' },
          },
        ],
        keybindings: [{ command: 'acme.keys.wrap', key: 'Ctrl-Shift+F5' }],
      },
    });
    await apply(record);
    expect(problems(record)).toEqual([
      {
        key: 'plugins:problem.badKeySeparator',
        vars: { key: 'Ctrl+Alt+W', command: 'acme.keys.wrap', suggestion: 'Ctrl-Alt-W' },
      },
      { key: 'plugins:problem.badKey', vars: { key: 'Ctrl-Alt-Wrap', command: 'acme.keys.wrap' } },
      {
        key: 'plugins:problem.badKeySeparator',
        vars: { key: 'Ctrl-Shift+F5', command: 'acme.keys.wrap', suggestion: 'Ctrl-Shift-F5' },
      },
    ]);
    expect(app.keybindings.keysFor('acme.keys.wrap').map((b) => b.key)).toEqual(['Ctrl-Alt-q']);
  });

  it('leaves a setting, language, theme and command with the plugin that has them', async () => {
    const { app, plugin, apply, menu } = await setup();
    const claims = {
      contributes: {
        commands: [{ id: 'acme.first.run', title: 'Run', action: { type: 'insertText', text: 'r' } }],
        settings: [{ key: 'acme.first.size', type: 'number', default: 1, title: 'Size' }],
        languages: [{ id: 'acme-lang', name: 'Acme', extensions: ['acme'] }, { udl: 'mini.xml' }],
        themes: [{ file: 'night.json' }],
      },
    };
    const files = { 'mini.xml': UDL_XML, 'night.json': JSON.stringify(THEME) };
    const first = plugin('acme.first', claims, files);
    await apply(first);
    // The same id again (as a second folder of that plugin would have it) takes nothing.
    const second = plugin('acme.first', claims, files);
    second.id = 'acme.first@copy';
    await apply(second);
    expect(problems(second)).toEqual([
      { key: 'plugins:problem.settingTaken', vars: { key: 'acme.first.size' } },
      {
        key: 'plugins:problem.command',
        vars: { command: 'acme.first.run', detail: 'Command already registered: acme.first.run' },
      },
      { key: 'plugins:problem.languageTaken', vars: { language: 'acme-lang' } },
      { key: 'plugins:problem.languageTaken', vars: { language: 'udl:Mini' } },
      { key: 'plugins:problem.file', vars: { file: 'night.json', detail: 'a theme with id acme.first.night exists' } },
    ]);
    expect(second.ownSettings).toEqual([]);
    expect(labels(menu('plugins/acme.first'))).toEqual(['acme.first.run']);
    expect(app.languages.get('acme-lang')).toBeDefined();
  });

  it.each([
    ['url(x)', '--vl-bg', 'vars: the value of --vl-bg is not allowed'],
    ['red;x', '--vl-bg', 'vars: the value of --vl-bg is not allowed'],
    ['a\\b', '--vl-bg', 'vars: the value of --vl-bg is not allowed'],
    ['IMAGE-SET (a)', '--vl-bg', 'vars: the value of --vl-bg is not allowed'],
    ['#fff', '--vl-bg', null],
    ['#fff', '--bg', 'vars: "--bg" is not an --vl-* variable'],
    ['#fff', '--vl-Bg', 'vars: "--vl-Bg" is not an --vl-* variable'],
  ])('a theme value %j for %s', (value, name, error) => {
    const result = checkThemeFile({ ...THEME, vars: { [name]: value } });
    expect('error' in result ? result.error : null).toBe(error);
  });

  it.each([
    [[], 'the theme file must hold an object'],
    [{ ...THEME, id: 'a b' }, 'id must be letters, digits, "_", "." or "-"'],
    [{ ...THEME, kind: 'grey' }, 'kind must be "light" or "dark"'],
    [{ ...THEME, languages: { js: { keyword: { fg: 'red' } } } }, 'languages.js.keyword.fg must be a #rrggbb colour'],
    [
      { ...THEME, languages: { js: { keyword: { blink: true } } } },
      'languages.js.keyword.blink is not a token style property',
    ],
  ])('a theme file %j is refused', (value, error) => {
    expect(checkThemeFile(value)).toEqual({ error });
  });

  it('registers no theme with a refused value and says which file', async () => {
    const { app, plugin, apply } = await setup();
    const record = plugin(
      'acme.themes',
      { contributes: { themes: [{ file: 'bad.json' }, { file: 'good.json' }] } },
      {
        'bad.json': JSON.stringify({ ...THEME, id: 'bad', vars: { '--vl-bg': 'url(https://example.com/x.png)' } }),
        'good.json': JSON.stringify({ ...THEME, name: 'Good' }),
      },
    );
    await apply(record);
    expect(problems(record)).toEqual([
      { key: 'plugins:problem.file', vars: { file: 'bad.json', detail: 'vars: the value of --vl-bg is not allowed' } },
    ]);
    expect(app.service(THEME_REGISTRY)!.get('acme.themes.bad')).toBeUndefined();
    expect(app.service(THEME_REGISTRY)!.get('acme.themes.night')?.name).toBe('Good');
  });
});

describe('a broken part', () => {
  it('costs only that part', async () => {
    const { app, plugin, apply, menu } = await setup();
    vi.spyOn(app.panels, 'register').mockImplementation(() => {
      throw new Error('no room');
    });
    const record = plugin('acme.tools', EVERYTHING, EVERYTHING_FILES);
    await apply(record);
    expect(problems(record)).toEqual([{ key: 'plugins:problem.part', vars: { part: 'panels', detail: 'no room' } }]);
    expect(app.commands.has('acme.tools.hello')).toBe(true);
    expect(app.commands.has('plugins.panel.acme.tools.view')).toBe(false);
    expect(labels(menu('plugins/acme.tools'))).toEqual(['acme.tools.hello', '-', 'acme.tools.listed']);
    expect(app.service(THEME_REGISTRY)!.get('acme.tools.night')).toBeDefined();
  });

  it('reports files that are missing or hold nothing usable, and skips parts the App lacks', async () => {
    const { app, plugin, apply } = await setup({ features: false });
    const record = plugin(
      'acme.files',
      {
        contributes: {
          languages: [{ udl: 'none.xml' }],
          themes: [{ file: 'none.json' }],
          functionList: [{ language: 'ini', parser: 'none.xml' }],
        },
      },
      {},
    );
    await apply(record);
    // Without themes, user-defined languages and the function list there is nothing to apply.
    expect(problems(record)).toEqual([]);
    expect(app.languages.all().filter((l) => l.id.startsWith('udl:'))).toEqual([]);

    const withFeatures = await setup();
    const broken = withFeatures.plugin(
      'acme.files',
      {
        contributes: {
          languages: [{ udl: 'empty.xml' }],
          themes: [{ file: 'none.json' }, { file: 'broken.json' }],
          functionList: [{ language: 'ini', parser: 'empty.xml' }],
        },
      },
      { 'empty.xml': '<NotepadPlus />', 'broken.json': '{' },
    );
    await withFeatures.apply(broken);
    expect(problems(broken).map((p) => [p.vars.file, p.vars.detail])).toEqual([
      ['empty.xml', 'no <UserLang> in the file'],
      ['none.json', 'acme.files: no file none.json'],
      ['broken.json', expect.stringMatching(/JSON/)],
      ['empty.xml', 'no parser in the file'],
    ]);
  });
});
