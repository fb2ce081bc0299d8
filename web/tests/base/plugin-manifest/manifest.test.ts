import { describe, expect, it, vi } from 'vitest';
import { validateManifest } from '../../../src/base/plugin-manifest/manifest';

const EDITOR = '1.2.8';

// A manifest that uses every part, and passes.
function fullManifest(): Record<string, unknown> {
  return {
    $schema: 'https://example.com/plugin.schema.json',
    id: 'acme.tools',
    name: '%name%',
    version: '1.0.0-rc.1+build.7',
    publisher: 'Acme',
    description: '',
    license: 'MIT',
    homepage: 'https://example.com/acme',
    icon: 'media/icon.svg',
    engines: { vantorel: '>=0.1.0' },
    apiVersion: 1,
    main: 'dist/main.js',
    activationEvents: ['onStartup', 'onCommand:acme.tools.format', 'onLanguage:c++', 'onView:outline'],
    permissions: {
      'editor.read': true,
      'editor.write': false,
      'fs.read': { scope: 'workspace' },
      network: ['api.example.com', '*.example.org'],
      notifications: true,
    },
    contributes: {
      commands: [
        { id: 'acme.tools.format', title: '%format%', keys: [{ key: 'Ctrl-Alt-f', mac: 'Cmd-Alt-f' }], menu: false },
        { id: 'acme.tools.hello', title: 'Hello', action: { type: 'showMessage', message: 'Hi', kind: 'info' } },
        { id: 'acme.tools.stamp', title: 'Stamp', action: { type: 'insertText', text: '${setting:acme.tools.sign}' } },
        { id: 'acme.tools.run', title: 'Run', action: { type: 'command', command: 'acme.tools.format', args: [1] } },
        {
          id: 'acme.tools.toggle',
          title: 'Outline',
          action: { type: 'command', command: 'plugins.panel.acme.tools.outline' },
        },
        { id: 'acme.tools.all', title: 'Select all', action: { type: 'command', command: 'editor.selectAll' } },
      ],
      menus: {
        plugins: [{ command: 'acme.tools.format', group: 'a_1' }],
        'editor/context': [{ command: 'acme.tools.hello', when: 'hasSelection', args: { a: 1 } }],
      },
      keybindings: [{ command: 'acme.tools.hello', key: 'Ctrl-Alt-h', when: 'editorWritable' }],
      settings: [
        { key: 'acme.tools.sign', type: 'string', default: 'me', title: 'Signature' },
        { key: 'acme.tools.width', type: 'integer', default: 80, title: 'Width', minimum: 10, maximum: 200 },
        {
          key: 'acme.tools.ratio',
          type: 'number',
          default: 0.5,
          title: 'Ratio',
          enum: [0.5, 1],
          enumLabels: ['half', 'one'],
        },
        { key: 'acme.tools.on', type: 'boolean', default: false, title: 'On', description: 'Turns it on' },
      ],
      languages: [
        { udl: 'udl/acme.xml' },
        {
          id: 'acme',
          name: 'Acme',
          extensions: ['acme'],
          filenames: ['Acmefile'],
          comments: { line: '#', block: { open: '/*', close: '*/' } },
        },
      ],
      themes: [{ file: 'themes/dark.json' }],
      functionList: [{ language: 'acme', parser: 'parsers/acme.xml' }],
      panels: [{ id: 'outline', title: 'Outline', region: 'right', html: 'panels/outline.html' }],
      locales: { en: 'locales/en.json', 'pt-BR': 'locales/pt-BR.json' },
    },
  };
}

// The smallest manifest that passes.
const minimal = () => ({
  id: 'acme.mini',
  name: 'Mini',
  version: '0.1.0',
  publisher: 'Acme',
  description: 'Small',
  engines: { vantorel: '*' },
  apiVersion: 1,
});

type Patch = (m: Record<string, any>) => void; // eslint-disable-line @typescript-eslint/no-explicit-any

function errorsAfter(patch: Patch, editor = EDITOR, base = fullManifest): string[] {
  const manifest = base();
  patch(manifest);
  return validateManifest(JSON.stringify(manifest), editor).errors;
}

