import { describe, expect, it } from 'vitest';
import { filterAnnotations, markdownChecklist, scanText } from '../../src/features/todopanel/scan';

const scan = (text: string) =>
  scanText(text, 'd1', 'a.ts').map(({ tag, owner, text: body, line, col }) => ({ tag, owner, text: body, line, col }));

describe('annotation pattern', () => {
  it.each([
    ['// TODO: fix the cache', [{ tag: 'TODO', owner: undefined, text: 'fix the cache', line: 1, col: 4 }]],
    ['# FIXME(ana) - retry on 503', [{ tag: 'FIXME', owner: 'ana', text: 'retry on 503', line: 1, col: 3 }]],
    ['TODO tidy up', [{ tag: 'TODO', owner: undefined, text: 'tidy up', line: 1, col: 1 }]],
    ['/* HACK: works around it */', [{ tag: 'HACK', owner: undefined, text: 'works around it', line: 1, col: 4 }]],
    ['<!-- XXX — later -->', [{ tag: 'XXX', owner: undefined, text: 'later', line: 1, col: 6 }]],
    ['// TODO:', [{ tag: 'TODO', owner: undefined, text: 'TODO', line: 1, col: 4 }]],
    ['xTODO: not a tag', []],
    ['// NOTE this is prose', []],
    ['// NOTE: listed', [{ tag: 'NOTE', owner: undefined, text: 'listed', line: 1, col: 4 }]],
    ['// BUG(kim) prose with owner', [{ tag: 'BUG', owner: 'kim', text: 'prose with owner', line: 1, col: 4 }]],
    ['// WARN : spaced colon', [{ tag: 'WARN', owner: undefined, text: 'spaced colon', line: 1, col: 4 }]],
    ['// todo: lower case', []],
    ['TODO', []],
    ['a\r\nb\r\n  // TODO( ) x', [{ tag: 'TODO', owner: undefined, text: 'x', line: 3, col: 6 }]],
  ])('%j', (text, expected) => {
    expect(scan(text)).toEqual(expected);
  });

  it('keeps at most 1,000 annotations and skips very large texts', () => {
    expect(scanText('// TODO: x\n'.repeat(1500), 'd', 't')).toHaveLength(1000);
    expect(scanText(`// TODO: x\n${' '.repeat(2_000_000)}`, 'd', 't')).toEqual([]);
  });
});

describe('filter and export', () => {
  const list = scanText('// TODO: alpha\n// FIXME(bo): beta\n// TODO(cy): gamma\n', 'd', 'main.c');

  it.each([
    ['ALL', '', 3],
    ['TODO', '', 2],
    ['ALL', 'BO', 1],
    ['TODO', 'main.C', 2],
    ['FIXME', 'alpha', 0],
  ] as const)('tag %s text %j', (tag, text, count) => {
    expect(filterAnnotations(list, tag, text)).toHaveLength(count);
  });

  it('writes the Markdown checklist', () => {
    expect(markdownChecklist('TODO & Annotations', list.slice(0, 2))).toBe(
      '# TODO & Annotations\n\n- [ ] `main.c:1` **TODO**: alpha\n- [ ] `main.c:2` **FIXME** (bo): beta\n',
    );
  });
});
