// @vitest-environment jsdom
// The function list as the boot offers it before its code loads: the panel in its region (restored
// open by its setting), the menus and checked states, Go to Symbol's key, and its declared services
// (the parser store, the Notepad++ parser import, the palette's "@" symbols), which load the code
// when asked for and wait for it.
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { App } from '../../src/services/app';
import { builtInRegistrations } from '../../src/registrations';
import { contributionRegistry } from '../../src/services/contributions/registry';
import { FUNCTION_LIST_PARSERS, NPP_PARSER_IMPORT } from '../../src/services/points/functionlist';
import { COMMAND_PALETTE } from '../../src/services/points/palette';
import { symbolProvider } from '../../src/services/quickopen/symbols';
import { PANEL_ID, SORT_SETTING, VIEW_SETTING } from '../../src/features/functionlist/ids';
import { makeMemoryApp } from '../support/frame-app';
import { menuLabels } from '../support/app-views';

afterEach(() => vi.restoreAllMocks());

const PARSER_XML = `<NotepadPlus><functionList><parser id="ini_section" displayName="INI sections">
  <function mainExpr="^\\[[^\\]]+\\]" /></parser></functionList></NotepadPlus>`;

/** An App with the function list registered as the boot does, with the settings given beforehand. */
async function boot(settings: Record<string, unknown> = {}): Promise<App> {
  const app = await makeMemoryApp();
  for (const [key, value] of Object.entries(settings)) app.settings.set(key, value);
  await app.use(builtInRegistrations.functionlist!);
  return app;
}

const active = (app: App) => contributionRegistry(app).isActive('functionlist');

describe('the function list before its code loads', () => {
  it('offers its menus, commands, defaults and context keys, and its services once its code is in', async () => {
    const app = await boot();

    expect(app.service(FUNCTION_LIST_PARSERS)).toBeUndefined();
    expect(app.settings.get(SORT_SETTING)).toBe('document');
    expect(app.settings.get(VIEW_SETTING)).toBe(false);
    expect(app.context.get('functionListVisible')).toBeFalsy();
    expect(app.context.get('functionListHasSymbols')).toBeFalsy();
    expect(menuLabels(app, 'settings/functionList')).toEqual([
      'Import Notepad++ Function List Parser…',
      'Manage Function List Parsers…',
    ]);
    expect(menuLabels(app, 'view')).toContain('Function List');
    expect(menuLabels(app, 'search')).toContain('Go to Symbol in Editor…');
    // The panel holds its place in its own region, closed.
    expect(app.panels.get(PANEL_ID)?.title).toBe('funclist:title');
    expect(app.panels.regionOf(PANEL_ID)).toBe('right');
    expect(app.panels.isOpen(PANEL_ID)).toBe(false);
    expect(app.commands.isChecked('functionList.toggle')).toBe(false);
    expect(active(app)).toBe(false);

    // A plugin or the settings import asking for the store waits for the code.
    expect(await app.serviceIfOffered(FUNCTION_LIST_PARSERS)).toBeDefined();
    expect(active(app)).toBe(true);
    expect(app.service(NPP_PARSER_IMPORT)?.hasBuiltinRules('python')).toBe(true);
  });

  it('opens its panel at start when its setting is on, and the setting follows the panel both ways', async () => {
    const app = await boot({ [VIEW_SETTING]: true });
    await app.start();
    expect(app.panels.layout.get().open.right).toEqual([PANEL_ID]);
    expect(app.commands.isChecked('functionList.toggle')).toBe(true);

    app.panels.close(PANEL_ID);
    expect(app.settings.get(VIEW_SETTING)).toBe(false);
    expect(app.commands.isChecked('functionList.toggle')).toBe(false);
    app.settings.set(VIEW_SETTING, true);
    expect(app.panels.isOpen(PANEL_ID)).toBe(true);
    expect(active(app)).toBe(false);
  });

  it('installs a parser from the settings import into the store the loaded code reads', async () => {
    const app = await boot();
    const doc = app.docs.newDocument('main', '[one]\nkey=1\n[two]\n');
    const npp = (await app.serviceIfOffered(NPP_PARSER_IMPORT))!;
    const { parsers } = await npp.read(PARSER_XML, 'ini.xml');
    expect(parsers.map((p) => p.def.id)).toEqual(['ini_section']);
    await npp.add(parsers[0]!, [doc.meta.languageId], []);
    expect(await app.backend.configList('functionList')).toContain('ini_section.xml');

    const listing = await symbolProvider(app)!.symbols(doc);
    expect(listing.symbols.map((s) => s.name)).toEqual(['[one]', '[two]']);
  });

  it('runs Go to Symbol from its key, the palette opening in its "@" mode once the code is in', async () => {
    const app = await boot();
    const opened: string[] = [];
    app.provide(COMMAND_PALETTE, { open: (prefix = '') => void opened.push(prefix) });
    app.context.set('hasDocument', true);
    const binding = app.keybindings.all().find((b) => b.command === 'functionList.goToSymbol');
    expect(binding).toBeDefined();

    expect(app.keybindings.runStroke(binding!.key)).toBe(true);
    await vi.waitFor(() => expect(opened).toEqual(['@']), { timeout: 15_000 });
    expect(active(app)).toBe(true);
    // The feature's own panel took the stand-in's place, in the same region.
    expect(app.panels.regionOf(PANEL_ID)).toBe('right');
  });
});
