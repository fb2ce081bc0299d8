// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { App } from '../../src/services/app';
import { newDefinition, type UdlDefinition } from '../../src/features/udl/model';
import { registerUdl, UDL_SERVICE } from '../../src/features/udl/register';
import { UdlRuntime } from '../../src/features/udl/runtime';
import { udlFileName, UdlService } from '../../src/features/udl/service';
import { readUdlXml } from '../../src/features/udl/xml-read';
import { writeUdlXml } from '../../src/features/udl/xml-write';
import english from '../../src/features/udl/locales/en.json';
import { makeMemoryApp } from '../support/frame-app';

const DIR = 'userDefineLangs';

function def(name: string, change: (d: UdlDefinition) => void = () => undefined): UdlDefinition {
  const d = newDefinition(name);
  change(d);
  return d;
}

async function setUp(files: Record<string, string> = {}) {
  const app = await makeMemoryApp();
  app.i18n.addBundle('udl', { en: english });
  for (const [name, text] of Object.entries(files)) await app.backend.configWrite(`${DIR}/${name}`, text);
  const service = new UdlService(app, new UdlRuntime(app, { observe: false }));
  return { app, service, read: (name: string) => app.backend.configRead(`${DIR}/${name}`) };
}

const namesIn = (text: string | null) => {
  const read = readUdlXml(text ?? '');
  return read.definitions.map((d) => d.name);
};

