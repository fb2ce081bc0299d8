// Word and function completion: the ranking, the words collected, the incremental index, the
// request as the editor makes it, and when an explicit request ends.
import { CompletionContext, type CompletionResult } from '@codemirror/autocomplete';
import { EditorState, Text, type Extension } from '@codemirror/state';
import { describe, expect, it } from 'vitest';
import { largeFileFacet, owningDocument, type EditorDocument } from '../../src/services/editor/editor-service';
import { charsetFor } from '../../src/features/completion/charset';
import {
  createCompletionSource,
  explicitRequestField,
  readCompletionSettings,
  setExplicitRequest,
} from '../../src/features/completion/complete';
import { keywordsFor } from '../../src/features/completion/keywords';
import { completionScore } from '../../src/features/completion/score';
import { eachWord, WordIndex } from '../../src/features/completion/word-index';

describe('keyword lists', () => {
  it.each([
    ['c', 72],
    ['objective-c', 72],
    ['cpp', 127],
    ['objective-cpp', 127],
    ['csharp', 95],
    ['java', 66],
    ['python', 58],
    ['cython', 58],
    ['javascript', 58],
    ['jsx', 58],
    ['typescript', 88],
    ['tsx', 88],
    ['php', 70],
    ['sql', 76],
    ['postgresql', 76],
    ['plsql', 76],
    ['go', 54],
    ['rust', 62],
    ['shell', 50],
    ['html', 61],
    ['vue', 61],
    ['css', 52],
    ['sass', 52],
    ['text', 0],
    ['markdown', 0],
  ])('%s has %d words', (language, count) => {
    const words = keywordsFor(language);
    expect(words).toHaveLength(count);
    expect(new Set(words).size).toBe(count);
  });
});

describe('completionScore', () => {
  it.each([
    ['', 'abc', 0, []],
    ['abc', 'abc', 50, [[0, 3]]],
    ['ab', 'abc', 0, [[0, 2]]],
    ['AB', 'abc', -100, [[0, 2]]],
    ['İs', 'istanbul', -100, [[0, 2]]],
    [
      'fB',
      'fooBar',
      -300,
      [
        [0, 1],
        [3, 4],
      ],
    ],
    [
      'fb',
      'fooBar',
      -400,
      [
        [0, 1],
        [3, 4],
      ],
    ],
    [
      'gel',
      'getElementById',
      -400,
      [
        [0, 1],
        [3, 5],
      ],
    ],
    [
      'ss',
      'snake_scope',
      -300,
      [
        [0, 1],
        [6, 7],
      ],
    ],
    ['oo', 'fooBar', -700, [[1, 3]]],
    [
      'for',
      'fxoxr',
      -1100,
      [
        [0, 1],
        [2, 3],
        [4, 5],
      ],
    ],
  ])('%j completing %j scores %d', (typed, word, score, ranges) => {
    expect(completionScore(typed, word)).toEqual({ score, ranges });
  });

  it.each([
    ['a', 'bab'],
    ['abcd', 'abc'],
    ['fx', 'for'],
    ['xy', 'fooBar'],
  ])('%j does not complete %j', (typed, word) => expect(completionScore(typed, word)).toBeNull());
});

const words = (text: string, dash = false, extra = '', ignoreNumbers = true) => {
  const out: string[] = [];
  eachWord(text, { charset: charsetFor(dash, extra), ignoreNumbers }, (w) => out.push(w));
  return out;
};

describe('collecting words', () => {
  it('keeps runs of 2 to 80 units and skips leading digits when asked', () => {
    expect(words(`a bb ${'x'.repeat(81)} ${'y'.repeat(80)} 9lives v2 ٣abc`)).toEqual(['bb', 'y'.repeat(80), 'v2']);
    expect(words('9lives v2', false, '', false)).toEqual(['9lives', 'v2']);
  });

  it('reads custom properties and vendor prefixes as single words in dash languages', () => {
    expect(words('a { --main-color: red; -webkit-box-shadow: 0; -- --- x-1 --9x }', true)).toEqual([
      '--main-color',
      'red',
      '-webkit-box-shadow',
      'x-1',
    ]);
    expect(words('--main-color', false)).toEqual(['main', 'color']);
  });

  it('takes letters of any script, marks and surrogate pairs, and extra word characters', () => {
    expect(words('naïve 日本語 𝒳𝒴 $price', false, '$')).toEqual(['naïve', '日本語', '𝒳𝒴', '$price']);
  });
});

