// The modules the boot evaluates, from the build's module graph: of a feature whose code waits for
// its first use only its declaration and its boot texts; feature code only of the start-up set.
import { spawnSync } from 'node:child_process';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { featureCode } from '../src/registrations';

const web = resolve(__dirname, '..');

/**
 * The features whose code the boot runs: the first screen's (frame, documents, editor, session)
 * and those not yet declared ahead of their code.
 */
const START_UP = [
  'clipboard',
  'editorcommands',
  'extensions',
  'file',
  'languagemodes',
  'plugins',
  'search',
  'session',
  'split',
  'themes',
  'udl',
  'window',
];

/** A feature's files the boot may read without running its code. */
const DECLARATION = /^(contributes\.json|locales\/[\w-]+\.json)$/;

describe('the boot module graph', () => {
  it('evaluates no feature module beyond the start-up set', () => {
    const run = spawnSync(process.execPath, ['scripts/boot-modules.mjs'], { cwd: web, encoding: 'utf8' });
    expect(run.status, run.stderr).toBe(0);
    const modules = JSON.parse(run.stdout) as string[];
    const code = new Map<string, string[]>();
    for (const id of modules) {
      const found = /[\\/]src[\\/]features[\\/]([^\\/]+)[\\/](.+)$/.exec(id);
      if (!found || DECLARATION.test(found[2]!.replaceAll('\\', '/'))) continue;
      code.set(found[1]!, [...(code.get(found[1]!) ?? []), found[2]!]);
    }
    for (const name of Object.keys(featureCode)) expect(code.get(name), name).toBeUndefined();
    expect([...code.keys()].sort()).toEqual([...START_UP].sort());
    // The declarations themselves are at boot.
    for (const name of Object.keys(featureCode)) {
      expect(
        modules.some((id) => id.endsWith(`features/${name}/contributes.json`)),
        name,
      ).toBe(true);
    }
    // It builds the module graph in a child process: minutes on a busy machine.
  }, 180_000);
});
