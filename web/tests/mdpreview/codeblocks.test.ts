// @vitest-environment jsdom
// Code blocks of the Markdown preview: which grammar a fence word picks, the token classes, the
// limits per block and per pass, and the cache's size bound.
import { describe, expect, it, vi } from 'vitest';
import { LanguageRegistry } from '../../src/services/languages/languages';
import { builtinLanguages } from '../../src/services/languages/builtin';
import {
  BLOCK_LIMIT,
  CodeBlockColourer,
  codeLanguageId,
  HighlightCache,
} from '../../src/features/mdpreview/codeblocks';

function registry(): LanguageRegistry {
  const languages = new LanguageRegistry();
  for (const definition of builtinLanguages()) languages.register(definition);
  return languages;
}

function body(blocks: Array<[string, string]>): HTMLElement {
  const root = document.createElement('div');
  for (const [cls, code] of blocks) {
    const pre = document.createElement('pre');
    const el = document.createElement('code');
    if (cls) el.className = cls;
    el.textContent = code;
    pre.append(el);
    root.append(pre);
  }
  return root;
}

describe('code block language lookup', () => {
  const languages = registry();
  it.each([
    ['bash', 'shell'],
    ['Shell-Session', 'shell'],
    ['pwsh', 'powershell'],
    ['yml', 'yaml'],
    ['py', 'python'],
    ['c++', 'cpp'],
    ['C#', 'csharp'],
    ['h', 'c'],
    ['ts', 'typescript'],
    ['cjs', 'javascript'],
    ['tsx', 'tsx'],
    ['vb', 'vb-net'],
    ['docker', 'dockerfile'],
    ['tex', 'latex'],
    // a language id with a loader
    ['rust', 'rust'],
    ['go', 'go'],
    // a language's name, any case
    ['Matlab', 'octave'],
    ['properties', 'properties-files'],
    // a name or alias of the editor's language data
    ['ecmascript', 'javascript'],
    ['asciiarmor', 'pgp'],
    // the language detected for «code.<word>»
    ['jsonc', 'json'],
    ['mts', 'typescript'],
  ])('%s → %s', (word, id) => {
    expect(codeLanguageId(word, languages)).toBe(id);
  });

  it.each(['text', 'TXT', 'plaintext', 'plain', 'no-such-language'])('%s is not coloured', (word) => {
    expect(codeLanguageId(word, languages)).toBeNull();
  });
});

describe('colouring code blocks', () => {
  it('turns the grammar’s ranges into token spans and keeps the text escaped', async () => {
    const root = body([['language-js', 'const a = "<b>" // &x']]);
    const colourer = new CodeBlockColourer(registry());
    expect(await colourer.colour(root, { limit: 1_000_000, waitForLoads: 5000 })).toBe(1);
    const code = root.querySelector('code')!;
    expect(code.textContent).toBe('const a = "<b>" // &x');
    expect(code.querySelector('.vl-md-tok-keyword')?.textContent).toBe('const');
    expect(code.querySelector('.vl-md-tok-string')?.textContent).toBe('"<b>"');
    expect(code.querySelector('.vl-md-tok-comment')?.textContent).toBe('// &x');
    expect(code.querySelector('b')).toBeNull();
  });

  it('leaves plain text, unknown words, blocks with elements and blocks over the block limit alone', async () => {
    const long = 'x = 1\n'.repeat(Math.ceil((BLOCK_LIMIT + 1) / 6));
    const root = body([
      ['language-text', 'const a = 1'],
      ['language-nosuch', 'const a = 1'],
      ['language-python', long],
      ['', 'const a = 1'],
    ]);
    const withChild = body([['language-js', '']]);
    withChild.querySelector('code')!.innerHTML = '<i>const</i> a';
    root.append(...withChild.childNodes);
    const colourer = new CodeBlockColourer(registry());
    expect(await colourer.colour(root, { limit: 10_000_000, waitForLoads: 5000 })).toBe(0);
    expect(root.querySelectorAll('span').length).toBe(0);
    expect(root.querySelector('i')?.textContent).toBe('const');
  });

  it('skips the blocks that would pass the budget of the pass and colours them in a later one', async () => {
    const root = body([
      ['language-python', 'a = 1'.repeat(10)],
      ['language-python', 'b = 2'.repeat(30)],
      ['language-python', 'c = 3'],
    ]);
    const colourer = new CodeBlockColourer(registry());
    expect(await colourer.colour(root, { limit: 60, waitForLoads: 5000 })).toBe(2);
    const spans = [...root.querySelectorAll('code')].map((c) => c.childElementCount > 0);
    expect(spans).toEqual([true, false, true]);
    expect(await colourer.colour(root, { limit: 1000 })).toBe(1);
  });

  it('loads a missing grammar in the background and reports when it arrives', async () => {
    const languages = registry();
    const arrived = vi.fn();
    const colourer = new CodeBlockColourer(languages, arrived);
    const root = body([['language-rust', 'fn main() {}']]);
    expect(await colourer.colour(root, { limit: 1000 })).toBe(0);
    await vi.waitFor(() => expect(arrived).toHaveBeenCalled(), { timeout: 10_000 });
    expect(await colourer.colour(root, { limit: 1000 })).toBe(1);
    expect(root.querySelector('.vl-md-tok-keyword')?.textContent).toBe('fn');
  });

  it('logs a failing grammar and leaves the block plain', async () => {
    const languages = new LanguageRegistry();
    const broken = {
      language: {
        parser: {
          parse: () => {
            throw new Error('boom');
          },
        },
      },
    };
    languages.register({ id: 'broken', name: 'Broken', extensions: [], load: async () => broken as never });
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const root = body([['language-broken', 'x']]);
    expect(await new CodeBlockColourer(languages).colour(root, { limit: 1000, waitForLoads: 5000 })).toBe(0);
    expect(error).toHaveBeenCalledWith('[vantorel] code block highlighting failed', expect.any(Error));
    expect(root.querySelector('code')!.innerHTML).toBe('x');
    error.mockRestore();
  });
});

describe('highlight cache', () => {
  it('keeps keys and values within its size and drops the least recently used first', () => {
    const cache = new HighlightCache(100);
    cache.set('js', 'a'.repeat(20), 'A'.repeat(20)); // 3 + 20 + 20 = 43
    cache.set('js', 'b'.repeat(20), 'B'.repeat(20)); // 86
    expect(cache.get('js', 'a'.repeat(20))).toBe('A'.repeat(20));
    cache.set('js', 'c'.repeat(20), 'C'.repeat(20)); // b goes, a was used last
    expect(cache.get('js', 'b'.repeat(20))).toBeUndefined();
    expect(cache.get('js', 'a'.repeat(20))).toBeDefined();
    expect(cache.totalSize).toBe(86);
    cache.set('js', 'd', 'D'.repeat(200));
    expect(cache.get('js', 'd')).toBeUndefined();
    expect(cache.totalSize).toBe(86);
  });

  it('keys by language, so one code in two languages is two entries', () => {
    const cache = new HighlightCache();
    cache.set('js', 'x', '1');
    cache.set('py', 'x', '2');
    expect([cache.get('js', 'x'), cache.get('py', 'x')]).toEqual(['1', '2']);
  });
});
