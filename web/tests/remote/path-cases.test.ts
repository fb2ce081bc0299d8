// @vitest-environment node
// Remote path and permission cases shared with the back end (core/tests/remote_path_cases_test.cpp):
// the page's path helpers and the preview's simulated servers give the back end's answers.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { normalizeRemote, permissionsText } from '../../src/backend/memory/domains/remote';
import { joinRemotePath, normalizeRemotePath, parentRemotePath } from '../../src/features/remote/address';

const table = JSON.parse(
  readFileSync(resolve(__dirname, '../../../core/tests/data/remote_path_cases.json'), 'utf8'),
) as {
  normalize: Array<{ path: string; normal: string }>;
  join: Array<{ folder: string; name: string; path: string }>;
  parent: Array<{ path: string; parent: string | null }>;
  permissions: Array<{ mode: number; text: string }>;
};

describe('remote path cases shared with the back end', () => {
  it.each(table.normalize)('normalises $path', ({ path, normal }) => {
    expect(normalizeRemotePath(path)).toBe(normal);
    expect(normalizeRemote(path)).toBe(normal);
  });
  it.each(table.join)('joins $folder and $name', ({ folder, name, path }) => {
    expect(joinRemotePath(folder, name)).toBe(path);
  });
  it.each(table.parent)('gives the parent of $path', ({ path, parent }) => {
    expect(parentRemotePath(path)).toBe(parent);
  });
  it.each(table.permissions)('writes the mode $octal as $text', ({ mode, text }) => {
    expect(permissionsText(mode)).toBe(text);
  });
});
