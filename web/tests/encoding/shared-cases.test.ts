// @vitest-environment node
// Document decoding and encoding cases shared with the back end (core/tests/encoding_cases_test.cpp):
// the preview's codec gives the same text, meta and bytes, except where the table gives a reason.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { BackendError } from '../../src/backend/errors';
import { decodeDocument, encodeDocument } from '../../src/backend/memory/codec';
import type { OpenOptions, SaveTarget, TextMeta, Unmappable } from '../../src/backend/types';

interface Refusal {
  code: string;
  message: string;
}

interface DecodeCase {
  name: string;
  hex?: string;
  text?: string;
  options?: OpenOptions;
  decoded?: string;
  meta?: TextMeta;
  error?: Refusal;
  preview?: { reason: string; meta?: TextMeta };
}

interface EncodeCase {
  name: string;
  text: string;
  target: SaveTarget;
  hex?: string;
  unmappable?: Unmappable;
  error?: Refusal;
  preview?: { reason: string; error?: Refusal };
}

const table = JSON.parse(readFileSync(resolve(__dirname, '../../../core/tests/data/encoding_cases.json'), 'utf8')) as {
  decode: DecodeCase[];
  encode: EncodeCase[];
};

const fromHex = (hex: string) => Uint8Array.from(hex.match(/../g) ?? [], (h) => parseInt(h, 16));
const toHex = (bytes: Uint8Array) => [...bytes].map((b) => b.toString(16).padStart(2, '0')).join('');

function outcome<V>(run: () => V): { value: V } | { error: Refusal } {
  try {
    return { value: run() };
  } catch (e) {
    const { code, message } = BackendError.from(e);
    return { error: { code, message } };
  }
}

describe('decoding cases shared with the back end', () => {
  it('has cases', () => expect(table.decode.length).toBeGreaterThan(20));
  it.each(table.decode)('$name', (c) => {
    const bytes = c.hex !== undefined ? fromHex(c.hex) : new TextEncoder().encode(c.text);
    const got = outcome(() => decodeDocument(bytes, c.options ?? {}));
    if (c.error) {
      expect(got).toEqual({ error: c.error });
      return;
    }
    expect(got).toEqual({ value: { text: c.decoded, meta: c.preview?.meta ?? c.meta } });
  });
});

describe('encoding cases shared with the back end', () => {
  it('has cases', () => expect(table.encode.length).toBeGreaterThan(10));
  it.each(table.encode)('$name', (c) => {
    const got = outcome(() => encodeDocument(c.text, c.target));
    const error = c.preview?.error ?? c.error;
    if (error) expect(got).toEqual({ error });
    else if (c.unmappable) expect(got).toEqual({ value: { unmappable: c.unmappable } });
    else expect('value' in got && 'bytes' in got.value ? toHex(got.value.bytes) : got).toBe(c.hex);
  });
});
