// @vitest-environment jsdom
// The registered prefs feature on a real App (the open-link command), and what the App itself does
// with the settings it owns: page state, the start folder and the exit after the last tab.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { App } from '../../src/services/app';
import { MemoryBackend } from '../../src/backend/memory/memory-backend';
import { registerPrefs } from '../../src/features/prefs/register';
import { mapStore } from '../support/memory-store';

afterEach(() => vi.restoreAllMocks());

async function setup() {
  const backend = new MemoryBackend({ store: mapStore() });
  const app = new App(backend, await backend.bootstrap());
  app.context.set('hasDocument', () => app.docs.active() !== null);
  registerPrefs(app);
  const notes = () => app.notifications.items.get().map((n) => `${n.kind}: ${n.message}`);
  return { app, backend, notes };
}

describe('the prefs feature', () => {
  it('opens the link at the caret, refuses script links and reports when there is none', async () => {
    const { app, backend, notes } = await setup();
    const opened: string[] = [];
    vi.spyOn(backend, 'openExternal').mockImplementation(async (url) => void opened.push(url));
    const doc = app.docs.newDocument('main', 'plain words\nread https://example.org/x. now\nfile:///tmp/run.sh');
    app.docs.activate(doc);

    doc.dispatch({ selection: { anchor: 3 } });
    expect(await app.commands.execute('edit.openLink')).toBe(false);
    doc.dispatch({ selection: { anchor: doc.state.doc.line(2).from + 12 } });
    expect(await app.commands.execute('edit.openLink')).toBe(true);
    doc.dispatch({ selection: { anchor: doc.state.doc.line(3).from + 2 } });
    expect(await app.commands.execute('edit.openLink')).toBe(false);
    expect(opened).toEqual(['https://example.org/x']);
    expect(notes()).toEqual([
      'info: There is no link at the caret.',
      'warning: Fennimar+ does not open links to programs, scripts or shortcuts: file:///tmp/run.sh',
    ]);
  });

  it('reports a link the opener refuses', async () => {
    const { app, backend, notes } = await setup();
    vi.spyOn(backend, 'openExternal').mockRejectedValue(new Error('only https'));
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    app.docs.activate(app.docs.newDocument('main', ''));
    expect(await app.commands.execute('edit.openLink', { url: 'ssh://host/x' })).toBe(false);
    expect(notes()).toEqual(['error: Could not open the link ssh://host/x']);
  });

  it('follows the start-folder mode', async () => {
    const { app } = await setup();
    app.lastDir = '/last';
    app.settings.setMany({ 'defaultDirectory.mode': 'fixed', 'defaultDirectory.path': ' /fixed ' });
    expect(app.lastDirectory()).toBe('/fixed');
    app.settings.set('defaultDirectory.mode', 'remember');
    expect(app.lastDirectory()).toBe('/last');
  });

  it('keeps the page classes and the caret attribute in step with the settings', async () => {
    const { app } = await setup();
    const root = document.documentElement;
    app.settings.setMany({ 'link.noUnderline': true, 'editor.caretWidth': '2', 'tabs.closeOnInactive': false });
    expect([
      root.classList.contains('vl-links-no-underline'),
      root.classList.contains('vl-tabs-close-active-only'),
      root.dataset.caret,
    ]).toEqual([true, true, '2']);
    app.settings.setMany({ 'link.noUnderline': false, 'editor.caretWidth': 'default', 'tabs.closeOnInactive': true });
    expect([
      root.classList.contains('vl-links-no-underline'),
      root.classList.contains('vl-tabs-close-active-only'),
      root.dataset.caret,
    ]).toEqual([false, false, undefined]);
  });

  it('quits once after the last document closes when asked to', async () => {
    const { app } = await setup();
    const quit = vi.spyOn(app, 'quit').mockResolvedValue(undefined);
    const a = app.docs.newDocument('main', 'a');
    const b = app.docs.newDocument('main', 'b');
    await app.docs.close(a, false, 'main');
    app.settings.set('tabs.exitOnLastClose', true);
    await app.docs.close(b, false, 'main');
    await vi.waitFor(() => expect(quit).toHaveBeenCalledTimes(1));
    await new Promise((ok) => setTimeout(ok, 10));
    expect(quit).toHaveBeenCalledTimes(1);

    app.settings.set('tabs.exitOnLastClose', false);
    const c = app.docs.newDocument('main', 'c');
    await app.docs.close(c, false, 'main');
    await new Promise((ok) => setTimeout(ok, 10));
    expect(quit).toHaveBeenCalledTimes(1);
  });

  it('updates the window title when the file-name-only option changes', async () => {
    const { app, backend } = await setup();
    const titles: string[] = [];
    vi.spyOn(backend, 'setTitle').mockImplementation(async (title) => void titles.push(title));
    const doc = app.docs.newDocument('main', '');
    doc.path = '/home/u/notes.txt';
    app.docs.activate(doc);
    app.settings.set('window.titleFileNameOnly', true);
    expect(titles.at(-1)).toMatch(/^notes\.txt\b/);
  });
});
