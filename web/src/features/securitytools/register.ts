// The feature registration `securitytools`: finding and masking credentials, and password
// encryption of text. Everything runs offline; the code loads when a command first runs.
import type { App } from '../../services/app';
import english from './locales/en.json';

const READ_WHEN = 'hasDocument && !pagedDocument';
const WRITE_WHEN = 'hasDocument && !pagedDocument && !editorReadOnly';

type Runner = keyof typeof import('./run');

/** Command name, when-clause, menu group and the function of run.ts, in menu order. */
const COMMANDS: ReadonlyArray<[string, string, string, Runner]> = [
  ['scanSecrets', READ_WHEN, '1_redact', 'scanSecrets'],
  ['redactSecrets', WRITE_WHEN, '1_redact', 'redactInPlace'],
  ['redactSecretsNewTab', READ_WHEN, '1_redact', 'sanitizeToNewTab'],
  ['encryptText', WRITE_WHEN, '2_crypto', 'encryptSelection'],
  ['decryptText', WRITE_WHEN, '2_crypto', 'decryptSelection'],
];

export function registerSecurityTools(app: App): void {
  app.i18n.addBundle('securitytools', { en: english });
  app.commands.registerAll(
    COMMANDS.map(([name, when, , runner]) => ({
      id: `tools.${name}`,
      title: `securitytools:cmd.${name}`,
      category: 'securitytools:category',
      when,
      recordable: false,
      run: async () => (await import('./run'))[runner](app),
    })),
  );
  app.menus.addSubmenu('tools/security', 'securitytools:menu.root', { group: '3_studio', order: 70 });
  const orders: Record<string, number> = {};
  app.menus.add(
    'tools/security',
    ...COMMANDS.map(([name, , group]) => ({
      command: `tools.${name}`,
      group,
      order: (orders[group] = (orders[group] ?? 0) + 10),
    })),
  );
}
