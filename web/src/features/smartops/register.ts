// The feature registration `smartops`: code cases, the calculator, sums, data conversions, the SQL
// tools, and the Tools submenu "Developer Studio" with its preferences page.
import type { App } from '../../services/app';
import type { Command } from '../../services/commands/commands';
import { addPreferencePage } from '../../services/preferences/model';
import { loadOnce } from '../../base/load-once';
import english from './locales/en.json';
import { CODE_CASES, CONVERSION_NAMES } from './names';

const CATEGORY = 'smartops:category';
const WHEN = 'editorWritable && !pagedDocument';

const STUDIO_SETTINGS: ReadonlyArray<[string, string]> = [
  ['editor.stickyScroll', 'stickyScroll'],
  ['editor.colorSwatches', 'colorSwatches'],
  ['editor.rainbowBrackets', 'rainbowBrackets'],
  ['editor.gitGutter', 'gitGutter'],
  ['localHistory.captureOnSave', 'captureOnSave'],
  ['editor.liveDiagnostics', 'liveDiagnostics'],
  ['editor.editorconfig', 'editorconfig'],
];

export function registerSmartOps(app: App): void {
  app.i18n.addBundle('smartops', { en: english });
  const t = (key: string, options?: Record<string, unknown>) => app.t(`smartops:${key}`, options);

  const ops = loadOnce(async () => (await import('./run')).smartOps(app));

  const commands: Command[] = [
    ...CODE_CASES.map(({ name, kind }): Command => ({
      id: `edit.${name}`,
      title: `smartops:cmd.${name}`,
      category: 'lineops:category',
      when: WHEN,
      run: ops.use((o) => o.codeCase(kind)),
    })),
    {
      id: 'tools.evalReplace',
      title: 'smartops:cmd.evalReplace',
      category: CATEGORY,
      when: WHEN,
      run: ops.use((o) => o.evaluate('tools.evalReplace', false)),
    },
    {
      id: 'tools.evalAppend',
      title: 'smartops:cmd.evalAppend',
      category: CATEGORY,
      when: WHEN,
      run: ops.use((o) => o.evaluate('tools.evalAppend', true)),
    },
    {
      id: 'tools.sumSelection',
      title: 'smartops:cmd.sumSelection',
      category: CATEGORY,
      when: 'hasDocument && !pagedDocument',
      recordable: false,
      run: ops.use((o) => o.sumSelection()),
    },
    ...CONVERSION_NAMES.map((name): Command => ({
      id: `tools.${name}`,
      title: `smartops:cmd.${name}`,
      category: CATEGORY,
      when: WHEN,
      run: ops.use((o) => o.convert(name)),
    })),
  ];
  app.commands.registerAll(commands);
  registerMenus(app);

  addPreferencePage(app, {
    id: 'devStudio',
    label: () => t('studio.title'),
    group: 'smartops:studio.title',
    items: STUDIO_SETTINGS.map(([key, label]) => ({
      key,
      kind: 'boolean',
      category: 'general',
      labelKey: `smartops:studio.${label}`,
      hintKey: `smartops:studio.${label}Hint`,
    })),
  });
}

function registerMenus(app: App): void {
  const { menus } = app;
  const items = (menu: string, group: string, names: string[], prefix = 'tools') =>
    menus.add(menu, ...names.map((name, i) => ({ command: `${prefix}.${name}`, group, order: i + 1 })));
  items(
    'edit/convertCase',
    '1b_codeCase',
    CODE_CASES.map((c) => c.name),
    'edit',
  );
  menus.addSubmenu('tools/calculator', 'smartops:menu.calculator', { group: '2_smartops', order: 10 });
  items('tools/calculator', '1_eval', ['evalReplace', 'evalAppend']);
  items('tools/calculator', '2_stats', ['sumSelection']);
  menus.addSubmenu('tools/convertData', 'smartops:menu.convertData', { group: '2_smartops', order: 20 });
  items('tools/convertData', '1_yaml', ['jsonToYaml', 'yamlToJson']);
  items('tools/convertData', '2_env', ['jsonToEnv', 'envToJson']);
  items('tools/convertData', '3_query', ['jsonToQuery', 'queryToJson']);
  items('tools/convertData', '4_string', ['escapeJsonString', 'unescapeJsonString']);
  menus.addSubmenu('tools/sql', 'smartops:menu.sql', { group: '2_smartops', order: 25 });
  items('tools/sql', '1_sql', ['sqlFormat', 'sqlMinify', 'sqlUppercaseKeywords']);
  menus.addSubmenu('tools/devStudio', 'smartops:menu.devStudio', { group: '3_studio', order: 10 });
}
