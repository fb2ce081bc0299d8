// Replace in a file's text keeping CRLF, CR and mixed line endings.
import { describe, expect, it } from 'vitest';
import { compileQuery } from '../../src/base/search/query';
import { makeReplacer } from '../../src/services/search/replacer';
import { replaceKeepingEndings } from '../../src/features/findinfiles/eol-replace';

const query = (search: string, mode: 'normal' | 'regex' = 'normal') => {
  const r = compileQuery({ search, mode, matchCase: true, wholeWord: false, dotAll: false });
  if (!r.ok) throw new Error('compile');
  return r.query;
};

describe('replacing with line endings kept', () => {
  it.each([
    ['one ending per file (CRLF)', 'a x\nb x\nc', 'crlf', false, 'x', 'y\nz', 'a y\r\nz\r\nb y\r\nz\r\nc'],
    ['one ending per file (CR)', 'x\nx', 'cr', false, 'x', 'q', 'q\rq'],
    ['mixed endings kept per line', 'a x\r\nb x\rc x\nd', 'crlf', true, 'x', 'y', 'a y\r\nb y\rc y\nd'],
    ['a change covering a line break drops its ending', 'a x\r\nx b\rc', 'lf', true, 'x\nx', 'J', 'a J b\rc'],
    ['an insert with a break takes the file ending', 'a x\rb', 'cr', true, 'x', '1\n2', 'a 1\r2\rb'],
  ] as const)('%s', (_, text, eol, preserved, search, replace, expected) => {
    const r = replaceKeepingEndings(text, eol, preserved, query(search), makeReplacer({ replace, mode: 'normal' }));
    expect(r.text).toBe(expected);
    expect(r.changed).toBe(true);
  });

  it('reports no change when nothing matched', () => {
    const r = replaceKeepingEndings(
      'a\r\nb',
      'crlf',
      true,
      query('zz'),
      makeReplacer({ replace: 'y', mode: 'normal' }),
    );
    expect(r).toEqual({ text: 'a\r\nb', count: 0, changed: false });
  });
});
