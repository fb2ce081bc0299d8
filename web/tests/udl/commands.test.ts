// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { App } from '../../src/services/app';
import { newDefinition } from '../../src/features/udl/model';
import { EDITOR_OPEN } from '../../src/features/udl/commands';
import { registerUdl, UDL_EDITOR_OVERLAY, UDL_SERVICE } from '../../src/features/udl/register';
import type { UdlService } from '../../src/features/udl/service';
import { writeUdlXml } from '../../src/features/udl/xml-write';
import type { MessageOptions, PromptOptions } from '../../src/services/ui/dialogs';
import { scriptDialogs, until, type DialogScript } from '../support/dialogs';
import { makeMemoryApp } from '../support/frame-app';

const udlFile = (...names: string[]) => writeUdlXml(names.map((n) => newDefinition(n)));

describe('the commands of user-defined languages', () => {
  let app: App;
  let service: UdlService;
  let dialogs: DialogScript;
  let registration: { dispose(): void };
  const run = (id: string, args?: unknown) => app.commands.execute(id, args, 'api');
  const messages = () => app.notifications.items.get().map((n) => [n.kind, n.message, n.detail ?? null]);

  beforeEach(async () => {
    app = await makeMemoryApp();
    dialogs = scriptDialogs(app.dialogs);
    registration = registerUdl(app);
    service = app.service(UDL_SERVICE)!;
    await app.start();
  });
  afterEach(async () => {
    // A test that opened the editor lets its code arrive before the file ends.
    await until(() => app.context.get(EDITOR_OPEN) !== true || app.overlays.isShown(UDL_EDITOR_OVERLAY));
    registration.dispose();
  });

  it('validates names in the create prompt and creates through it', async () => {
    service.create('Foo');
    const created = run('udl.create');
    await until(() => dialogs.asked.length === 1);
    const prompt = dialogs.asked[0] as PromptOptions;
    expect([prompt.title, prompt.label]).toEqual(['Create New Language', 'Name:']);
    expect(['', '  ', 'foo', 'Bar'].map((v) => prompt.validate!(v))).toEqual([
      'Enter a name.',
      'Enter a name.',
      'A user defined language with this name already exists.',
      null,
    ]);
    dialogs.answer('Bar');
    expect(await created).toBe(true);
    expect(service.names()).toEqual(['Bar', 'Foo']);
    expect(app.context.get('udl.editorOpen')).toBe(true);
    expect(await run('udl.create', { name: 'FOO' })).toBe(false);
  });

  it('imports with each answer to a name clash', async () => {
    service.create('Foo');
    const text = writeUdlXml([Object.assign(newDefinition('foo'), { ext: 'new' })]);
    await app.backend.saveFile('/home/user/foo.xml', text, { encoding: 'utf-8', bom: false, eol: 'lf' });
    expect(await run('udl.import', { paths: ['/home/user/foo.xml'], onConflict: 'skip' })).toEqual([]);
    expect(await run('udl.import', { paths: ['/home/user/foo.xml'], onConflict: 'keep' })).toEqual(['foo (2)']);
    expect(await run('udl.import', { paths: ['/home/user/foo.xml'], onConflict: 'replace' })).toEqual(['Foo']);
    expect(service.get('Foo')?.ext).toBe('new');
    expect(service.names()).toEqual(['Foo', 'foo (2)']);
    // Without an answer given, the question is asked; closing it skips.
    const asked = run('udl.import', { paths: ['/home/user/foo.xml'] });
    await until(() => dialogs.asked.length === 1);
    const question = dialogs.asked[0] as MessageOptions;
    expect([question.title, question.message, question.buttons.map((b) => b.label)]).toEqual([
      'Language Already Exists',
      'A user defined language named “Foo” already exists.',
      ['Replace', 'Keep Both', 'Skip'],
    ]);
    dialogs.answer(null);
    expect(await asked).toEqual([]);
    expect(messages().filter(([kind]) => kind === 'success')).toEqual([
      ['success', 'Imported: foo (2)', null],
      ['success', 'Imported: Foo', null],
    ]);
  });

  it('reports files that hold no language or are not valid', async () => {
    const save = (path: string, text: string) =>
      app.backend.saveFile(path, text, { encoding: 'utf-8', bom: false, eol: 'lf' });
    await save('/home/user/empty.xml', '<NotepadPlus />');
    await save('/home/user/broken.xml', '<NotepadPlus><UserLang name="x"></NotepadPlus>');
    expect(await run('udl.import', { paths: ['/home/user/empty.xml', '/home/user/broken.xml'] })).toEqual([]);
    const shown = messages();
    expect(shown[0]).toEqual(['warning', 'No user defined language found in empty.xml', null]);
    expect(shown[1]!.slice(0, 2)).toEqual(['error', 'broken.xml is not a valid user defined language file']);
    expect(shown[1]![2]).toBeTruthy();
  });

  it('exports the named definitions as one LF file and says so when there is nothing', async () => {
    // Hidden while there is nothing to export; run anyway, it says so.
    expect(await run('udl.export')).toBeUndefined();
    expect(await app.commands.get('udl.export')!.run(undefined, 'api')).toBe(false);
    expect(messages()).toEqual([['info', 'There is no user defined language to export.', null]]);
    service.create('One');
    service.create('Two');
    expect(await run('udl.export', { names: ['Two', 'One', 'Missing'], path: '/home/user/out' })).toBe(true);
    const written = (await app.backend.openFile('/home/user/out.xml')).text;
    expect(written).toBe(udlFile('Two', 'One'));
    expect(written).not.toContain('\r');
    expect(messages().at(-1)).toEqual(['success', 'Exported: Two, One', '/home/user/out.xml']);
  });

  it('asks before removing, naming the file, and gives documents a detected language again', async () => {
    await app.backend.configWrite('userDefineLangs/pair.xml', udlFile('One', 'Two'));
    registration.dispose();
    registration = registerUdl(app);
    service = app.service(UDL_SERVICE)!;
    await service.load();
    service.update('One', Object.assign(newDefinition('One'), { ext: 'txt' }));
    await until(() => app.languages.get('udl:One')?.extensions?.includes('txt') === true);
    await app.backend.saveFile('/home/user/a.txt', 'x\n', { encoding: 'utf-8', bom: false, eol: 'lf' });
    const doc = (await app.docs.open('/home/user/a.txt'))!;
    expect(doc.meta.languageId).toBe('udl:One');
    doc.meta = { ...doc.meta, languageOverride: true };

    const cancelled = run('udl.remove', { name: 'One' });
    await until(() => dialogs.asked.length === 1);
    const question = dialogs.asked[0] as MessageOptions;
    expect([question.title, question.message, question.detail]).toEqual([
      'Remove Language',
      'Remove the user defined language “One”?',
      'It is also removed from pair.xml in the userDefineLangs folder; the other languages in that file are kept.',
    ]);
    expect(question.buttons[0]).toMatchObject({ label: 'Remove', primary: true, danger: true });
    dialogs.answer('cancel');
    expect(await cancelled).toBe(false);

    expect(await run('udl.remove', { name: 'One', confirm: false })).toBe(true);
    expect(doc.meta).toMatchObject({ languageId: 'text', languageOverride: false });
    await service.flush();
    expect(await app.backend.configRead('userDefineLangs/pair.xml')).toBe(udlFile('Two'));
  });

  it('renames through the prompt, accepting the old name, and documents follow', async () => {
    service.create('Foo');
    const doc = app.docs.newDocument();
    app.docs.setLanguage(doc, 'udl:Foo');
    const renamed = run('udl.rename', { name: 'Foo' });
    await until(() => dialogs.asked.length === 1);
    const prompt = dialogs.asked[0] as PromptOptions;
    expect([prompt.title, prompt.value, prompt.validate!('foo')]).toEqual(['Rename Current Language', 'Foo', null]);
    dialogs.answer('Baz');
    expect(await renamed).toBe(true);
    expect(doc.meta).toMatchObject({ languageId: 'udl:Baz', languageOverride: true });
    expect(app.languages.get('udl:Foo')).toBeUndefined();
    expect(app.menus.resolve('language', menuContext(app)).some((e) => e.type === 'command' && e.label === 'Baz')).toBe(
      true,
    );
  });
});

function menuContext(app: App) {
  return {
    when: () => true,
    label: (k: string) => app.t(k),
    commandTitle: () => undefined,
    isEnabled: () => true,
    isChecked: () => false,
    keyLabel: () => undefined,
  };
}

vi.setConfig({ testTimeout: 20000 });
