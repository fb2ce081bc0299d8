import { describe, expect, it } from 'vitest';
import { fillVariables, hasField, triggerBefore } from '../../src/features/snippets/expand';
import { parseLibrary, SnippetLibrary, SNIPPETS_FILE } from '../../src/features/snippets/library';
import { uuidV4, uuidV7 } from '../../src/features/snippets/uuid';

describe('UUIDs', () => {
  it('writes version 4 and 7 with the variant bits', () => {
    for (let i = 0; i < 50; i++) {
      expect(uuidV4()).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
      expect(uuidV7()).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    }
  });

  it('puts the milliseconds first, so later ones sort after earlier ones', () => {
    expect(uuidV7(0x0123456789ab).slice(0, 13)).toBe('01234567-89ab');
    const times = [1, 1000, 1_700_000_000_000, 1_700_000_000_001, 2 ** 47];
    const ids = times.map((ms) => uuidV7(ms));
    expect([...ids].sort()).toEqual(ids);
  });
});

describe('variables', () => {
  const ctx = {
    now: new Date(2024, 0, 5, 7, 8, 9, 10),
    fileName: 'a.ts',
    selection: 'if (x) { y }',
    clipboard: 'clip',
    uuid4: () => 'u4',
    uuid7: (ms: number) => `u7-${ms}`,
  };

  it('fills every variable from one instant and leaves other forms alone', () => {
    const out = fillVariables(
      '${DATE} ${TIME} ${UNIX_TIME} ${UUID} ${UUID7} ${FILENAME} ${CLIPBOARD} ${OTHER} ${1:x}',
      ctx,
      false,
    );
    const ms = ctx.now.getTime();
    expect(out).toBe(`2024-01-05 07:08:09 ${Math.floor(ms / 1000)} u4 u7-${ms} a.ts clip \${OTHER} \${1:x}`);
    expect(fillVariables('${ISO_DATE}', ctx, false)).toBe(ctx.now.toISOString());
  });

  it('escapes braces of values for the template only', () => {
    expect(fillVariables('${SELECTION}', ctx, true)).toBe('if (x) \\{ y \\}');
    expect(fillVariables('${SELECTION}', ctx, false)).toBe('if (x) { y }');
    expect(hasField(fillVariables('${SELECTION}', { ...ctx, selection: '${1:a}' }, true))).toBe(false);
  });

  it.each([
    ['${1:i}', true],
    ['${0}', true],
    ['${name}', true],
    ['\\${1}', false],
    ['$1 {x}', false],
  ])('%j has a field: %s', (text, field) => expect(hasField(text)).toBe(field));

  it.each([
    ['x.log', 5, 'x.log'],
    ['  console:err-1', 15, 'console:err-1'],
    ['a log', 5, 'log'],
    ['(', 1, ''],
  ])('the trigger before %j at %i is %j', (line, column, trigger) => expect(triggerBefore(line, column)).toBe(trigger));
});

describe('library', () => {
  const store = (text: string | null) => {
    const files = new Map<string, string>();
    if (text !== null) files.set(SNIPPETS_FILE, text);
    let reads = 0;
    return {
      files,
      reads: () => reads,
      configRead: async (name: string) => (reads++, files.get(name) ?? null),
      configWrite: async (name: string, data: string) => void files.set(name, data),
    };
  };

  it('reads a bare array, drops invalid entries and fills missing fields', () => {
    const list = parseLibrary(
      JSON.stringify([
        { id: 'a', name: ' A ', body: 'x', trigger: 3 },
        { id: '', name: 'b', body: 'y' },
        { id: 'c', name: ' ', body: 'z' },
        { id: 'd', name: 'D' },
      ]),
      42,
    );
    expect(list).toEqual([{ id: 'a', name: 'A', trigger: '', language: '*', body: 'x', updatedAt: 42 }]);
    expect(parseLibrary('{oops')).toEqual([]);
  });

  it('loads once, puts new snippets first and writes the versioned object', async () => {
    const backend = store(
      JSON.stringify([{ id: 'old', name: 'Old', body: 'o', trigger: 'log', language: 'javascript' }]),
    );
    const library = new SnippetLibrary(backend);
    await Promise.all([library.load(), library.load(), library.find('x', 'y')]);
    expect(backend.reads()).toBe(1);
    await library.add({ name: 'Any', trigger: 'log', language: '*', body: 'a' });
    const saved = JSON.parse(backend.files.get(SNIPPETS_FILE)!);
    expect(saved.version).toBe(1);
    expect(saved.snippets.map((s: { name: string }) => s.name)).toEqual(['Any', 'Old']);
    expect((await library.find('log', 'javascript'))?.name).toBe('Old');
    expect((await library.find('log', 'python'))?.name).toBe('Any');
  });
});
