import { describe, expect, it } from 'vitest';
import { validateManifest } from '../../src/features/plugins/manifest/manifest';
import converterManifest from '../../src/plugins/vl.converter/plugin.json';
import converterEn from '../../src/plugins/vl.converter/locales/en.json';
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

describe.each([
  ['vl.converter', converterManifest, converterEn, 13],
  ['vl.mime-tools', mimeManifest, mimeEn, 10],
])('the %s manifest', (id, manifest, en, commands) => {
  it('is valid', () => {
    expect(validateManifest(JSON.stringify(manifest), '0.1.0').errors).toEqual([]);
    expect(manifest.id).toBe(id);
  });

  it('puts every command in the plugin menu', () => {
    const ids = manifest.contributes.commands.map((command) => command.id);
    expect(ids).toHaveLength(commands);
    expect(manifest.contributes.menus.plugins.map((entry) => entry.command)).toEqual(ids);
    expect(manifest.contributes.commands.every((command) => command.when === 'editorWritable')).toBe(true);
  });

  it('has an English text for every translated string', () => {
    const keys = translationKeys(manifest);
    expect(keys.length).toBeGreaterThan(commands);
    for (const key of keys) expect(localized(en, key)).not.toBe('');
  });
});
