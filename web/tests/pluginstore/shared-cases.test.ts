// @vitest-environment node
// The package and manifest cases shared with the back end's store
// (core/tests/store_archive_cases_test.cpp): packages made by Python's zipfile through the same
// fixture maker and installed in the preview, and manifests checked as the preview checks them.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { MemoryBackend } from '../../src/backend/memory/memory-backend';
import { checkReferences, parseManifest } from '../../src/backend/memory/plugin-store';
import { BackendError } from '../../src/backend/errors';
import { mapStore } from '../support/map-store';

interface ArchiveCase {
  name: string;
  package?: Record<string, unknown>;
  text?: string;
  cutTo?: number;
  expectedId?: string;
  ok?: {
    id: string;
    version: string;
    files?: string[];
    fileCount?: number;
    locales?: Record<string, string>;
    localeSizes?: Record<string, number>;
  };
  error?: Refusal;
}

interface Refusal {
  code: string;
  message?: string;
  messageStartsWith?: string;
}

interface ManifestCase {
  name: string;
  text: string;
  files?: string[];
  ok?: { id: string; version: string };
  error?: Refusal;
}

const utf8Length = (text: string) => new TextEncoder().encode(text).length;

function expectRefusal(error: { code: string; message: string } | null, expected: Refusal): void {
  expect(error).not.toBeNull();
  expect(error!.code).toBe(expected.code);
  if (expected.message !== undefined) expect(error!.message).toBe(expected.message);
  else expect(error!.message.startsWith(expected.messageStartsWith!), error!.message).toBe(true);
}

const DATA = resolve(__dirname, '../../../core/tests/data');
const { cases } = JSON.parse(readFileSync(join(DATA, 'store_archive_cases.json'), 'utf8')) as {
  cases: ArchiveCase[];
};

let folder: string;
const zips = new Map<string, Uint8Array>();

beforeAll(() => {
  folder = mkdtempSync(join(tmpdir(), 'vl-archive-cases-'));
  const specs = cases.flatMap((c, i) => (c.package ? [{ ...c.package, out: join(folder, `case-${i}.zip`) }] : []));
  writeFileSync(join(folder, 'specs.json'), JSON.stringify(specs));
  execFileSync('python3', [join(DATA, 'make_zip.py'), join(folder, 'specs.json')], { stdio: 'pipe' });
  cases.forEach((c, i) => {
    if (c.package) zips.set(c.name, new Uint8Array(readFileSync(join(folder, `case-${i}.zip`))));
  });
}, 60_000);

afterAll(() => rmSync(folder, { recursive: true, force: true }));

describe('package cases shared with the back end', () => {
  it('has cases', () => expect(cases.length).toBeGreaterThan(30));

  it.each(cases)('$name', async (c) => {
    let bytes = c.package ? zips.get(c.name)! : new TextEncoder().encode(c.text ?? '');
    if (c.cutTo !== undefined) bytes = bytes.slice(0, c.cutTo);
    const backend = new MemoryBackend({ store: mapStore() });
    let files = -1;
    let locales: Record<string, string> = {};
    const install = backend.installPlugin(
      { bytes },
      {
        ...(c.expectedId !== undefined ? { expectedId: c.expectedId } : {}),
        review: (prepared) => {
          ({ files, locales } = prepared as { files: number; locales: Record<string, string> });
          return true;
        },
      },
    );
    if (c.ok) {
      expect(await install).toMatchObject({ id: c.ok.id, version: c.ok.version });
      if (c.ok.locales) expect(locales).toEqual(c.ok.locales);
      if (c.ok.localeSizes)
        expect(Object.fromEntries(Object.entries(locales).map(([code, text]) => [code, utf8Length(text)]))).toEqual(
          c.ok.localeSizes,
        );
      if (!c.ok.files) {
        expect(files).toBe(c.ok.fileCount);
        return;
      }
      const paths = (await backend.pluginFiles(c.ok.id)).map((f) => f.path).sort();
      expect(files).toBe(paths.length);
      expect(paths).toEqual([...c.ok.files].sort());
      return;
    }
    const error = await install.then(
      () => null,
      (e: unknown) => e as { code: string; message: string },
    );
    expectRefusal(error, c.error!);
  });
});

const manifests = (
  JSON.parse(readFileSync(join(DATA, 'store_manifest_cases.json'), 'utf8')) as { cases: ManifestCase[] }
).cases;

describe('manifest cases shared with the back end', () => {
  it('has cases', () => expect(manifests.length).toBeGreaterThan(30));

  it.each(manifests)('$name', (c) => {
    const entries = (c.files ?? ['plugin.json']).map((f) => ({ path: f.replace(/\/$/, ''), isDir: f.endsWith('/') }));
    let result: { id: string; version: string } | null = null;
    let error: BackendError | null = null;
    try {
      const { id, version, value } = parseManifest(c.text);
      checkReferences(value, entries);
      result = { id, version };
    } catch (e) {
      error = BackendError.from(e);
    }
    if (c.ok) expect(error?.message ?? null).toBeNull();
    if (c.ok) expect(result).toEqual(c.ok);
    else expectRefusal(error, c.error!);
  });
});
