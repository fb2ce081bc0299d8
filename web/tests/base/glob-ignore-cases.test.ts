// @vitest-environment node
// Glob, ignore-file and find-in-files filter cases shared with the back end
// (core/tests/glob_ignore_cases_test.cpp): the preview matches, walks and filters as it does.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { PathGlob, type PathGlobOptions } from '../../src/base/path-glob';
import { matchesPath, parseFileFilters } from '../../src/base/search/file-filters';
import { BackendError } from '../../src/backend/errors';
import { MemFs } from '../../src/backend/memory/memfs';
import { walkMemFs } from '../../src/backend/memory/walk';
import type { WalkOptions } from '../../src/backend/types';
import { mapStore } from '../support/map-store';

interface GlobCase {
  pattern: string;
  options?: PathGlobOptions;
  matches?: string[];
  misses?: string[];
  error?: string;
}

interface WalkCase {
  name: string;
  tree: Record<string, string>;
  folders?: string[];
  root?: string;
  options: WalkOptions;
  files?: string[];
  error?: { code: string; message: string };
}

const table = JSON.parse(
  readFileSync(resolve(__dirname, '../../../core/tests/data/glob_ignore_cases.json'), 'utf8'),
) as {
  globs: GlobCase[];
  walks: WalkCase[];
  fileFilters: Array<{ filters: string; path: string; admitted: boolean }>;
};

describe('glob cases shared with the back end', () => {
  it.each(table.globs)('$pattern', (c) => {
    if (c.error !== undefined) {
      expect(() => PathGlob.compile(c.pattern, c.options)).toThrow(c.error);
      return;
    }
    const glob = PathGlob.compile(c.pattern, c.options);
    for (const text of c.matches!) expect(glob.matches(text), text).toBe(true);
    for (const text of c.misses!) expect(glob.matches(text), text).toBe(false);
  });
});

describe('walk cases shared with the back end', () => {
  it.each(table.walks)('$name', async (c) => {
    const fs = new MemFs(mapStore());
    for (const [path, content] of Object.entries(c.tree)) fs.writeFile(`/t/${path}`, new TextEncoder().encode(content));
    for (const folder of c.folders ?? []) fs.createDir(`/t/${folder}`);
    const root = c.root ? `/t/${c.root}` : '/t';
    const found: string[] = [];
    const walk = walkMemFs(fs, [root], c.options, (paths) => found.push(...paths), { cancelled: false });
    if (c.error) {
      const error = await walk.then(
        () => null,
        (e: unknown) => BackendError.from(e),
      );
      expect(error && { code: error.code, message: error.message }).toEqual(c.error);
      return;
    }
    await walk;
    expect(found.map((p) => p.slice(root.length + 1)).sort()).toEqual([...c.files!].sort());
  });
});

describe('find-in-files filter cases shared with the back end', () => {
  it.each(table.fileFilters)('$filters on $path', ({ filters, path, admitted }) => {
    const scope = {
      directory: '/s',
      filters: parseFileFilters(filters),
      inSubfolders: true,
      inHiddenFolders: true,
      caseInsensitive: false,
    };
    expect(matchesPath(`/s/${path}`, scope)).toBe(admitted);
  });
});