describe('validateManifest', () => {
  it('gives back a valid manifest', () => {
    for (const manifest of [fullManifest(), minimal()]) {
      const text = JSON.stringify(manifest, null, 2);
      expect(validateManifest(text, EDITOR)).toEqual({ manifest, errors: [] });
      expect(validateManifest(`\uFEFF${text}`, EDITOR)).toEqual({ manifest, errors: [] });
    }
  });

  it.each([
    ['', /^plugin\.json is not valid JSON: .+/],
    ['{"id": "a",}', /^plugin\.json is not valid JSON: .+/],
    // Only one byte-order mark is removed.
    ['\uFEFF\uFEFF{}', /^plugin\.json is not valid JSON: .+/],
  ])('refuses the text %j as not JSON', (text, message) => {
    const result = validateManifest(text, EDITOR);
    expect(result.manifest).toBeNull();
    expect(result.errors).toHaveLength(1);
    expect(result.errors[0]).toMatch(message);
  });

  it.each(['[]', 'null', '"plugin"', '42', 'true'])('refuses %s as not an object', (text) => {
    expect(validateManifest(text, EDITOR)).toEqual({ manifest: null, errors: ['must be an object'] });
  });

  it.each<[string, Patch, string[]]>([
    ['an unknown top-level property', (m) => (m.foo = 1), ['foo: is not an allowed property']],
    ['a missing id', (m) => delete m.id, ['id: is required']],
    [
      'an id in capitals',
      (m) => (m.id = 'Acme.Tools'),
      ['id: must be lower-case letters and digits in parts separated by "." or "-" (like "acme.json-tools")'],
    ],
    ['an id too short', (m) => (m.id = 'a'), ['id: must be at least 2 characters']],
    ['an empty name', (m) => (m.name = ''), ['name: must not be empty']],
    ['a name of 200 characters outside the BMP', (m) => (m.name = '😀'.repeat(200)), []],
    ['a name of 201 characters', (m) => (m.name = 'n'.repeat(201)), ['name: must be at most 200 characters']],
    ['a short version', (m) => (m.version = '1.0'), ['version: must be a semantic version such as "1.0.0"']],
    ['a version with a "v"', (m) => (m.version = 'v1.0.0'), ['version: must be a semantic version such as "1.0.0"']],
    ['a numeric version', (m) => (m.version = 1), ['version: must be a string']],
    ['an empty publisher', (m) => (m.publisher = ''), ['publisher: must not be empty']],
    ['a long description', (m) => (m.description = 'd'.repeat(1001)), ['description: must be at most 1000 characters']],
    [
      'a homepage that is not http',
      (m) => (m.homepage = 'ftp://example.com'),
      ['homepage: must be an http(s) address'],
    ],
    ['an icon of another kind', (m) => (m.icon = 'icon.gif'), ['icon: must be a .png or .svg file of the plugin']],
    [
      'an icon outside the folder',
      (m) => (m.icon = 'media/../../icon.png'),
      ['icon: must be a relative path inside the plugin folder ("/" separators, no "..")'],
    ],
    [
      'an absolute main script',
      (m) => (m.main = '/usr/lib/main.js'),
      ['main: must be a relative path inside the plugin folder ("/" separators, no "..")'],
    ],
    ['a main script of another kind', (m) => (m.main = 'main.ts'), ['main: must be a .js file of the plugin']],
    ['engines without the range', (m) => (m.engines = {}), ['engines.vantorel: is required']],
    ['engines with more', (m) => (m.engines.node = '>=18'), ['engines.node: is not an allowed property']],
    ['an empty range', (m) => (m.engines.vantorel = ''), ['engines.vantorel: must not be empty']],
    [
      'another API version',
      (m) => (m.apiVersion = 2),
      ['apiVersion: must be 1 (the plugin API version this editor implements)'],
    ],
    [
      'the API version as text',
      (m) => (m.apiVersion = '1'),
      ['apiVersion: must be 1 (the plugin API version this editor implements)'],
    ],
    [
      'an unknown activation event',
      (m) => (m.activationEvents = ['onStartup', 'onSave']),
      ['activationEvents[1]: must be onStartup, onCommand:<id>, onLanguage:<id> or onView:<id>'],
    ],
    // A plugin has no way to provide a service to the App's features: it declares none.
    [
      'a service and its activation event',
      (m) => {
        m.contributes.services = ['acme.tools.service'];
        m.activationEvents = ['onService:acme.tools.service'];
      },
      [
        'activationEvents[0]: must be onStartup, onCommand:<id>, onLanguage:<id> or onView:<id>',
        'contributes.services: is not an allowed property',
      ],
    ],
    [
      'a permission that is not a switch',
      (m) => (m.permissions['editor.read'] = 'yes'),
      ['permissions["editor.read"]: must be true or false'],
    ],
    ['an unknown permission', (m) => (m.permissions.shell = true), ['permissions.shell: is not an allowed property']],
    [
      'an unknown file scope',
      (m) => (m.permissions['fs.read'] = { scope: 'home' }),
      ['permissions["fs.read"].scope: must be one of "workspace", "userSelected", "any"'],
    ],
    [
      'a host in capitals',
      (m) => (m.permissions.network = ['ok.example.com', 'Example.com']),
      ['permissions.network[1]: must be a lower-case host name such as "example.com" or "*.example.com"'],
    ],
    [
      'a menu plugins cannot add to',
      (m) => (m.contributes.menus.toolbar = []),
      [
        'contributes.menus.toolbar: is not a menu plugins can add to (plugins, editor/context, tab/context or a top menu id)',
      ],
    ],
    [
      'a menu entry without a dotted command',
      (m) => (m.contributes.menus['editor/context'][0].command = 'hello'),
      ['contributes.menus["editor/context"][0].command: must be a dotted command id such as "acme.json-tools.format"'],
    ],
    [
      'a bad menu group',
      (m) => (m.contributes.menus.plugins[0].group = 'a b'),
      ['contributes.menus.plugins[0].group: must be letters, digits, "_", "." or "-"'],
    ],
    [
      'a command without a title',
      (m) => delete m.contributes.commands[0].title,
      ['contributes.commands[0].title: is required'],
    ],
    [
      'too many keys on a command',
      (m) => (m.contributes.commands[0].keys = Array.from({ length: 11 }, () => ({ key: 'x', when: 1 }))),
      ['contributes.commands[0].keys: must have at most 10 items'],
    ],
    [
      'a key binding with an unknown property',
      (m) => (m.contributes.commands[0].keys[0].chord = 'k'),
      ['contributes.commands[0].keys[0].chord: is not an allowed property'],
    ],
    [
      'an action that lacks its text',
      (m) => (m.contributes.commands[1].action = { type: 'insertText' }),
      ['contributes.commands[1].action.text: is required'],
    ],
    [
      'a message of an unknown kind',
      (m) => (m.contributes.commands[1].action.kind = 'debug'),
      ['contributes.commands[1].action.kind: must be one of "info", "warning", "error"'],
    ],
    [
      'an action with a property of another form',
      (m) => (m.contributes.commands[1].action.text = 'x'),
      ['contributes.commands[1].action.text: is not an allowed property'],
    ],
    [
      'an empty message',
      (m) => (m.contributes.commands[1].action.message = ''),
      ['contributes.commands[1].action.message: must not be empty'],
    ],
    [
      'a contributed key binding without its command',
      (m) => delete m.contributes.keybindings[0].command,
      ['contributes.keybindings[0].command: is required'],
    ],
    [
      'a contributed key binding with a plain command',
      (m) => (m.contributes.keybindings[0].command = 'hello'),
      ['contributes.keybindings[0].command: must be a dotted command id such as "acme.json-tools.format"'],
    ],
    [
      'a contributed key binding with a number for a command',
      (m) => (m.contributes.keybindings[0].command = 7),
      ['contributes.keybindings[0].command: must be a string'],
    ],
    [
      'a setting key that is not dotted',
      (m) => (m.contributes.settings[0].key = 'sign'),
      ['contributes.settings[0].key: must be a dotted setting key such as "acme.json-tools.indent"'],
    ],
    [
      'a setting of an unknown type',
      (m) => (m.contributes.settings[0].type = 'float'),
      ['contributes.settings[0].type: must be one of "boolean", "number", "integer", "string"'],
    ],
    [
      'a setting default that is an object',
      (m) => (m.contributes.settings[0].default = {}),
      ['contributes.settings[0].default: must be true or false, a number or a string'],
    ],
    [
      'an empty setting choice list',
      (m) => (m.contributes.settings[0].enum = []),
      ['contributes.settings[0].enum: must have at least 1 item'],
    ],
    [
      'a language that mixes both forms',
      (m) => (m.contributes.languages[0] = { udl: 'a.xml', id: 'a', name: 'A', extensions: [] }),
      ['contributes.languages[0].udl: is not an allowed property'],
    ],
    [
      'a language that matches both forms',
      (m) => (m.contributes.languages[0] = {}),
      ['contributes.languages[0].udl: is required'],
    ],
    [
      'an extension with its dot',
      (m) => (m.contributes.languages[1].extensions = ['acme', '*.acme']),
      ['contributes.languages[1].extensions[1]: must be an extension without the dot'],
    ],
    [
      'a language id in capitals',
      (m) => (m.contributes.languages[1].id = 'Acme'),
      ['contributes.languages[1].id: must be a lower-case language id'],
    ],
    [
      'a block comment without its end',
      (m) => delete m.contributes.languages[1].comments.block.close,
      ['contributes.languages[1].comments.block.close: is required'],
    ],
    [
      'a theme that is not JSON',
      (m) => (m.contributes.themes[0].file = 'dark.css'),
      ['contributes.themes[0].file: must be a .json file of the plugin'],
    ],
    [
      'a parser that is not XML',
      (m) => (m.contributes.functionList[0].parser = 'acme.json'),
      ['contributes.functionList[0].parser: must be an .xml file of the plugin'],
    ],
    [
      'a panel with a bad id and region',
      (m) => Object.assign(m.contributes.panels[0], { id: 'out line', region: 'top' }),
      [
        'contributes.panels[0].id: must be letters, digits, "_" or "-"',
        'contributes.panels[0].region: must be one of "left", "right", "bottom"',
      ],
    ],
    [
      'a panel page that is not HTML',
      (m) => (m.contributes.panels[0].html = 'p.js'),
      ['contributes.panels[0].html: must be an .html file of the plugin'],
    ],
    [
      'a locale with a bad code',
      (m) => (m.contributes.locales.english = 'locales/english.json'),
      ['contributes.locales.english: must be a locale code such as "en" or "pt-BR"'],
    ],
    [
      'a locale file that is not JSON',
      (m) => (m.contributes.locales.de = 'locales/de.txt'),
      ['contributes.locales.de: must be a .json file of the plugin'],
    ],
    [
      'an unknown contribution',
      (m) => (m.contributes.snippets = []),
      ['contributes.snippets: is not an allowed property'],
    ],
  ])('refuses %s', (_name, patch, expected) => {
    const manifest = fullManifest();
    patch(manifest);
    const result = validateManifest(JSON.stringify(manifest), EDITOR);
    expect(result.errors).toEqual(expected);
    expect(result.manifest).toEqual(expected.length === 0 ? manifest : null);
  });

  it("compiles the schema's patterns once for many manifests", () => {
    const Original = RegExp;
    const compiled = vi.spyOn(globalThis, 'RegExp').mockImplementation(function (source, flags) {
      return new Original(source, flags);
    });
    try {
      for (let i = 0; i < 10; i++) {
        expect(validateManifest(JSON.stringify({ ...fullManifest(), version: `1.0.${i}` }), EDITOR).errors).toEqual([]);
      }
      const idPattern = '^[a-z0-9]+(?:[.-][a-z0-9]+)*$';
      expect(compiled.mock.calls.filter(([source]) => source === idPattern).length).toBeLessThanOrEqual(1);
    } finally {
      compiled.mockRestore();
    }
  });

  it('lists at most 50 problems', () => {
    const errors = errorsAfter((m) => {
      for (let i = 0; i < 70; i++) m[`extra${i}`] = i;
    });
    expect(errors).toHaveLength(50);
    expect(errors[0]).toBe('extra0: is not an allowed property');
    expect(errors[49]).toBe('extra49: is not an allowed property');
    const crossField = errorsAfter((m) => {
      m.contributes.keybindings = Array.from({ length: 80 }, (_, i) => ({ command: `acme.tools.none${i}`, key: 'x' }));
    });
    expect(crossField).toHaveLength(50);
    expect(crossField[49]).toBe(
      'contributes.keybindings[49].command: "acme.tools.none49" is not one of the plugin\'s commands',
    );
  });

  it('answers bad input with messages, never by throwing', () => {
    const deep = (n: number) => '['.repeat(n) + ']'.repeat(n);
    const inputs = [
      `{"id": ${deep(100000)}}`,
      `{"apiVersion": ${deep(100000)}}`,
      '{"apiVersion": 1e999, "contributes": {"settings": [{"default": 1e999}]}}',
      '{"__proto__": {"id": "x"}, "constructor": 1}',
      JSON.stringify({
        ...minimal(),
        contributes: {
          commands: [{ id: 'acme.mini.a', title: 'A', action: { type: 'command', command: 'x', args: 0 } }],
        },
      }).replace('"args":0', `"args":${deep(100000)}`),
      '\u0000',
    ];
    for (const text of inputs) {
      const result = validateManifest(text, EDITOR);
      expect(result.manifest, text.slice(0, 40)).toBeNull();
      expect(result.errors.length, text.slice(0, 40)).toBeGreaterThan(0);
    }
  });
});

