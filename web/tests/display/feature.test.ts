// The registered feature on a real App: compartments follow the settings only when the options
// change, per language and large-file mode, and the toggles and fold commands answer.
import type { Compartment } from '@codemirror/state';
import { describe, expect, it } from 'vitest';
import { App } from '../../src/services/app';
import { MemoryBackend } from '../../src/backend/memory/memory-backend';
import { hiddenRangesOf } from '../../src/services/editor/drawing/hidden-lines';
import { registerViewOptions } from '../../src/features/display/register';
import { APPLIED_KEY, VIEW_COMPARTMENTS } from '../../src/services/editor/drawing/drawing-options';
import { eolStateField } from '../../src/services/editor/drawing/eol-symbols';
import { mapStore } from '../support/memory-store';

async function setup(text: string) {
  const backend = new MemoryBackend({ store: mapStore() });
  const app = new App(backend, await backend.bootstrap());
  app.context.set('hasDocument', () => app.docs.active() !== null);
  registerViewOptions(app);
  const doc = app.docs.newDocument('main', text);
  app.docs.activate(doc);
  let reconfigured = 0;
  const dispatch = doc.dispatch.bind(doc);
  // Counts the transactions that reconfigure this feature's compartments.
  const ours = new Set<Compartment>(Object.values(VIEW_COMPARTMENTS));
  doc.dispatch = (...specs) => {
    const effects = specs.flatMap((s) => (Array.isArray(s.effects) ? s.effects : s.effects ? [s.effects] : []));
    if (effects.some((e) => ours.has((e.value as { compartment?: Compartment } | null)?.compartment as Compartment)))
      reconfigured++;
    dispatch(...specs);
  };
  const applied = () => JSON.parse(String(doc.data.get(APPLIED_KEY)));
  return { app, doc, applied, dispatches: () => reconfigured };
}

describe('view options feature', () => {
  it('reconfigures a document only when its options change', async () => {
    const { app, applied, dispatches } = await setup('text');
    app.settings.set('editor.edgeColumns', [80]);
    expect(applied().edgeColumns).toEqual([80]);
    expect(dispatches()).toBe(1);
    app.settings.set('editor.edgeColumns', 80);
    app.settings.set('editor.edgeColumns', [80, 80, 0]);
    expect(dispatches()).toBe(1);
    app.settings.set('editor.showEol', true);
    expect(applied().eol).toBe(true);
    expect(dispatches()).toBe(2);
  });

  it('reads the options for the document language', async () => {
    const { app, doc, applied } = await setup('text');
    app.settings.setLanguageOverride('python', 'editor.edgeColumns', [79]);
    app.docs.setLanguage(doc, 'python');
    expect(applied().edgeColumns).toEqual([79]);
    app.docs.setLanguage(doc, 'javascript');
    expect(applied().edgeColumns).toEqual([]);
  });

  it('toggles Show All Characters as one change, and answers the fold and hide commands', async () => {
    const { app, doc } = await setup('one\ntwo\nthree');
    const changes: string[][] = [];
    app.settings.onDidChange(({ keys }) => changes.push([...keys].sort()));
    app.settings.set('editor.showWhitespace', true);
    changes.length = 0;
    await app.commands.execute('view.toggleShowAllCharacters');
    expect([app.settings.get('editor.showWhitespace'), app.settings.get('editor.showEol')]).toEqual([true, true]);
    expect(changes).toEqual([['editor.showEol']]);
    await app.commands.execute('view.toggleShowAllCharacters');
    expect([app.settings.get('editor.showWhitespace'), app.settings.get('editor.showEol')]).toEqual([false, false]);

    doc.dispatch({ selection: { anchor: 4 } });
    expect(await app.commands.execute('view.hideLines')).toBe(true);
    expect(hiddenRangesOf(doc.state)).toEqual([{ from: 4, to: 7 }]);
    expect(await app.commands.execute('view.foldAll')).toBe(true);
  });

  it('keeps the line-ending state in step with the document format', async () => {
    const { app, doc } = await setup('a\nb');
    expect(doc.state.field(eolStateField).eol).toBe(doc.meta.eol);
    app.docs.setEol(doc, doc.meta.eol === 'crlf' ? 'lf' : 'crlf');
    expect(doc.state.field(eolStateField).eol).toBe(doc.meta.eol);
  });
});
