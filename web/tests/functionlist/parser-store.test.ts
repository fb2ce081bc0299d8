// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { ASSOCIATIONS, ParserStore, type ConfigFiles } from '../../src/features/functionlist/parser-store';
import { readParserFile } from '../../src/features/functionlist/npp-xml';

function memoryFiles(): ConfigFiles & { files: Map<string, string> } {
  const files = new Map<string, string>();
  return {
    files,
    configRead: async (name) => files.get(name) ?? null,
    configWrite: async (name, data) => void files.set(name, data),
    configDelete: async (name) => void files.delete(name),
    configList: async (dir) =>
      [...files.keys()].filter((k) => k.startsWith(`${dir}/`)).map((k) => k.slice(dir.length + 1)),
  };
}

const parser = (id: string) =>
  readParserFile(
    `<NotepadPlus><functionList><parser id="${id}"><function mainExpr="^def \\w+"/></parser></functionList></NotepadPlus>`,
    `${id}.xml`,
  ).parsers[0];

describe('function-list parser store', () => {
  it('moves a language to the newer import and keeps that across a reload', async () => {
    const config = memoryFiles();
    let clock = 1000;
    const store = new ParserStore(config, () => clock);
    await store.load();
    await store.add(parser('old'), ['krl', 'python'], ['src']);
    clock = 500; // a clock going back still orders the new import first
    await store.add(parser('new'), ['krl'], ['dat']);
    expect(store.all().map((p) => `${p.fileId}:${p.languages}:${p.extensions}`)).toEqual([
      'new:krl:dat',
      'old:python:src',
    ]);
    expect(store.forDocument('krl', null)?.fileId).toBe('new');
    expect(store.forDocument('text', '/a/B.SRC')?.fileId).toBe('old');
    expect(
      store.conflicts('other', ['python'], ['dat']).map((c) => [c.parser.fileId, c.languages, c.extensions]),
    ).toEqual([
      ['new', [], ['dat']],
      ['old', ['python'], []],
    ]);

    const written = JSON.parse(config.files.get(ASSOCIATIONS)!);
    expect(written.version).toBe(1);
    expect(written.parsers.new.importedAt).toBe(1001);
    expect(config.files.get(ASSOCIATIONS)!.endsWith('}\n')).toBe(true);

    const again = new ParserStore(config);
    await again.load();
    expect(again.all().map((p) => `${p.fileId}:${p.languages}`)).toEqual(['new:krl', 'old:python']);
    expect(again.all()[0].def.functions).toHaveLength(1);

    await again.remove('new');
    expect(config.files.has('functionList/new.xml')).toBe(false);
    expect(again.forLanguage('krl')).toBeUndefined();
  });

  it('keeps a stored file inside its folder whatever the parser id', async () => {
    const config = memoryFiles();
    const store = new ParserStore(config);
    await store.add(parser('../../evil'), [], ['x']);
    expect([...config.files.keys()].filter((k) => k.endsWith('.xml'))).toEqual(['functionList/__.._evil.xml']);
  });

  it('puts contributed parsers after imported ones until disposed', async () => {
    const store = new ParserStore(memoryFiles());
    await store.load();
    const contribution = store.contribute({
      fileId: 'plug',
      def: parser('plug').def,
      issues: [],
      languages: ['lua'],
      extensions: [],
    });
    expect(store.forDocument('lua', null)?.fileId).toBe('plug');
    contribution.dispose();
    expect(store.forDocument('lua', null)).toBeUndefined();
  });
});