describe('word index', () => {
  const opts = { charset: charsetFor(false, ''), ignoreNumbers: true };
  const snapshot = (index: WordIndex) => {
    const all: Record<string, number> = {};
    for (const [w, n] of index.counts(null)) all[w] = n;
    return all;
  };

  it('follows edits through the changed leaves and ends equal to a full scan', () => {
    const lines = Array.from({ length: 3000 }, (_, i) => `line${i % 50} alpha beta_${i % 7} gamma`);
    let state = EditorState.create({ doc: lines.join('\n') });
    const index = new WordIndex();
    expect(index.sync(state.doc, opts, Infinity)).toBe(true);
    const full = index.scanned;
    for (const [at, insert] of [
      [10, 'delta '],
      [40_000, ' omega omega\n'],
      [60_000, ''],
    ] as const) {
      state = state.update({ changes: { from: at, to: insert === '' ? at + 500 : at, insert } }).state;
      const before = index.scanned;
      expect(index.sync(state.doc, opts, Infinity)).toBe(true);
      expect(index.scanned - before).toBeLessThan(full / 20);
    }
    const fresh = new WordIndex();
    fresh.sync(state.doc, opts, Infinity);
    expect(snapshot(index)).toEqual(snapshot(fresh));
    expect(index.distinct).toBe(fresh.distinct);
    expect(snapshot(index).omega).toBe(2);
  });

  it('resumes an unfinished sync and starts over when the options change', () => {
    const doc = Text.of(Array.from({ length: 2000 }, (_, i) => `w${i} common`));
    const index = new WordIndex();
    expect(index.sync(doc, opts, 0)).toBe(false);
    expect(index.sync(doc, opts, Infinity)).toBe(true);
    expect(snapshot(index).common).toBe(2000);
    expect(index.sync(doc, { ...opts, ignoreNumbers: false }, Infinity)).toBe(true);
    expect(index.key).toBe('0');
  });

  it('never indexes lines over 10,000 characters', () => {
    const index = new WordIndex();
    index.sync(Text.of([`${'long '.repeat(2001)}`, 'short words']), opts, Infinity);
    expect(snapshot(index)).toEqual({ short: 1, words: 1 });
  });
});

function stateFor(text: string, options: { language?: string; caret?: number; extra?: Extension } = {}) {
  const doc = {
    id: 'd1',
    meta: { languageId: options.language ?? 'text' },
    largeFile: null,
    data: new Map(),
  } as unknown as EditorDocument;
  return EditorState.create({
    doc: text,
    selection: { anchor: options.caret ?? text.length },
    extensions: [owningDocument.of(doc), explicitRequestField, options.extra ?? []],
  });
}

const defaults: Record<string, unknown> = {};
async function complete(
  state: EditorState,
  settings: Record<string, unknown> = defaults,
  explicit = false,
): Promise<CompletionResult | null> {
  const source = createCompletionSource({ setting: (key) => settings[key], documents: () => [] });
  const s = explicit ? state.update({ effects: setExplicitRequest.of({ kind: 'words', fresh: true }) }).state : state;
  return source(new CompletionContext(s, s.selection.main.head, explicit)) as Promise<CompletionResult | null>;
}
const labels = (r: CompletionResult | null) => r?.options.map((o) => o.label) ?? [];

