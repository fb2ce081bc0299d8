// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { App } from '../../src/services/app';
import { MemoryBackend } from '../../src/backend/memory/memory-backend';
import { registerDevInspector } from '../../src/features/devinspector/register';
import { DOCUMENT_READ_MS } from '../../src/features/devinspector/model';
import { menuLabels, openInView } from '../support/app-views';
import { mapStore } from '../support/memory-store';

const detachers: Array<() => void> = [];
afterEach(() => {
  while (detachers.length) detachers.pop()!();
  vi.useRealTimers();
});

async function setup(text: string) {
  const backend = new MemoryBackend({ store: mapStore() });
  const app = new App(backend, await backend.bootstrap());
  const model = await registerDevInspector(app).model();
  app.context.set('hasDocument', () => app.docs.active() !== null);
  app.context.set('pagedDocument', () => false);
  const { view, detach } = openInView(app, text);
  detachers.push(detach);
  return { app, model, view };
}

describe('the Dev Inspector commands', () => {
  it('inspects the selection, or the cursor line without one, and opens the panel', async () => {
    const { app, model, view } = await setup('first\n#00ff00 is green\nlast');
    model.setTab('regex');
    view.dispatch({ selection: { anchor: 8 } });
    expect(await app.commands.execute('tools.inspectSelection')).toBe(true);
    expect(model.state.get()).toMatchObject({ tab: 'inspect', input: '#00ff00 is green' });
    expect(app.panels.isOpen('devInspector')).toBe(true);

    view.dispatch({ selection: { anchor: 6, head: 13 } });
    await app.commands.execute('tools.inspectSelection');
    expect(model.state.get().input).toBe('#00ff00');
    await app.commands.execute('tools.devInspector');
    expect(app.panels.isOpen('devInspector')).toBe(false);
    expect(model.state.get().input).toBe('#00ff00');
  });

  it('adds its items to the developer menu and the editor context menu', async () => {
    const { app } = await setup('');
    expect(menuLabels(app, 'tools/devStudio')).toEqual(['Dev Inspector', 'Inspect Selection in Dev Inspector']);
    expect(menuLabels(app, 'editor/context')).toContain('Inspect Selection in Dev Inspector');
  });

  it('re-reads the active document while the lab is shown, at most every 80 ms', async () => {
    vi.useFakeTimers();
    const { model, view } = await setup('cat');
    const attached = model.attach();
    model.updateRegex({ pattern: 'a' });
    await vi.advanceTimersByTimeAsync(0);
    const count = () => {
      const result = model.state.get().regex.result;
      return result?.ok ? result.matches.length : -1;
    };
    expect(count()).toBe(1);
    view.dispatch({ changes: { from: 3, insert: 'a' } });
    view.dispatch({ changes: { from: 4, insert: 'a' } });
    await vi.advanceTimersByTimeAsync(DOCUMENT_READ_MS - 1);
    expect(count()).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(count()).toBe(3);

    model.updateRegex({ useDocument: false, custom: 'a b' });
    await vi.advanceTimersByTimeAsync(0);
    expect(count()).toBe(1);
    // The document no longer counts.
    view.dispatch({ changes: { from: 0, insert: 'aaaa' } });
    await vi.advanceTimersByTimeAsync(DOCUMENT_READ_MS * 2);
    expect(count()).toBe(1);
    attached.dispose();
  });
});