describe('the user-defined language service', () => {
  let errors: ReturnType<typeof vi.spyOn>;
  beforeEach(() => {
    errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
  });
  afterEach(() => errors.mockRestore());

  it('shadows a name defined again by a later file and writes it back unchanged with that file', async () => {
    const shadowed = def('Foo', (d) => {
      d.ext = 'second';
      d.keywords[0] = 'kept as written';
    });
    const { app, service, read } = await setUp({
      'a.xml': writeUdlXml([def('Foo', (d) => void (d.ext = 'first'))]),
      'b.xml': writeUdlXml([shadowed, def('Bar')]),
    });
    await service.load();
    expect(service.names()).toEqual(['Bar', 'Foo']);
    expect(service.get('Foo')?.ext).toBe('first');
    expect(app.languages.get('udl:Foo')?.extensions).toEqual(['first']);
    expect(service.fileOf('Bar')).toEqual({ file: 'b.xml', shared: true });
    expect(service.fileOf('Foo')).toEqual({ file: 'a.xml', shared: false });

    const bar = structuredClone(service.get('Bar')!);
    bar.ext = 'bar';
    service.update('Bar', bar);
    await service.flush();
    const written = readUdlXml((await read('b.xml'))!);
    expect(written.definitions.map((d) => d.name)).toEqual(['Foo', 'Bar']);
    expect(written.definitions[0]).toEqual(readUdlXml(writeUdlXml([shadowed])).definitions[0]);
    expect(written.definitions[1]!.ext).toBe('bar');
    // The other file was not touched.
    expect(namesIn(await read('a.xml'))).toEqual(['Foo']);
    service.dispose();
  });

  it('deletes a file the program made when its last definition goes, and rewrites a shared one', async () => {
    const { app, service, read } = await setUp({ 'pair.xml': writeUdlXml([def('One'), def('Two')]) });
    await service.load();
    service.create('Solo');
    await service.flush();
    expect(namesIn(await read('Solo.xml'))).toEqual(['Solo']);

    service.remove('Solo');
    service.remove('One');
    await service.flush();
    expect(await read('Solo.xml')).toBeNull();
    expect(namesIn(await read('pair.xml'))).toEqual(['Two']);
    expect(await app.backend.configList(DIR)).toEqual(['pair.xml']);
    service.dispose();
  });

  it('names files after the definition, avoiding taken and foreign names ignoring case', async () => {
    const { service, read } = await setUp({ 'A_B.xml': '<not xml' });
    await service.load();
    expect(service.create('a/b')?.name).toBe('a/b');
    expect(service.fileOf('a/b')?.file).toBe('a_b (2).xml');
    service.create('a:b');
    expect(service.fileOf('a:b')?.file).toBe('a_b (3).xml');
    await service.flush();
    expect(namesIn(await read('a_b (2).xml'))).toEqual(['a/b']);
    // The foreign file is left alone, and the last definition leaving a file of ours deletes it.
    expect(await read('A_B.xml')).toBe('<not xml');
    service.dispose();
  });

  it('names a first definition a/b "a_b.xml"', async () => {
    const { service, read } = await setUp();
    await service.load();
    service.create('a/b');
    await service.flush();
    expect(namesIn(await read('a_b.xml'))).toEqual(['a/b']);
    service.dispose();
  });

  it('never overwrites a file another program wrote after loading', async () => {
    const { app, service, read } = await setUp();
    await service.load();
    service.create('Foo');
    await app.backend.configWrite(`${DIR}/Foo.xml`, 'theirs');
    await service.flush();
    expect(await read('Foo.xml')).toBe('theirs');
    expect(service.fileOf('Foo')?.file).toBe('Foo (2).xml');
    expect(namesIn(await read('Foo (2).xml'))).toEqual(['Foo']);
    // Nor deletes it when the definition goes.
    service.remove('Foo');
    await service.flush();
    expect(await read('Foo.xml')).toBe('theirs');
    expect(await read('Foo (2).xml')).toBeNull();
    service.dispose();
  });

  it('saves 400 ms after the last change', async () => {
    vi.useFakeTimers();
    try {
      const { app, service } = await setUp();
      await service.load();
      const writes = vi.spyOn(app.backend, 'configWrite');
      service.create('Foo');
      await vi.advanceTimersByTimeAsync(300);
      service.update(
        'Foo',
        def('Foo', (d) => void (d.ext = 'foo')),
      );
      await vi.advanceTimersByTimeAsync(300);
      expect(writes).not.toHaveBeenCalled();
      await vi.advanceTimersByTimeAsync(150);
      expect(writes).toHaveBeenCalledTimes(1);
      expect(readUdlXml(writes.mock.calls[0]![1]).definitions[0]!.ext).toBe('foo');
      service.dispose();
    } finally {
      vi.useRealTimers();
    }
  });

  it('reports a save failure and writes again after the next change', async () => {
    const { app, service, read } = await setUp();
    await service.load();
    const write = vi.spyOn(app.backend, 'configWrite').mockRejectedValueOnce(new Error('disk full'));
    service.create('Foo');
    await service.flush();
    expect(errors).toHaveBeenCalledWith('[vantorel] cannot save Foo.xml', expect.any(Error));
    expect(app.notifications.items.get().map((n) => [n.kind, n.message, n.detail])).toEqual([
      ['error', 'Could not save Foo.xml', 'disk full'],
    ]);
    write.mockRestore();
    service.update(
      'Foo',
      def('Foo', (d) => void (d.ext = 'foo')),
    );
    await service.flush();
    expect(readUdlXml((await read('Foo.xml'))!).definitions[0]!.ext).toBe('foo');
    service.dispose();
  });

  it('reports an unreadable file once at start-up and treats it as foreign', async () => {
    const app: App = await makeMemoryApp();
    await app.backend.configWrite(`${DIR}/bad.XML`, '<NotepadPlus><UserLang name="x"></NotepadPlus>');
    await app.backend.configWrite(`${DIR}/empty.xml`, '<NotepadPlus />');
    await app.backend.configWrite(`${DIR}/notes.txt`, 'not a definition');
    const registration = registerUdl(app);
    await app.start();
    expect(errors).toHaveBeenCalledWith(
      expect.stringMatching(/^\[vantorel\] userDefineLangs\/bad\.XML is not valid XML: .+/),
    );
    const warnings = app.notifications.items.get().filter((n) => n.kind === 'warning');
    expect(warnings.map((n) => n.message)).toEqual(['Could not read the user defined language file bad.XML']);
    // Neither the broken nor the empty file gives its name away to a new definition.
    await app.commands.execute('udl.create', { name: 'bad' }, 'api');
    await app.commands.execute('udl.create', { name: 'EMPTY' }, 'api');
    const service = app.service(UDL_SERVICE)!;
    expect([service.fileOf('bad')?.file, service.fileOf('EMPTY')?.file]).toEqual(['bad (2).xml', 'EMPTY (2).xml']);
    registration.dispose();
  });

  it('keeps its name and file when renamed in a shared file, and moves when alone', async () => {
    const { service, read } = await setUp({
      'pair.xml': writeUdlXml([def('One'), def('Two')]),
      'solo.xml': writeUdlXml([def('Solo')]).replace('<NotepadPlus>', '<!-- mine -->\n<NotepadPlus>'),
    });
    await service.load();
    expect(service.rename('One', 'two')).toBe(false);
    expect(service.rename('One', ' ')).toBe(false);
    expect(service.rename('One', 'Uno')).toBe(true);
    expect(service.rename('Solo', 'Alone')).toBe(true);
    await service.flush();
    expect(namesIn(await read('pair.xml'))).toEqual(['Uno', 'Two']);
    expect(await read('solo.xml')).toBeNull();
    const moved = await read('Alone.xml');
    expect(moved).toContain('<!-- mine -->');
    expect(namesIn(moved)).toEqual(['Alone']);
    service.dispose();
  });

  it('re-registers a definition only when what tokenises changed', async () => {
    vi.useFakeTimers();
    try {
      const { app, service } = await setUp();
      await service.load();
      service.create('Foo');
      const registered = app.languages.get('udl:Foo');
      const styled = def('Foo', (d) => Object.assign(d.styles['KEYWORDS1'], { fgColor: 'FF0000', colorStyle: 1 }));
      service.update('Foo', styled);
      expect(service.css).toContain('color: #FF0000');
      await vi.advanceTimersByTimeAsync(250);
      expect(app.languages.get('udl:Foo')).toBe(registered);
      service.update('Foo', { ...structuredClone(styled), ext: 'foo' });
      await vi.advanceTimersByTimeAsync(150);
      expect(app.languages.get('udl:Foo')).toBe(registered);
      await vi.advanceTimersByTimeAsync(100);
      expect(app.languages.get('udl:Foo')?.extensions).toEqual(['foo']);
      service.dispose();
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('udlFileName', () => {
  const e = 'é'; // two bytes in UTF-8
  it.each([
    ['a/b', 'a_b.xml'],
    ['  ..hidden', 'hidden.xml'],
    ['name. . ', 'name.xml'],
    ['', 'udl.xml'],
    ['...', 'udl.xml'],
    ['C++ (v2) @x-y_z', 'C++ (v2) @x-y_z.xml'],
    ['tab\there', 'tab_here.xml'],
    ['日本語', '日本語.xml'],
    // 179 bytes of "a" leave one byte: the two-byte character is not split.
    [`${'a'.repeat(179)}${e}b`, `${'a'.repeat(179)}.xml`],
    [`${'a'.repeat(178)}${e}b`, `${'a'.repeat(178)}${e}.xml`],
    [`${'a'.repeat(178)}\u{1D400}`, `${'a'.repeat(178)}.xml`],
    [`${'a'.repeat(179)}. x`, `${'a'.repeat(179)}.xml`],
  ])('%s', (name, file) => {
    expect(udlFileName(name)).toBe(file);
  });
});
