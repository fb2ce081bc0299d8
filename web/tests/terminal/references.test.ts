import { EditorSelection, EditorState } from '@codemirror/state';
import { describe, expect, it } from 'vitest';
import { fileReference, selectionLines } from '../../src/features/claudecode/references';

const doc = Array.from({ length: 8 }, (_, i) => `line ${i + 1}`).join('\n');
const state = (anchor: number, head: number) =>
  EditorState.create({ doc, selection: EditorSelection.single(anchor, head) });
const lineStart = (n: number) => EditorState.create({ doc }).doc.line(n).from;

describe('references for the command-line tool', () => {
  it.each([
    ['lines 3 to 5 up to the start of line 6', lineStart(3), lineStart(6), { start: 3, end: 5 }],
    ['a caret on line 2', lineStart(2) + 1, lineStart(2) + 1, { start: 2, end: 2 }],
    ['lines 3 to 6 ending inside line 6', lineStart(3), lineStart(6) + 2, { start: 3, end: 6 }],
    ['a backward selection', lineStart(6), lineStart(3), { start: 3, end: 5 }],
  ])('%s', (_name, anchor, head, range) => {
    expect(selectionLines(state(anchor, head))).toEqual(range);
  });

  it.each<[string, string | null, { start: number; end: number } | null, string]>([
    ['/w/proj/src/a.ts', '/w/proj', { start: 3, end: 5 }, '@src/a.ts#L3-5'],
    ['/w/proj/src/a.ts', '/w/proj/', { start: 4, end: 4 }, '@src/a.ts#L4'],
    ['/elsewhere/a.ts', '/w/proj', null, '@/elsewhere/a.ts'],
    ['/w/proj/my notes/"x".md', '/w/proj', { start: 1, end: 2 }, '@"my notes/\\"x\\".md"#L1-2'],
    ['C:\\w\\proj\\b.c', 'C:\\w\\proj', null, '@b.c'],
    ['/w/proj', '/w/proj', null, '@/w/proj'],
  ])('%s in %s', (path, folder, range, expected) => {
    expect(fileReference(path, folder, range)).toBe(expected);
  });
});
