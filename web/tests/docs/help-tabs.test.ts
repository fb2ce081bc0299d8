import { undoDepth } from '@codemirror/commands';
import { Text } from '@codemirror/state';
import { describe, expect, it, vi } from 'vitest';
import { App } from '../../src/services/app';
import { MemoryBackend } from '../../src/backend/memory/memory-backend';
import { registerDocs } from '../../src/features/docs/register';
import { HELP_MARKER } from '../../src/features/docs/help-tabs';
import { helpAssetsFrom, mergeHelpAssets } from '../../src/features/docs/assets';
import { environmentSummary } from '../../src/frame/environment-summary';
import { mapStore } from '../support/memory-store';
import { fixtureAssets } from './fixture-assets';

async function setup(assets = fixtureAssets()) {
  const backend = new MemoryBackend({ store: mapStore() });
  const app = new App(backend, await backend.bootstrap());
  const help = registerDocs(app, assets);
  app.i18n.addBundle('docs', { tr: { title: { userGuide: 'Kullanım Kılavuzu', keyboardShortcuts: 'Klavye' } } });
  return { app, backend, help };
}

const tabs = (app: App) => app.docs.state.get().panes.main.tabs.map((id) => app.docs.get(id)!);

describe('the help texts by language', () => {
  it.each([
    ['userGuide', 'tr-TR', '# Test Kılavuzu'],
    ['userGuide', 'de', '# Test Guide'],
    ['keyboardShortcuts', 'tr-TR', '# Klavye Kısayolları\n\nTürkçe.\n'],
    ['keyboardShortcuts', 'de-AT', '# Keyboard Shortcuts\n\nEnglish keys.\n'],
  ] as const)('%s in %s starts with %j', async (kind, language, start) => {
    const { help } = await setup();
    expect((await help.text(kind, language)).startsWith(start)).toBe(true);
  });
});

describe('help tabs', () => {
  it('opens a read-only Markdown tab in place of the lone empty tab, once for two requests', async () => {
    const { app } = await setup();
    const empty = app.docs.newDocument('main');
    const [a, b] = await Promise.all([app.commands.execute('help.userGuide'), app.commands.execute('help.userGuide')]);
    expect(a).toBe(b);
    expect(tabs(app)).toEqual([a]);
    expect(app.docs.get(empty.id)).toBeUndefined();
    const doc = tabs(app)[0]!;
    expect(doc.path).toBeNull();
    expect(doc.untitledName).toBe('User Guide');
    expect(doc.data.get(HELP_MARKER)).toBe('userGuide');
    expect(doc.isReadOnly()).toBe(true);
    expect(doc.hasUnsavedEdits()).toBe(false);
    expect(doc.meta).toMatchObject({ encoding: 'utf-8', bom: false, eol: 'lf' });
    expect(doc.meta).toMatchObject({ languageId: 'markdown', languageOverride: true });
    expect(doc.text.startsWith('# Test Guide\n')).toBe(true);

    // Run again with another tab active: the open one comes to the front.
    const other = app.docs.newDocument('main', 'x');
    expect(app.docs.active()).toBe(other);
    expect(await app.commands.execute('help.userGuide')).toBe(doc);
    expect(app.docs.active()).toBe(doc);
    expect(tabs(app)).toHaveLength(2);

    const shortcuts = await app.commands.execute('help.keyboardShortcuts');
    expect(tabs(app)).toHaveLength(3);
    expect((shortcuts as typeof doc).text).toBe('# Keyboard Shortcuts\n\nEnglish keys.\n');
  });

  it('keeps a named or non-empty lone tab', async () => {
    const { app } = await setup();
    const kept = app.docs.newDocument('main', 'text');
    await app.commands.execute('help.keyboardShortcuts');
    expect(tabs(app)).toHaveLength(2);
    expect(tabs(app)[0]).toBe(kept);
  });

  it('reports a missing guide and opens nothing', async () => {
    const { app } = await setup(helpAssetsFrom({}, {}));
    expect(await app.commands.execute('help.userGuide')).toBeNull();
    expect(await app.commands.execute('help.keyboardShortcuts')).toBeNull();
    expect(app.notifications.items.get().map((n) => [n.kind, n.message])).toEqual([
      ['error', 'The documentation could not be opened: the user guide is missing from this build'],
      ['error', 'The documentation could not be opened: the keyboard shortcut reference is missing from this build'],
    ]);
    expect(app.docs.all()).toHaveLength(0);
  });

  it('follows a change of language: new text and title, cursor at the start, no undo step, saved', async () => {
    const { app } = await setup();
    const doc = (await app.commands.execute('help.userGuide')) as ReturnType<typeof app.docs.all>[number];
    doc.dispatch({ selection: { anchor: 10 } });
    await app.i18n.setLocale('tr');
    await vi.waitFor(() => expect(doc.text).toBe('# Test Kılavuzu\n\n---\n\n# Başlarken: İlk adımlar!\n'));
    expect(doc.untitledName).toBe('Kullanım Kılavuzu');
    expect(doc.state.selection.main.head).toBe(0);
    expect(undoDepth(doc.state)).toBe(0);
    expect(doc.hasUnsavedEdits()).toBe(false);
    expect(app.docs.state.get().docs[doc.id]?.dirty).toBe(false);
  });

  it('reloads at once when the language changes while the tab is loading', async () => {
    let release: () => void = () => undefined;
    const gate = new Promise<void>((ok) => (release = ok));
    const slow = helpAssetsFrom(
      {
        './user-guide/en/README.md': async () => {
          await gate;
          return '# Slow Guide\n';
        },
      },
      {},
    );
    const { app } = await setup(mergeHelpAssets(fixtureAssets(), slow));
    const opening = app.commands.execute('help.userGuide');
    await app.i18n.setLocale('tr');
    release();
    const doc = (await opening) as ReturnType<typeof app.docs.all>[number];
    expect(doc.text.startsWith('# Test Kılavuzu')).toBe(true);
    expect(doc.untitledName).toBe('Kullanım Kılavuzu');
  });

  it('logs a failed reload and leaves the tab as it is', async () => {
    const failing = helpAssetsFrom({ './user-guide/tr/README.md': () => Promise.reject(new Error('gone')) }, {});
    const { app } = await setup(mergeHelpAssets(fixtureAssets(), failing));
    const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const doc = (await app.commands.execute('help.userGuide')) as ReturnType<typeof app.docs.all>[number];
    const before = doc.text;
    await app.i18n.setLocale('tr');
    await vi.waitFor(() =>
      expect(errors).toHaveBeenCalledWith('[vantorel] could not load the documentation', expect.any(Error)),
    );
    expect(doc.text).toBe(before);
    expect(doc.untitledName).toBe('User Guide');
    errors.mockRestore();
  });
});

