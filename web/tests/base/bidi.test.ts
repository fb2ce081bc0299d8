// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { directionAgainst, isolate, ownDirection } from '../../src/base/bidi';

const LRI = '\u2066';
const RLI = '\u2067';
const PDI = '\u2069';

describe('texts of unknown direction', () => {
  it.each([
    ['The file could not be read.', 'ltr'],
    ['/home/ana/notes (2).txt', 'ltr'],
    ['設定を保存しました。', 'ltr'],
    ['تم حفظ الملف.', 'rtl'],
    ['שלום!', 'rtl'],
    ['فایل ذخیره شد', 'rtl'],
    // A translated sentence around a name of the other direction reads in its own direction.
    ['تعذر فتح “notes.txt”.', null],
    ['“ملف.txt” was saved.', null],
    ['(1) 12:30 — 42%', null],
    ['١٢٣', null],
    ['', null],
  ] as const)('%j is %s', (text, direction) => {
    expect(ownDirection(text)).toBe(direction);
  });

  it('isolates only a text wholly of the other direction than the sentence around it', () => {
    expect(isolate('Hello.', 'rtl')).toBe(`${LRI}Hello.${PDI}`);
    expect(isolate('/tmp/a b.txt', 'rtl')).toBe(`${LRI}/tmp/a b.txt${PDI}`);
    expect(isolate('مرحبا!', 'ltr')).toBe(`${RLI}مرحبا!${PDI}`);
    for (const [text, around] of [
      ['Hello.', 'ltr'],
      ['مرحبا!', 'rtl'],
      ['تعذر فتح notes.txt', 'rtl'],
      ['notes ملف', 'ltr'],
      ['42.', 'rtl'],
    ] as const) {
      expect(isolate(text, around)).toBe(text);
      expect(directionAgainst(text, around)).toBeUndefined();
    }
    expect(directionAgainst('Says hello.', 'rtl')).toBe('ltr');
  });
});
