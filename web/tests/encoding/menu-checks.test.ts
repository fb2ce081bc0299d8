// @vitest-environment jsdom
// The check marks of the Encoding, line-ending and Language menus on the boot alone: the entry
// that names the active document's encoding, line ending or language is marked, and no other,
// while the code of the features that own those commands has not arrived.
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { App } from '../../src/services/app';
import type { Eol } from '../../src/services/documents/deps';
import type { ResolvedMenuEntry } from '../../src/services/ui/menus';
import { builtInRegistrations, orderedRegistrations } from '../../src/registrations';
import { contributionRegistry } from '../../src/services/contributions/registry';
import { menuContext } from '../../src/frame/menubar/menu-context';
import { makeMemoryApp } from '../support/frame-app';

afterEach(() => vi.restoreAllMocks());

async function booted(): Promise<App> {
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  const app = await makeMemoryApp();
  await app.use(...orderedRegistrations(builtInRegistrations));
  return app;
}

/** The labels of the marked entries of `menu`, its submenus' with their path. */
function marked(app: App, menu: string): string[] {
  const walk = (entries: ResolvedMenuEntry[], path: string): string[] =>
    entries.flatMap((entry) => {
      if (entry.type === 'submenu') return walk(entry.items, `${path}${entry.label} > `);
      return entry.type === 'command' && entry.checked ? [`${path}${entry.label}`] : [];
    });
  return walk(app.menus.resolve(menu, menuContext(app)), '');
}

function withMeta(app: App, meta: { encoding?: string; bom?: boolean; eol?: Eol; languageId?: string }) {
  const doc = app.docs.newDocument('main', 'text');
  doc.meta = { ...doc.meta, ...meta };
  return doc;
}

describe('the menus that name the active document', () => {
  it.each([
    ['utf-8', false, ['UTF-8']],
    ['utf-8', true, ['UTF-8-BOM']],
    ['utf-16be', true, ['UTF-16 BE BOM']],
    ['utf-16le', true, ['UTF-16 LE BOM']],
    // No entry names UTF-16 without its mark.
    ['utf-16le', false, []],
    // The legacy encoding is "ANSI", not its entry among the character sets.
    ['windows-1252', false, ['ANSI']],
    ['iso-8859-1', false, ['Character sets > Western European > ISO 8859-1']],
  ] as const)('mark the encoding %s (mark %s) before its code arrives', async (encoding, bom, expected) => {
    const app = await booted();
    withMeta(app, { encoding, bom });
    expect(marked(app, 'encoding')).toEqual(expected);
    expect(contributionRegistry(app).isActive('encoding')).toBe(false);
  });

  it('mark the line ending and the language, and follow the document made active', async () => {
    const app = await booted();
    const unix = withMeta(app, { eol: 'lf', languageId: 'python' });
    expect(marked(app, 'edit/eol')).toEqual(['Unix (LF)']);
    expect(marked(app, 'language')).toEqual(['P > Python']);
    withMeta(app, { eol: 'crlf', languageId: 'text' });
    expect(marked(app, 'edit/eol')).toEqual(['Windows (CR LF)']);
    expect(marked(app, 'language')).toEqual(['Normal Text']);
    app.docs.activate(unix);
    expect(marked(app, 'edit/eol')).toEqual(['Unix (LF)']);
    // The flat menu the setting asks for marks it as well.
    app.settings.set('language.compactMenu', false);
    expect(marked(app, 'language')).toEqual(['Python']);
    expect(contributionRegistry(app).isActive('encoding')).toBe(false);
    expect(contributionRegistry(app).isActive('languagechoice')).toBe(false);
  });
});