describe('help tabs restored from the session', () => {
  async function restored(text: (guide: string) => string, name = 'Kullanım Kılavuzu', readOnly = true) {
    const { app, help } = await setup();
    const guide = await help.text('userGuide', 'en');
    const doc = app.docs.createDocument({
      text: text(guide),
      untitledName: name,
      meta: { languageId: 'markdown', languageOverride: true, readOnly },
    });
    // As the session restores it: the text came from a backup, nothing is saved.
    doc.savedDoc = Text.empty;
    doc.restoredDirty = true;
    app.docs.add(doc, 'main');
    await help.adoptRestored();
    return { app, doc };
  }

  it.each(['Kullanım Kılavuzu', 'Benutzerhandbuch', 'ユーザーガイド'])(
    'adopts an exact copy of a help text titled %j, loading only the titles of the other languages',
    async (title) => {
      const { app, doc } = await restored((guide) => guide, title);
      expect(doc.data.get(HELP_MARKER)).toBe('userGuide');
      expect(doc.hasUnsavedEdits()).toBe(false);
      expect(doc.untitledName).toBe('User Guide');
      // German was not loaded whole for its title.
      expect(app.i18n.fixedT('de')('common:actions.cancel')).toBe('Cancel');
    },
  );

  it("is the tab help opens when help's code arrives after start, before start-up's idle work has run", async () => {
    const backend = new MemoryBackend({ store: mapStore() });
    const app = new App(backend, await backend.bootstrap());
    app.idle = () => () => undefined; // a page too busy for an idle moment yet
    await app.start();
    const guide = await registerDocs(new App(backend, await backend.bootstrap()), fixtureAssets()).text(
      'userGuide',
      'en',
    );
    const doc = app.docs.createDocument({
      text: guide,
      untitledName: 'User Guide',
      meta: { languageId: 'markdown', languageOverride: true, readOnly: true },
    });
    doc.savedDoc = Text.empty;
    doc.restoredDirty = true;
    app.docs.add(doc, 'main');
    registerDocs(app, fixtureAssets());
    expect(await app.commands.execute('help.userGuide')).toBe(doc);
    expect(doc.data.get(HELP_MARKER)).toBe('userGuide');
    expect(tabs(app)).toEqual([doc]);
  });

  it.each([
    ['an edited copy', (guide: string) => `${guide}more\n`, 'User Guide', true],
    ['another title', (guide: string) => guide, 'Notes', true],
    ['a writable copy', (guide: string) => guide, 'User Guide', false],
  ])('leaves %s alone', async (_name, text, title, readOnly) => {
    const { doc } = await restored(text, title, readOnly);
    expect(doc.data.has(HELP_MARKER)).toBe(false);
    expect(doc.hasUnsavedEdits()).toBe(true);
  });
});

describe('Report an Issue', () => {
  it('opens the new-issue page with the questions and the environment summary', async () => {
    const { app, backend } = await setup();
    await app.commands.execute('help.reportIssue');
    const calls = backend.calls.filter((c) => c.method === 'openExternal');
    expect(calls).toHaveLength(1);
    const url = new URL(String((calls[0]!.args as unknown[])[0]));
    expect(`${url.origin}${url.pathname}`).toBe('https://github.com/calderwyn/fennimar-plus/issues/new');
    const body = url.searchParams.get('body')!;
    expect(body).toMatch(
      /^\*\*What happened\?\*\*\n\n\n\*\*What did you expect\?\*\*\n\n\n\*\*Steps to reproduce\*\*\n\n1. \n\n\*\*Environment\*\*\n\n```\n[^]+\n```\n$/,
    );
    expect(body).toContain(`\n\`\`\`\n${environmentSummary(app)}\n\`\`\`\n`);
  });
});
