import { describe, expect, it } from 'vitest';
import {
  ClipboardHistory,
  clampMax,
  isTooLarge,
  lineCount,
  normalizeBreaks,
  previewOf,
  sizeLabel,
  utf8Size,
} from '../../src/features/edittools/clipboard-history';

const texts = (history: ClipboardHistory) => history.entries.map((entry) => entry.text);

describe('clipboard history', () => {
  it('keeps one entry per text, newest first, and moves an older copy to the top', () => {
    const history = new ClipboardHistory(30);
    for (const text of ['a', 'b', 'b', 'c', 'a', '']) history.add(text);
    expect(texts(history)).toEqual(['a', 'c', 'b']);
  });

  it('cuts the list at the maximum, also when the maximum is lowered', () => {
    const history = new ClipboardHistory(3);
    for (const text of ['1', '2', '3', '4']) history.add(text);
    expect(texts(history)).toEqual(['4', '3', '2']);
    history.setMax(1);
    expect(texts(history)).toEqual(['4']);
  });

  it('leaves out copies over 1 MB and remembers their size until cleared', () => {
    const history = new ClipboardHistory(30);
    history.add('kept');
    history.add('x'.repeat(2_000_000));
    expect(texts(history)).toEqual(['kept']);
    expect(history.state.get().skipped).toBe(2_000_000);
    history.add('é'.repeat(400_000));
    expect(texts(history)[0]).toHaveLength(400_000);
    history.add('€'.repeat(400_000));
    expect(history.state.get().skipped).toBe(1_200_000);
    history.clear();
    expect(history.state.get()).toEqual({ entries: [], skipped: null });
  });

  it('restores saved texts below the ones recorded since start', () => {
    const history = new ClipboardHistory(3);
    history.add('new');
    history.restore(['s1', 's2', 'new', 's3', 's1', '']);
    expect(texts(history)).toEqual(['new', 's1', 's2']);
  });

  it.each([
    ['one', 1],
    ['one\n', 1],
    ['one\ntwo', 2],
    ['one\ntwo\n', 2],
    ['\n', 1],
    ['\n\n', 2],
  ])('%j has %i lines', (text, lines) => expect(lineCount(text)).toBe(lines));

  it.each([
    ['a\r\nb\rc\nd\te', 'a↵b↵c↵d e'],
    ['x'.repeat(81), `${'x'.repeat(80)}…`],
    ['x'.repeat(80), 'x'.repeat(80)],
  ])('previews %j as %j', (text, preview) => expect(previewOf(text)).toBe(preview));

  it.each([
    [undefined, 30],
    ['12', 12],
    [0, 1],
    [1000, 500],
    [7.6, 8],
    ['many', 30],
  ])('reads the maximum %j as %i', (value, max) => expect(clampMax(value)).toBe(max));

  it('measures sizes and limits as UTF-8', () => {
    expect(utf8Size('aé€😀')).toBe(1 + 2 + 3 + 4);
    expect(isTooLarge('x'.repeat(1_048_576))).toBe(false);
    expect(isTooLarge('€'.repeat(400_000))).toBe(true);
    expect(normalizeBreaks('a\r\nb\rc')).toBe('a\nb\nc');
    expect(sizeLabel(2_000_000, 'en')).toEqual({ key: 'sizeMb', value: '1.9' });
    expect(sizeLabel(100, 'en')).toEqual({ key: 'sizeKb', value: '1' });
    expect(sizeLabel(1_040_000, 'en')).toEqual({ key: 'sizeKb', value: '1,016' });
  });
});
