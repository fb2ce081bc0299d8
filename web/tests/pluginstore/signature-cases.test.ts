// @vitest-environment node
// The registry index's signature cases shared with the back end's store
// (core/tests/store_signature_cases_test.cpp): both verify, accept or refuse each index alike.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { BackendError } from '../../src/backend/errors';
import { verifyMinisign } from '../../src/backend/memory/minisign';
import { acceptIndex, tamperProofRoute } from '../../src/backend/memory/plugin-store';

interface Refusal {
  code: string;
  message: string;
}

interface MinisignCase {
  name: string;
  key: string;
  index: string;
  signature: string;
  trustedComment?: string;
  error?: Refusal;
}

type Bytes = { text: string } | { hex: string };

interface IndexCase {
  name: string;
  index: Bytes;
  signature: Bytes | { downloadError: string };
  key: string;
  allowUnsigned: boolean;
  urls: string[];
  ok?: { signed: boolean; warning: string | null; trustedComment: string | null };
  error?: Refusal;
}

const table = JSON.parse(
  readFileSync(resolve(__dirname, '../../../core/tests/data/store_signature_cases.json'), 'utf8'),
) as { minisign: MinisignCase[]; index: IndexCase[]; routes: Array<{ urls: string[]; tamperProof: boolean }> };

const bytesOf = (b: Bytes) =>
  'text' in b ? new TextEncoder().encode(b.text) : Uint8Array.from(b.hex.match(/../g) ?? [], (h) => parseInt(h, 16));

async function outcome<V>(run: () => Promise<V>): Promise<{ value: V } | { error: Refusal }> {
  try {
    return { value: await run() };
  } catch (e) {
    const { code, message } = BackendError.from(e);
    return { error: { code, message } };
  }
}

describe('registry signature cases shared with the back end', () => {
  it('has cases', () => expect(table.minisign.length + table.index.length).toBeGreaterThan(30));

  it.each(table.minisign)('minisign: $name', async (c) => {
    const got = await outcome(() => verifyMinisign(c.key, new TextEncoder().encode(c.index), c.signature));
    expect(got).toEqual(c.error ? { error: c.error } : { value: c.trustedComment });
  });

  it.each(table.index)('index: $name', async (c) => {
    const signature =
      'downloadError' in c.signature ? new BackendError('io', c.signature.downloadError) : bytesOf(c.signature);
    const index = bytesOf(c.index);
    const got = await outcome(() => acceptIndex(index, signature, c.key, c.allowUnsigned, tamperProofRoute(c.urls)));
    const text = 'text' in c.index ? c.index.text : '';
    expect(got).toEqual(c.error ? { error: c.error } : { value: { text, ...c.ok } });
  });

  it.each(table.routes)('route $urls', ({ urls, tamperProof }) => {
    expect(tamperProofRoute(urls)).toBe(tamperProof);
  });
});
