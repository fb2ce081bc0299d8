// The XML and YAML checks agree with xmllint and PyYAML on whether a file has an error.
import { spawnSync } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { computeDiagnostics } from '../../src/features/diagnostics/check';

const FIXTURES = join(__dirname, 'fixtures');

function toolAccepts(file: string): boolean {
  const path = join(FIXTURES, file);
  const run = /\.(xml|svg)$/.test(file)
    ? spawnSync('xmllint', ['--noout', path], { encoding: 'utf8' })
    : spawnSync('python3', ['-c', 'import yaml,sys; yaml.safe_load(open(sys.argv[1]))', path], { encoding: 'utf8' });
  if (run.error) throw run.error;
  return run.status === 0;
}

const files = readdirSync(FIXTURES).sort();

describe('agreement with xmllint and PyYAML', () => {
  it('has valid and broken files of both kinds', () => {
    for (const kind of [/\.(xml|svg)$/, /\.ya?ml$/]) {
      expect(files.filter((f) => kind.test(f) && f.startsWith('valid-')).length).toBeGreaterThan(0);
      expect(files.filter((f) => kind.test(f) && f.startsWith('broken-')).length).toBeGreaterThan(0);
    }
  });

  it.each(files)('%s', (file) => {
    const text = readFileSync(join(FIXTURES, file), 'utf8');
    const errors = computeDiagnostics(text, 'plaintext', file).filter((d) => d.severity === 'error');
    const accepted = toolAccepts(file);
    expect(accepted).toBe(file.startsWith('valid-'));
    const found = errors.map((d) => `${d.line}:${d.col} ${d.message}`).join('\n');
    expect(errors.length > 0, found).toBe(!accepted);
  });
});