describe('the rules across parts', () => {
  it.each<[string, Patch, string[], string?]>([
    ['">=0.1.0" with the released editor', (m) => (m.engines.vantorel = '>=0.1.0'), []],
    ['"1.x || >=3"', (m) => (m.engines.vantorel = '1.x || >=3'), []],
    [
      'a range that does not parse',
      (m) => (m.engines.vantorel = '>=1.0 <<2'),
      ['engines.vantorel: ">=1.0 <<2" is not a version range'],
    ],
    [
      'a range of 201 characters',
      (m) => (m.engines.vantorel = '>=1.0.0' + ' '.repeat(194)),
      ['engines.vantorel: must be at most 200 characters'],
    ],
    [
      '"^2" on 1.4.0',
      (m) => (m.engines.vantorel = '^2'),
      ['engines.vantorel: the plugin needs Fennimar+ ^2; this is version 1.4.0'],
      '1.4.0',
    ],
    ['any range on an editor version that does not parse', (m) => (m.engines.vantorel = '^2'), [], 'dev-build'],
    [
      'a prerelease editor and a range without prerelease',
      (m) => (m.engines.vantorel = '>=1.1.0'),
      ['engines.vantorel: the plugin needs Fennimar+ >=1.1.0; this is version 1.2.0-beta.1'],
      '1.2.0-beta.1',
    ],
    ['a prerelease editor within the range', (m) => (m.engines.vantorel = '>=1.2.0-alpha'), [], '1.2.0-beta.1'],
    [
      'commands outside the prefix and twice',
      (m) => {
        m.contributes.commands[5].id = 'acme.toolsx.all';
        m.contributes.commands[2].id = 'acme.tools.format';
        m.contributes.commands.push({ id: 'other.format', title: 'X' });
      },
      [
        'contributes.commands[2].id: "acme.tools.format" is declared twice',
        'contributes.commands[5].id: must start with "acme.tools."',
        'contributes.commands[6].id: must start with "acme.tools."',
      ],
    ],
    [
      'a command with neither action nor main script',
      (m) => delete m.main,
      ['contributes.commands[0]: "acme.tools.format" needs an "action" (the plugin has no "main" script)'],
    ],
    [
      'an action running a declarative command',
      (m) => (m.contributes.commands[3].action.command = 'acme.tools.hello'),
      [
        'contributes.commands[3].action.command: "acme.tools.hello" is a declarative command too; run a command with code or a built-in command',
      ],
    ],
    [
      'an action running an allowed command without its permission',
      (m) => (m.contributes.commands[3].action.command = 'edit.upperCase'),
      ['contributes.commands[3].action.command: "edit.upperCase" needs the "editor.write" permission'],
    ],
    [
      'an action running an allowed command with its permission',
      (m) => {
        m.permissions['editor.write'] = true;
        m.contributes.commands[3].action.command = 'view.uncollapseLevel8';
        m.contributes.commands[4].action.command = 'edit.sortLinesLengthDescending';
      },
      [],
    ],
    [
      'actions running commands no plugin may run',
      (m) => {
        m.contributes.commands[3].action.command = 'file.save';
        m.contributes.commands[4].action.command = 'plugins.panel.acme.tools.sidebar';
        m.contributes.commands[5].action.command = 'other.plugin.run';
      },
      [
        'contributes.commands[3].action.command: plugins cannot run "file.save"',
        'contributes.commands[4].action.command: plugins cannot run "plugins.panel.acme.tools.sidebar"',
        'contributes.commands[5].action.command: plugins cannot run "other.plugin.run"',
      ],
    ],
    [
      'menus and keys naming commands of others',
      (m) => {
        m.contributes.menus.tools = [{ command: 'acme.tools.hello' }, { command: 'acme.tools.missing' }];
        m.contributes.keybindings.push({ command: 'edit.upperCase', key: 'Ctrl-u' });
      },
      [
        'contributes.menus["tools"][1].command: "acme.tools.missing" is not one of the plugin\'s commands',
        'contributes.keybindings[1].command: "edit.upperCase" is not one of the plugin\'s commands',
      ],
    ],
    [
      'settings outside the prefix and twice',
      (m) => {
        m.contributes.settings[0].key = 'acme.sign';
        m.contributes.settings[2].key = 'acme.tools.width';
      },
      [
        'contributes.settings[0].key: must start with "acme.tools."',
        'contributes.settings[2].key: "acme.tools.width" is declared twice',
      ],
    ],
    [
      'the integer default 1.5',
      (m) => (m.contributes.settings[1].default = 1.5),
      ["contributes.settings[1].default: does not fit the setting's type and limits"],
    ],
    [
      'defaults of the wrong type, beyond the limits or not a choice',
      (m) => {
        m.contributes.settings[0].default = 1;
        m.contributes.settings[1].default = 201;
        m.contributes.settings[2].default = 0.75;
        m.contributes.settings[3].default = 'false';
      },
      [
        "contributes.settings[0].default: does not fit the setting's type and limits",
        "contributes.settings[1].default: does not fit the setting's type and limits",
        "contributes.settings[2].default: does not fit the setting's type and limits",
        "contributes.settings[3].default: does not fit the setting's type and limits",
      ],
    ],
    [
      'choices of the wrong type',
      (m) => {
        m.contributes.settings[1].enum = [80, 'wide'];
        m.contributes.settings[3].enum = [0, 1];
        m.contributes.settings[3].default = 0;
      },
      [
        'contributes.settings[1].enum: every value must be of type integer',
        'contributes.settings[3].enum: every value must be of type boolean',
        "contributes.settings[3].default: does not fit the setting's type and limits",
      ],
    ],
    [
      'one label for two choices, and labels without choices',
      (m) => {
        m.contributes.settings[2].enumLabels = ['half'];
        m.contributes.settings[0].enumLabels = ['me'];
      },
      [
        'contributes.settings[0].enumLabels: must have one label per "enum" value',
        'contributes.settings[2].enumLabels: must have one label per "enum" value',
      ],
    ],
    [
      'languages and panels declared twice',
      (m) => {
        m.contributes.languages.push({ udl: 'udl/acme.xml' }, { id: 'acme', name: 'Again', extensions: [] });
        m.contributes.panels.push({ ...m.contributes.panels[0] });
      },
      [
        'contributes.languages[3].id: "acme" is declared twice',
        'contributes.panels[1].id: "outline" is declared twice',
      ],
    ],
    [
      'activation events naming panels and commands of others',
      (m) =>
        (m.activationEvents = ['onView:outline', 'onView:tree', 'onCommand:acme.tools.hello', 'onCommand:edit.delete']),
      [
        'activationEvents[1]: "tree" is not one of the plugin\'s panels',
        'activationEvents[3]: "edit.delete" is not one of the plugin\'s commands',
      ],
    ],
  ])('%s', (_name, patch, expected, editor = EDITOR) => {
    expect(errorsAfter(patch, editor)).toEqual(expected);
  });
});
