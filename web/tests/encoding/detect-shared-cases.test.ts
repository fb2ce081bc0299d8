// @vitest-environment node
// Detection cases shared with the desktop back end (core/tests/encoding_test.cpp): the preview's
// detection must give the same encoding for text that is not UTF-8.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { detect } from '../../src/backend/memory/codec';

interface DetectCase {
  name: string;
  bytes: string;
  ansi: string | null;
  localeHint: string | null;
  encoding: string;
}

const { cases } = JSON.parse(
  readFileSync(resolve(__dirname, '../../../core/tests/data/encoding_detect_cases.json'), 'utf8'),
) as { cases: DetectCase[] };

const bytesOf = (hex: string) => Uint8Array.from(hex.match(/../g) ?? [], (pair) => parseInt(pair, 16));

describe('encoding detection shared with the desktop back end', () => {
  it.each(cases)('$name: $encoding', ({ bytes, ansi, localeHint, encoding }) => {
    expect(detect(bytesOf(bytes), { ansi, localeHint }).encoding).toBe(encoding);
  });
});
