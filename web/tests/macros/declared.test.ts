// @vitest-environment jsdom
// The macros as the boot offers them before their code loads: the saved list's shortcuts and menu
// entries read at start, the toolbar buttons; a saved macro's key loads the code and plays it, and
// an importer asking for the macros' service waits for that code.
import { EditorView } from '@codemirror/view';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { builtInRegistrations } from '../../src/registrations';
import { contributionRegistry } from '../../src/services/contributions/registry';
import { MACROS_SERVICE } from '../../src/services/points/macros';
import { makeMemoryApp } from '../support/frame-app';
import { menuLabels, openInView } from '../support/app-views';

const detachers: Array<() => void> = [];
afterEach(() => {
  while (detachers.length) detachers.pop()!();
  vi.restoreAllMocks();
});

/** Types the way the editor does: the input handlers first, else a plain replacement. */
function type(view: EditorView, text: string) {
  const { from, to } = view.state.selection.main;
  const insert = () => view.state.update(view.state.replaceSelection(text), { userEvent: 'input.type' });
  for (const handler of view.state.facet(EditorView.inputHandler)) if (handler(view, from, to, text, insert)) return;
  view.dispatch(insert());
}

async function bootWithSaved(macros: unknown[]) {
  const app = await makeMemoryApp();
  await app.backend.configWrite('macros.json', JSON.stringify({ version: 1, macros }));
  await app.use(builtInRegistrations.macros!);
  app.context.set('hasDocument', true);
  await app.start();
  return app;
}

const buttons = (app: Awaited<ReturnType<typeof bootWithSaved>>) =>
  app.toolbar.items
    .get()
    .filter((item) => item.command.startsWith('macro.'))
    .map((item) => [item.command, app.commands.isEnabled(item.command), item.icon !== undefined]);

/** The five macro buttons in order: command, enabled with a saved macro and nothing recorded, icon. */
const RECORD_BUTTONS = [
  ['macro.startRecording', true, true],
  ['macro.stopRecording', false, true],
  ['macro.play', false, true],
  ['macro.runMultiple', true, true],
  ['macro.saveCurrent', false, true],
];

describe('the macros before their code loads', () => {
  it('offers the saved macros, their keys, menu entries and the toolbar buttons', async () => {
    const app = await bootWithSaved([
      { name: 'Tidy', shortcut: 'F6', steps: [{ type: 'text', text: 'x' }] },
      { name: 'Other', steps: [{ type: 'text', text: 'y' }] },
    ]);

    expect(menuLabels(app, 'macro')).toEqual(expect.arrayContaining(['Tidy', 'Other']));
    const keys = () => app.keybindings.all().filter((b) => b.command === 'macro.run');
    expect(keys()).toEqual([expect.objectContaining({ key: 'F6', args: { name: 'Tidy' } })]);
    expect(app.context.get('macroHasAny')).toBe(true);
    expect(buttons(app)).toEqual(RECORD_BUTTONS);
    expect(contributionRegistry(app).isActive('macros')).toBe(false);
    expect(app.service(MACROS_SERVICE)).toBeUndefined();

    // An importer's call waits for the code, which reads the same list.
    const service = await app.serviceIfOffered(MACROS_SERVICE);
    expect(contributionRegistry(app).isActive('macros')).toBe(true);
    expect(service!.list().map((m) => m.name)).toEqual(['Tidy', 'Other']);
    // The code's own keys and menu entries took the declared ones' places, none doubled.
    expect(keys()).toEqual([expect.objectContaining({ key: 'F6', args: { name: 'Tidy' } })]);
    expect(menuLabels(app, 'macro').filter((label) => label === 'Tidy' || label === 'Other')).toEqual([
      'Tidy',
      'Other',
    ]);
  });

  it.each([
    [
      'a bare list, a later entry of the same name replacing the first',
      [
        { name: 'A', shortcut: 'F6', steps: [] },
        { name: ' A ', shortcut: 'F7', steps: [] },
      ],
      [['F7', 'A']],
    ],
    [
      'a key that is not one, and entries without a name',
      { macros: [{ name: 'B', shortcut: 'Nope+Q' }, { shortcut: 'F8' }, 'C'] },
      [],
    ],
  ])('reads its keys from %s', async (_case, content, expected) => {
    const app = await makeMemoryApp();
    await app.backend.configWrite('macros.json', JSON.stringify(content));
    await app.use(builtInRegistrations.macros!);
    await app.start();
    const keys = app.keybindings
      .all()
      .filter((b) => b.command === 'macro.run')
      .map((b) => [b.key, (b.args as { name: string }).name]);
    expect(keys).toEqual(expected);
    expect(contributionRegistry(app).isActive('macros')).toBe(false);
  });

  it('with nothing saved, offers no macro to run', async () => {
    const app = await bootWithSaved([]);
    expect(app.commands.isEnabled('macro.runMultiple')).toBe(false);
    expect(menuLabels(app, 'macro')).not.toContain('Tidy');
  });

  it('plays a saved macro from its key once its code has loaded, and records from the toolbar button', async () => {
    const app = await bootWithSaved([{ name: 'Tidy', shortcut: 'F6', steps: [{ type: 'text', text: 'x' }] }]);
    const { doc, view, detach } = openInView(app, '');
    detachers.push(detach);

    expect(app.keybindings.runStroke('F6')).toBe(true);
    await vi.waitFor(
      () => {
        expect(doc.text).toBe('x');
        expect(app.context.get('macroPlaying')).toBe(false);
      },
      { timeout: 15_000 },
    );
    expect(contributionRegistry(app).isActive('macros')).toBe(true);

    // The feature's own buttons took the stand-ins' places: the same five, in the same order.
    expect(buttons(app)).toEqual(RECORD_BUTTONS);
    await app.commands.execute('macro.startRecording', undefined, 'toolbar');
    type(view, 'ab');
    await app.commands.execute('macro.stopRecording', undefined, 'toolbar');
    await app.commands.execute('macro.play');
    expect(doc.text).toBe('xabab');
  });
});
