// The feature registration `codegen`: types and schemas generated from a JSON or YAML sample.
// The generators load when a command first runs.
import type { App } from '../../services/app';
import type { CodegenTarget } from './generators';
import english from './locales/en.json';

const WHEN = 'hasDocument && !pagedDocument';

/** Command name, target and the language of the generated document, in menu order. */
export const CODEGEN_COMMANDS: ReadonlyArray<[string, CodegenTarget, string]> = [
  ['genTypeScript', 'typescript', 'typescript'],
  ['genZod', 'zod', 'typescript'],
  ['genRust', 'rust', 'rust'],
  ['genGo', 'go', 'go'],
  ['genPython', 'python', 'python'],
  ['genJsonSchema', 'jsonSchema', 'json'],
];

export function registerCodegen(app: App): void {
  app.i18n.addBundle('codegen', { en: english });
  app.commands.registerAll(
    CODEGEN_COMMANDS.map(([name, target, language]) => ({
      id: `tools.${name}`,
      title: `codegen:cmd.${name}`,
      category: 'codegen:category',
      when: WHEN,
      recordable: false,
      run: async () => {
        const { runCodegen } = await import('./run');
        return runCodegen(app, target, language, app.t(`codegen:cmd.${name}`));
      },
    })),
  );
  app.menus.addSubmenu('tools/codegen', 'codegen:menu.root', { group: '2_smartops', order: 26 });
  app.menus.add(
    'tools/codegen',
    ...CODEGEN_COMMANDS.map(([name], i) => ({
      command: `tools.${name}`,
      group: i < 5 ? '1_code' : '2_schema',
      order: i < 5 ? i + 1 : 1,
    })),
  );
}
