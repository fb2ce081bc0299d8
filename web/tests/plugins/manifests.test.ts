import { describe, expect, it } from 'vitest';
import { validateManifest } from '../../src/base/plugin-manifest/manifest';
import converterManifest from '../../src/plugins/vl.converter/plugin.json';
import converterEn from '../../src/plugins/vl.converter/locales/en.json';
import jsonManifest from '../../src/plugins/vl.json-tools/plugin.json';
import jsonEn from '../../src/plugins/vl.json-tools/locales/en.json';
import xmlManifest from '../../src/plugins/vl.xml-tools/plugin.json';
import xmlEn from '../../src/plugins/vl.xml-tools/locales/en.json';
import mimeManifest from '../../src/plugins/vl.mime-tools/plugin.json';
import mimeEn from '../../src/plugins/vl.mime-tools/locales/en.json';
import { localized } from './outcome';

/** Every "%key%" string anywhere in the manifest. */
function translationKeys(value: unknown): string[] {
  if (typeof value === 'string') return /^%([\w.-]+)%$/.exec(value) ? [value.slice(1, -1)] : [];
  if (Array.isArray(value)) return value.flatMap(translationKeys);
  if (value && typeof value === 'object') return Object.values(value).flatMap(translationKeys);
  return [];
}

interface ToolManifest {
  id: string;
  contributes: {
    commands: Array<{ id: string; when: string }>;
    menus: { plugins: Array<{ command: string }> };
  };
}

// Commands whose when-clause is not "editorWritable", by id.
const CHECK_ONLY = 'hasDocument && !pagedDocument';

describe.each<[string, ToolManifest, object, number, Record<string, string>]>([
  ['vl.converter', converterManifest, converterEn, 13, {}],
  ['vl.mime-tools', mimeManifest, mimeEn, 10, {}],
  ['vl.json-tools', jsonManifest, jsonEn, 7, { 'vl.json-tools.validate': CHECK_ONLY }],
  ['vl.xml-tools', xmlManifest, xmlEn, 5, { 'vl.xml-tools.checkSyntax': CHECK_ONLY }],
])('the %s manifest', (id, manifest, en, commands, whenClauses) => {
  it('is valid', () => {
    expect(validateManifest(JSON.stringify(manifest), '0.1.0').errors).toEqual([]);
    expect(manifest.id).toBe(id);
  });

  it('puts every command in the plugin menu', () => {
    const ids = manifest.contributes.commands.map((command) => command.id);
    expect(ids).toHaveLength(commands);
    expect(manifest.contributes.menus.plugins.map((entry) => entry.command)).toEqual(ids);
    for (const command of manifest.contributes.commands)
      expect(command.when).toBe(whenClauses[command.id] ?? 'editorWritable');
  });

  it('has an English text for every translated string', () => {
    const keys = translationKeys(manifest);
    expect(keys.length).toBeGreaterThan(commands);
    for (const key of keys) expect(localized(en as Record<string, unknown>, key)).not.toBe('');
  });
});

describe('the vl.json-tools manifest', () => {
  it('binds the keys, offers Format and Validate on JSON documents and does not record Validate', () => {
    const byId = new Map(jsonManifest.contributes.commands.map((command) => [command.id.split('.').pop(), command]));
    expect(byId.get('format')?.keys).toEqual([{ key: 'Ctrl-Alt-m', mac: 'Ctrl-Cmd-m' }]);
    expect(byId.get('minify')?.keys).toEqual([{ key: 'Ctrl-Alt-Shift-c', mac: 'Cmd-Alt-Shift-c' }]);
    expect(byId.get('validate')?.recordable).toBe(false);
    expect(jsonManifest.contributes.menus['editor/context']).toEqual([
      { command: 'vl.json-tools.format', when: 'editorLangId == json' },
      { command: 'vl.json-tools.validate', when: 'editorLangId == json' },
    ]);
    expect(localized(jsonEn, 'setting.indent.tab')).toBe('Tab');
  });
});

describe('the vl.xml-tools manifest', () => {
  it('binds the keys, offers Pretty Print and the check on XML documents and does not record the check', () => {
    const keys = xmlManifest.contributes.commands.map((command) => command.keys?.[0]);
    expect(keys).toEqual([
      { key: 'Ctrl-Alt-Shift-b', mac: 'Cmd-Alt-Shift-b' },
      { key: 'Ctrl-Alt-Shift-l', mac: 'Cmd-Alt-Shift-l' },
      { key: 'Ctrl-Alt-Shift-m', mac: 'Cmd-Alt-Shift-m' },
      undefined,
      undefined,
    ]);
    expect(xmlManifest.contributes.commands.find((command) => command.id.endsWith('.checkSyntax'))?.recordable).toBe(
      false,
    );
    expect(xmlManifest.contributes.menus['editor/context']).toEqual([
      { command: 'vl.xml-tools.prettyPrint', when: 'editorLangId == xml' },
      { command: 'vl.xml-tools.checkSyntax', when: 'editorLangId == xml' },
    ]);
    expect(xmlManifest.contributes.settings[0].default).toBe('2');
  });
});
