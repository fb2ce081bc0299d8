// @vitest-environment jsdom
import { EditorSelection } from '@codemirror/state';
import { afterEach, describe, expect, it } from 'vitest';
import { App } from '../../src/services/app';
import { MemoryBackend } from '../../src/backend/memory/memory-backend';
import { registerCodegen } from '../../src/features/codegen/register';
import { menuLabels, openInView } from '../support/app-views';
import { mapStore } from '../support/memory-store';

const detachers: Array<() => void> = [];
afterEach(() => {
  while (detachers.length) detachers.pop()!();
});

async function setup(text: string, selection?: [number, number]) {
  const backend = new MemoryBackend({ store: mapStore() });
  const app = new App(backend, await backend.bootstrap());
  registerCodegen(app);
  app.context.set('hasDocument', () => app.docs.active() !== null);
  app.context.set('pagedDocument', () => false);
  const { doc, view, detach } = openInView(app, text);
  detachers.push(detach);
  if (selection) view.dispatch({ selection: EditorSelection.single(...selection) });
  const messages = () => app.notifications.items.get().map((n) => n.message);
  return { app, doc, messages };
}

describe('codegen commands', () => {
  it('lists the six generators in two groups', async () => {
    const { app } = await setup('');
    expect(menuLabels(app, 'tools/codegen')).toEqual([
      'TypeScript Interfaces',
      'Zod Validation Schema',
      'Rust Serde Structs',
      'Go Structs',
      'Python Dataclasses',
      '-',
      'JSON Schema (Draft 2020-12)',
    ]);
  });

  it('opens the result in a new tab with the language, named Root for a "new N" document', async () => {
    const { app, doc, messages } = await setup('[{"a": 1}, {"a": 2.5, "b": null}]');
    expect(await app.commands.execute('tools.genTypeScript')).toBe(true);
    const created = app.docs.active()!;
    expect(created).not.toBe(doc);
    expect(created.meta.languageId).toBe('typescript');
    expect(created.state.doc.toString()).toBe(
      'export interface Root2 {\n  a: number;\n  b?: null;\n}\n\nexport type Root = Root2[];\n',
    );
    expect(messages()).toContain('Generated TypeScript Interfaces in a new tab.');
  });

  it('reads only the selection and names the root after a saved title', async () => {
    const { app, doc } = await setup('junk {"x": true} junk', [5, 16]);
    doc.untitledName = 'user_profile.json';
    expect(await app.commands.execute('tools.genRust')).toBe(true);
    expect(app.docs.active()!.state.doc.toString()).toContain('pub struct UserProfile {\n    pub x: bool,\n}');
    expect(app.docs.active()!.meta.languageId).toBe('rust');
  });

  it.each([
    ['  \n', 'Input is empty.'],
    ['{"a": [1, 2', 'Could not parse JSON or YAML input: '],
  ])('refuses %j and opens nothing', async (text, message) => {
    const { app, doc, messages } = await setup(text);
    expect(await app.commands.execute('tools.genGo')).toBe(false);
    expect(app.docs.all()).toEqual([doc]);
    expect(messages()[0]).toContain(message);
  });
});
