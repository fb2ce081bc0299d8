// The shipped plugins' scripts as the build makes them: one classic script each that the code check
// accepts unchanged, and that runs with only the worker's four names in scope.
import { describe, expect, it } from 'vitest';
import scripts from 'virtual:plugin-scripts';
import { validateManifest } from '../../src/features/plugins/manifest/manifest';
import { scanPluginCode } from '../../src/features/plugins/worker/code-check';
import helloManifest from '../../src/plugins/hello/plugin.json';
import helloEn from '../../src/plugins/hello/locales/en.json';
import { localized } from './outcome';

interface Manifest {
  contributes: { commands: { id: string; action?: unknown }[] };
}

const manifests = import.meta.glob<Manifest>('../../src/plugins/*/plugin.json', { eager: true, import: 'default' });

interface Exports {
  activate?: (context: { subscriptions: { dispose(): void }[] }) => unknown;
}

/** Runs a script as the worker does: `module`, `exports`, `vl` and a refusing `require`. */
function load(code: string, vl: unknown): Exports {
  const module = { exports: {} as Exports };
  const require = () => {
    throw new Error('require() is not available');
  };
  new Function('module', 'exports', 'vl', 'require', code)(module, module.exports, vl, require);
  return module.exports;
}

describe('the shipped plugin scripts', () => {
  const folders = Object.keys(scripts);

  it('include the sample plugin', () => {
    expect(folders).toContain('hello');
  });

  it.each(folders)('%s is one script the code check accepts as it is', async (folder) => {
    const code = await scripts[folder]();
    const scanned = scanPluginCode(code);
    expect(scanned.rewritten).toBe(0);
    expect(scanned.code).toBe(code);
    expect(code).not.toMatch(/\brequire\s*\(|^\s*(import|export)\b/m);
  });

  it.each(folders)('%s registers exactly the commands its manifest gives to code', async (folder) => {
    const manifest = manifests[`../../src/plugins/${folder}/plugin.json`];
    const registered: string[] = [];
    const vl = { commands: { register: (id: string) => (registered.push(id), { dispose() {} }) } };
    const subscriptions: unknown[] = [];
    await load(await scripts[folder](), vl).activate?.({ subscriptions });
    const withCode = manifest.contributes.commands.filter((command) => !command.action).map((command) => command.id);
    expect(registered.sort()).toEqual(withCode.sort());
    expect(subscriptions).toHaveLength(registered.length);
  });
});

describe('the sample plugin', () => {
  it('has a valid manifest with an English text for every translated string', () => {
    expect(validateManifest(JSON.stringify(helloManifest), '0.1.0').errors).toEqual([]);
    const keys = JSON.stringify(helloManifest).match(/"%[\w.-]+%"/g) ?? [];
    expect(keys.length).toBeGreaterThan(4);
    for (const key of keys) expect(localized(helloEn, key.slice(2, -2))).not.toBe('');
  });

  it('upper-cases every selection in its script, and asks for a selection when there is none', async () => {
    const handlers = new Map<string, () => Promise<boolean>>();
    let selections = [{ text: 'ab' }, { text: '' }, { text: 'çd' }];
    const replaced: string[][] = [];
    const shown: string[] = [];
    const vl = {
      commands: {
        register: (id: string, handler: () => Promise<boolean>) => (handlers.set(id, handler), { dispose() {} }),
      },
      editor: {
        getSelections: async () => selections,
        replaceSelections: async (texts: string[]) => void replaced.push(texts),
      },
      window: { showInformationMessage: async (text: string) => void shown.push(text) },
      l10n: { t: (key: string) => localized(helloEn, key) },
    };
    const subscriptions: { dispose(): void }[] = [];
    load(await scripts.hello(), vl).activate?.({ subscriptions });
    expect(subscriptions).toHaveLength(1);
    const upperCase = handlers.get('vantorel.hello.upperCase')!;
    expect(await upperCase()).toBe(true);
    expect(replaced).toEqual([['AB', '', 'ÇD']]);
    selections = [{ text: '' }];
    expect(await upperCase()).toBe(false);
    expect(shown).toEqual(['Select some text first.']);
  });
});