describe('the completion request', () => {
  it('never offers the typed word while typing, but keeps it in an explicit request', async () => {
    const state = stateFor('foo food foot\nfoo');
    expect(labels(await complete(state))).toEqual(['food', 'foot']);
    expect(labels(await complete(state, defaults, true))).toEqual(['foo', 'food', 'foot']);
  });

  it('counts the word under the caret once less', async () => {
    // "footer" occurs only under the caret: it is not offered.
    expect(
      labels(await complete(stateFor('fo|oter football', { caret: 2 }).update({ changes: { from: 2, to: 3 } }).state)),
    ).toEqual(['football']);
    // Three times in the text, twice elsewhere: the frequency boost puts it first.
    expect(labels(await complete(stateFor('footer football footer footer', { caret: 2 })))).toEqual([
      'footer',
      'football',
    ]);
  });

  it('offers "fooBar" for "fB", with the matched letters', async () => {
    const r = await complete(stateFor('fooBar fizzbuzz frob\nfB'));
    expect(labels(r)).toEqual(['fooBar']);
    expect(r!.getMatch!(r!.options[0]!)).toEqual([0, 1, 3, 4]);
  });

  it('offers CSS custom properties whole, and the keywords', async () => {
    const r = await complete(stateFor('a { --main-color: red; }\nb { color: var(--m', { language: 'css' }));
    expect(labels(r)).toEqual(['--main-color']);
    const c = await complete(stateFor('x { col', { language: 'css' }));
    expect(labels(c)[0]).toBe('color');
    expect(c!.options[0]!.type).toBe('keyword');
  });

  it('ranks by score, then frequency boost, and respects the settings', async () => {
    const text = `${'alpha_rare '.repeat(1)}${'alpha_often '.repeat(16)}\nalp`;
    expect(labels(await complete(stateFor(text)))).toEqual(['alpha_often', 'alpha_rare']);
    expect(await complete(stateFor(text), { 'autocomplete.enabled': false })).toBeNull();
    expect(await complete(stateFor(text), { 'autocomplete.minChars': 4 })).toBeNull();
    const python = stateFor('printer = 1\npr', { language: 'python' });
    expect(labels(await complete(python, { 'autocomplete.mode': 'functions' }))).toEqual(['print']);
    expect(labels(await complete(python, { 'autocomplete.mode': 'words' }))).toEqual(['printer']);
    expect(labels(await complete(python))).toEqual(['print', 'printer']);
  });

  it('completes only from the words near the caret in the restricted large-file mode', async () => {
    const text = `farword\n${'x '.repeat(10_000)}\nnearword\nnea`;
    const restricted = largeFileFacet.of({ mode: 'restricted', size: 20 << 20 });
    expect(labels(await complete(stateFor(`${text}\nfa`, { extra: restricted })))).toEqual([]);
    expect(labels(await complete(stateFor(text, { extra: restricted })))).toEqual(['nearword']);
  });
});

describe('typing on after an answer', () => {
  it('re-ranks its own options locally, and asks again when the typed text stops being a longer word', async () => {
    const state = stateFor('alphabet alpine alps alpaca\nal');
    const r = (await complete(state))!;
    expect(labels(r)).toEqual(['alpaca', 'alphabet', 'alpine', 'alps']);
    const typed = (text: string) => {
      const next = state.update({ changes: { from: state.doc.length, insert: text } }).state;
      return r.update!(r, r.from, next.doc.length, new CompletionContext(next, next.doc.length, false));
    };
    expect(labels(typed('pi'))).toEqual(['alpine']);
    // Only the typed word itself is left, which is never offered while typing.
    expect(typed('ps')).toBeNull();
    expect(typed(' ')).toBeNull();
    expect(typed('pz')).toBeNull();
    expect(
      r.update!(r, r.from + 1, state.doc.length, new CompletionContext(state, state.doc.length, false)),
    ).toBeNull();
  });
});

describe('completion settings', () => {
  it('takes the language section, and the default for a value of the wrong type', () => {
    const values: Record<string, Record<string, unknown>> = {
      css: { 'autocomplete.minChars': 3.7, 'autocomplete.mode': 'nonsense' },
      text: { 'autocomplete.minChars': '2', 'autocomplete.enabled': 'no' },
      big: { 'autocomplete.minChars': 500 },
    };
    const read = (language: string) => readCompletionSettings((key, lang) => values[lang]?.[key], language);
    expect(read('css')).toMatchObject({ minChars: 3, mode: 'both' });
    expect(read('text')).toMatchObject({ minChars: 1, enabled: true });
    expect(read('big').minChars).toBe(99);
  });
});

describe('the explicit request', () => {
  const explicit = (text = 'abc') =>
    stateFor(text).update({ effects: setExplicitRequest.of({ kind: 'words', fresh: true }) }).state;
  it.each([
    ['a paste of 201 characters', 'x'.repeat(201), null],
    ['a paste of 200 word characters', 'x'.repeat(200), { kind: 'words', fresh: false }],
    ['a typed blank', ' ', null],
    ['a typed letter', 'd', { kind: 'words', fresh: false }],
  ])('after %s', (_name, insert, expected) => {
    const s = explicit();
    const after = s.update({ changes: { from: 3, insert } }).state;
    expect(after.field(explicitRequestField)).toEqual(expected);
  });
});
