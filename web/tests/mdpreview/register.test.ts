// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { App } from '../../src/services/app';
import { MemoryBackend } from '../../src/backend/memory/memory-backend';
import { featureCode } from '../../src/registrations';
import { featureDeclarations } from '../../src/feature-declarations';
import { contributionRegistry } from '../../src/services/contributions/registry';
import { menuLabels, openInView } from '../support/app-views';
import { mapStore } from '../support/memory-store';

const cleanups: Array<() => void> = [];
afterEach(() => {
  while (cleanups.length) cleanups.pop()!();
});

async function setup(text: string, language = 'markdown') {
  const backend = new MemoryBackend({ store: mapStore() });
  const app = new App(backend, await backend.bootstrap());
  // Declared as the app declares it: the panel's place and the setting it follows come from the declaration.
  const registry = contributionRegistry(app);
  registry.declare(featureDeclarations.mdpreview!, featureCode.mdpreview!);
  await registry.activate('mdpreview');
  const { doc, view, detach } = openInView(app, text);
  cleanups.push(detach);
  app.docs.setLanguage(doc, language);
  return { app, doc, view };
}

describe('the Markdown preview commands', () => {
  it('put the cursor at the start of a clamped 1-based line', async () => {
    const { app, view } = await setup('one\ntwo\nthree\n');
    await app.commands.execute('markdownPreview.revealLine', { line: 2 });
    expect(view.state.selection.main.head).toBe(4);
    await app.commands.execute('markdownPreview.revealLine', { line: 99 });
    expect(view.state.selection.main.head).toBe(view.state.doc.length);
    await app.commands.execute('markdownPreview.revealLine', { line: -3 });
    expect(view.state.selection.main.head).toBe(0);
  });

  it('set the context keys by the active document', async () => {
    const { app, doc } = await setup('x', 'text');
    expect([app.context.get('markdownPreviewPossible'), app.context.get('markdownPreviewAvailable')]).toEqual([
      true,
      false,
    ]);
    app.docs.setLanguage(doc, 'markdown');
    expect(app.context.get('markdownPreviewAvailable')).toBe(true);
    expect(app.context.get('markdownPreviewVisible')).toBe(false);
  });

  it('flip synchronised scrolling and open the preferences on the preview page', async () => {
    const { app } = await setup('x');
    expect(app.commands.isChecked('markdownPreview.toggleSyncScroll')).toBe(true);
    await app.commands.execute('markdownPreview.toggleSyncScroll');
    expect(app.settings.get('markdownPreview.syncScroll')).toBe(false);
    const asked: unknown[] = [];
    app.commands.register({ id: 'settings.preferences', title: 'x', run: (args) => void asked.push(args) });
    await app.commands.execute('markdownPreview.options');
    expect(asked).toEqual([{ category: 'markdownPreview' }]);
  });

  it('open the panel, mirror it in the view setting and list the submenu', async () => {
    const { app } = await setup('x');
    await app.commands.execute('markdownPreview.toggle');
    expect(app.panels.isOpen('markdownPreview')).toBe(true);
    expect(app.settings.get('view.markdownPreview')).toBe(true);
    await app.commands.execute('markdownPreview.toggle');
    expect(app.settings.get('view.markdownPreview')).toBe(false);
    expect(menuLabels(app, 'plugins/markdownPreview')).toEqual([
      'Show Preview',
      'Preview as Markdown',
      'Refresh Preview',
      '-',
      'Synchronize Scrolling',
      'Load Remote Images',
      '-',
      'Export Preview as HTML…',
      'Copy Preview HTML',
      '-',
      'Options…',
    ]);
  });
});
