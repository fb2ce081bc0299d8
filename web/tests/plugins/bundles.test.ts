// The shipped plugins' scripts as the build makes them: one classic script each that the code check
// accepts unchanged, and that runs with only the worker's four names in scope.
import { describe, expect, it } from 'vitest';
import scripts from 'virtual:plugin-scripts';
import { validateManifest } from '../../src/base/plugin-manifest/manifest';
import { scanPluginCode } from '../../src/features/plugins/worker/code-check';
import helloManifest from '../../src/plugins/hello/plugin.json';
import helloEn from '../../src/plugins/hello/locales/en.json';
import { FakeEditor } from './fake-editor';
import { localized } from './outcome';

interface Manifest {
  contributes: { commands: { id: string; action?: unknown }[] };
}

const locales = import.meta.glob<Record<string, unknown>>('../../src/plugins/*/locales/en.json', {
  eager: true,
  import: 'default',
});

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
    const subscriptions: { dispose(): void }[] = [];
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

describe('the tool plugins run through their scripts', () => {
  // [folder, command, args, text, selections ([] for none), settings, result]
  it.each<[string, string, unknown, string, [number, number][], Record<string, unknown>, string]>([
    ['vl.json-tools', 'format', undefined, '{"a":[1,2]}\n', [], {}, '{\n    "a": [\n        1,\n        2\n    ]\n}\n'],
    ['vl.json-tools', 'format', { indent: 'tab' }, 'x = {"a":1}', [[4, 11]], {}, 'x = {\n\t"a": 1\n}'],
    ['vl.json-tools', 'format', undefined, '{"a":1}', [], { 'vl.json-tools.indent': '2' }, '{\n  "a": 1\n}'],
    ['vl.json-tools', 'sortKeys', { minify: true }, '{"b":1,"a":2}', [], {}, '{"a":2,"b":1}'],
    ['vl.converter', 'decToHex', undefined, '255, 16; 1_000', [], {}, 'FF, 10; 3E8'],
    ['vl.converter', 'convertNumber', { from: 'hex', to: 'dec' }, 'FFh -0x10', [], {}, '255 -16'],
    ['vl.converter', 'asciiToHex', undefined, 'Hi', [], { 'vl.converter.hexSeparator': 'space' }, '48 69'],
    ['vl.mime-tools', 'base64Encode', undefined, 'a b Hi', [[4, 6]], {}, 'a b SGk='],
    ['vl.mime-tools', 'urlDecode', { plusAsSpace: true }, 'a+b%20c', [], {}, 'a b c'],
    ['vl.xml-tools', 'linearize', undefined, '<a>\n  <b/>\n</a>', [], {}, '<a><b/></a>'],
    ['vl.xml-tools', 'prettyPrint', { indent: 4 }, '<a><b/></a>', [], {}, '<a>\n    <b/>\n</a>'],
  ])('%s %s %j', async (folder, command, args, text, selections, settings, result) => {
    const strings = locales[`../../src/plugins/${folder}/locales/en.json`];
    const ranges = selections.length ? selections.map(([from, to]) => ({ from, to })) : [{ from: 0, to: 0 }];
    const editor = new FakeEditor(text, ranges, strings, settings);
    await load(await scripts[folder](), editor.api()).activate?.({ subscriptions: [] });
    expect(await editor.handlers.get(`${folder}.${command}`)!(args)).toBe(true);
    expect(editor.messages).toEqual([]);
    expect(editor.text).toBe(result);
  });

  it('report the first problem at its line and column and change nothing', async () => {
    const text = '{\n  "a": 1,\n}';
    const editor = new FakeEditor(
      text,
      [{ from: 0, to: 0 }],
      locales['../../src/plugins/vl.json-tools/locales/en.json'],
    );
    await load(await scripts['vl.json-tools'](), editor.api()).activate?.({ subscriptions: [] });
    expect(await editor.handlers.get('vl.json-tools.format')!()).toBe(false);
    expect(editor.text).toBe(text);
    expect(editor.caret).toBe(10);
    expect(editor.messages).toEqual([
      { kind: 'error', text: 'Line 2, column 9: JSON does not allow a comma after the last item.' },
    ]);
  });

  it('check without changing and say so when the text is sound', async () => {
    const editor = new FakeEditor(
      '<a/>',
      [{ from: 0, to: 0 }],
      locales['../../src/plugins/vl.xml-tools/locales/en.json'],
    );
    await load(await scripts['vl.xml-tools'](), editor.api()).activate?.({ subscriptions: [] });
    expect(await editor.handlers.get('vl.xml-tools.checkSyntax')!()).toBe(true);
    expect(editor.messages).toEqual([{ kind: 'info', text: 'No error detected: the XML is well-formed.' }]);
    expect(editor.calls).toEqual([]);
  });
});
