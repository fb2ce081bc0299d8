import { describe, expect, it } from 'vitest';
import {
  GLOBAL_STYLES,
  groupStyles,
  isSecondaryProperty,
  recomputeDerived,
  styleGroups,
} from '../../src/features/styler/global-styles';

describe('global style table', () => {
  it('lists the 31 global styles of the table with distinct ids', () => {
    expect(GLOBAL_STYLES).toHaveLength(31);
    expect(new Set(GLOBAL_STYLES.map((s) => s.id)).size).toBe(31);
    expect(GLOBAL_STYLES[0]!.id).toBe('default');
    expect(GLOBAL_STYLES.at(-1)!.id).toBe('documentMap');
  });

  it('tells base from secondary properties', () => {
    expect(isSecondaryProperty('--vl-editor-selection')).toBe(false);
    expect(isSecondaryProperty('--vl-editor-caret')).toBe(false);
    expect(isSecondaryProperty('--vl-bookmark')).toBe(true);
    expect(isSecondaryProperty('--vl-docmap-viewport')).toBe(true);
  });

  it.each([
    ['--vl-bookmark', '#ff0000', { '--vl-bookmark-shine': '#ff8c8c', '--vl-bookmark-edge': '#b30000' }],
    ['--vl-find-mark', 'rgba(0, 128, 255, 0.4)', { '--vl-find-mark-border': 'rgba(0, 128, 255, 0.7)' }],
    ['--vl-tag-match', '#00ff00', { '--vl-tag-match-border': 'rgba(0, 255, 0, 1)' }],
    ['--vl-incsearch-highlight', '#0000ff80', { '--vl-incsearch-highlight-border': 'rgba(0, 0, 255, 0.802)' }],
    ['--vl-docmap-viewport', 'rgba(10, 20, 30, 0.2)', { '--vl-docmap-viewport-hover': 'rgba(10, 20, 30, 0.28)' }],
  ])('recomputes what %s derives', (source, value, expected) => {
    expect(recomputeDerived({ [source]: value }, source)).toEqual({ [source]: value, ...expected });
  });

  it('removes secondary derived properties when the source is unset', () => {
    const vars = { '--vl-bookmark-shine': '#fff', '--vl-bookmark-edge': '#000', '--vl-editor-fg': '#111' };
    expect(recomputeDerived(vars, '--vl-bookmark')).toEqual({ '--vl-editor-fg': '#111' });
  });

  it('builds the groups and their styles', () => {
    const groups = styleGroups([
      { id: 'text', name: 'Plain Text' },
      { id: 'python', name: 'Python' },
    ]);
    expect(groups.map((g) => [g.id, g.label])).toEqual([
      ['global', 'styler:group.global'],
      ['*', 'styler:group.all'],
      ['text', 'styler:group.text'],
      ['python', 'Python'],
    ]);
    expect(groupStyles('text')).toEqual(['default']);
    expect(groupStyles('*')).toHaveLength(28);
    expect(groupStyles('python')).toHaveLength(29);
    expect(groupStyles('python')[0]).toBe('default');
  });
});
