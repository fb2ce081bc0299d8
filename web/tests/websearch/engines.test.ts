import { describe, expect, it } from 'vitest';
import {
  DEFAULT_ENGINES,
  engineProblems,
  engineUrl,
  normalizeQuery,
  pickEngine,
  readEngines,
  type Engine,
} from '../../src/features/websearch/engines';

describe('engine checks', () => {
  it.each<[string, Engine[], Array<string | null>]>([
    ['defaults are sound', [...DEFAULT_ENGINES], DEFAULT_ENGINES.map(() => null)],
    ['no name', [{ name: '  ', url: 'https://a.io/?q=%s' }], ['noName']],
    ['long name', [{ name: 'n'.repeat(61), url: 'https://a.io/?q=%s' }], ['longName']],
    [
      'duplicate, ignoring case, against earlier names only',
      [
        { name: 'Docs', url: 'https://a.io/?q=%s' },
        { name: 'docs', url: 'https://b.io/?q=%s' },
      ],
      [null, 'duplicate'],
    ],
    ['no url', [{ name: 'A', url: ' ' }], ['noUrl']],
    ['long url', [{ name: 'A', url: `https://a.io/?q=%s&x=${'x'.repeat(2048)}` }], ['longUrl']],
    ['scheme', [{ name: 'A', url: 'ftp://a.io/?q=%s' }], ['scheme']],
    ['no host', [{ name: 'A', url: 'https://' }], ['scheme']],
    ['placeholder', [{ name: 'A', url: 'https://a.io/search' }], ['placeholder']],
    ['query placeholder, any scheme case', [{ name: 'A', url: 'HTTP://a.io/{query}' }], [null]],
  ])('%s', (_, engines, problems) => {
    expect(engineProblems(engines)).toEqual(problems);
  });

  it('reads only well-formed, sound entries from the setting', () => {
    expect(readEngines('nope')).toEqual([]);
    expect(
      readEngines([
        null,
        { name: 1, url: 'https://a.io/?q=%s' },
        { name: ' A ', url: ' https://a.io/?q=%s ' },
        { name: 'B', url: 'https://b.io/' },
        { name: 'a', url: 'https://c.io/?q=%s' },
      ]),
    ).toEqual([{ name: 'A', url: 'https://a.io/?q=%s' }]);
  });
});

describe('search text and URLs', () => {
  it.each([
    ['  one\n\ttwo   three ', 'one two three'],
    ['x'.repeat(3000), 'x'.repeat(500)],
    [`${'a'.repeat(499)}😀b`, 'a'.repeat(499)],
    [`${'a'.repeat(498)}😀b`, `${'a'.repeat(498)}😀`],
    [`${'a'.repeat(499)} b`, 'a'.repeat(499)],
  ])('%#', (text, expected) => {
    expect(normalizeQuery(text)).toBe(expected);
  });

  it.each([
    [
      { name: 'A', url: ' https://a.io/?q=%s&again={query} ' },
      'a&b c/é',
      'https://a.io/?q=a%26b%20c%2F%C3%A9&again=a%26b%20c%2F%C3%A9',
    ],
    [{ name: 'A', url: 'https://a.io/%s/%s' }, '$&', 'https://a.io/%24%26/%24%26'],
  ])('%j', (engine, text, url) => {
    expect(engineUrl(engine, text)).toBe(url);
  });

  it.each<[unknown, string | null]>([
    [undefined, 'Google'],
    [2, 'Stack Overflow'],
    [99, null],
    ['mdn web docs', 'MDN Web Docs'],
    ['Bing', null],
  ])('engine %j', (which, name) => {
    expect(pickEngine(DEFAULT_ENGINES, which)?.name ?? null).toBe(name);
  });
});
