// The XML and YAML checks agree with xmllint and PyYAML on whether a file has an error.
import { spawnSync } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { computeDiagnostics } from '../../src/features/diagnostics/check';

const FIXTURES = join(__dirname, 'fixtures');
const YAML_FILE = /\.ya?ml$/;

function python(script: string, args: string[] = []): string {
  const run = spawnSync('python3', ['-c', script, ...args], { encoding: 'utf8' });
  if (run.error) throw run.error;
  if (run.status !== 0) throw new Error(run.stderr);
  return run.stdout;
}

/** Which files PyYAML loads, every document of each, in one run. */
function pyYamlAccepts(paths: string[]): Map<string, boolean> {
  const out = python(
    [
      'import json, sys, yaml',
      'def loads(path):',
      '    try:',
      '        with open(path, encoding="utf-8") as f: list(yaml.safe_load_all(f))',
      '        return True',
      '    except yaml.YAMLError:',
      '        return False',
      'print(json.dumps({p: loads(p) for p in sys.argv[1:]}))',
    ].join('\n'),
    paths,
  );
  return new Map(Object.entries(JSON.parse(out) as Record<string, boolean>));
}

function xmllintAccepts(path: string): boolean {
  const run = spawnSync('xmllint', ['--noout', path], { encoding: 'utf8' });
  if (run.error) throw run.error;
  return run.status === 0;
}

const files = readdirSync(FIXTURES).sort();
const yamlVerdicts = pyYamlAccepts(files.filter((f) => YAML_FILE.test(f)).map((f) => join(FIXTURES, f)));

const accepts = (file: string) =>
  YAML_FILE.test(file) ? yamlVerdicts.get(join(FIXTURES, file))! : xmllintAccepts(join(FIXTURES, file));

function errorsOf(text: string, file: string) {
  return computeDiagnostics(text, 'plaintext', file)
    .filter((d) => d.severity === 'error')
    .map((d) => `${d.line}:${d.col} ${d.message}`);
}

describe('agreement with xmllint and PyYAML', () => {
  it('has valid and broken files of both kinds', () => {
    for (const kind of [/\.(xml|svg)$/, YAML_FILE]) {
      expect(files.filter((f) => kind.test(f) && f.startsWith('valid-')).length).toBeGreaterThan(0);
      expect(files.filter((f) => kind.test(f) && f.startsWith('broken-')).length).toBeGreaterThan(0);
    }
  });

  it.each(files)('%s', (file) => {
    const errors = errorsOf(readFileSync(join(FIXTURES, file), 'utf8'), file);
    const accepted = accepts(file);
    expect(accepted).toBe(file.startsWith('valid-'));
    expect(errors.length > 0, errors.join('\n')).toBe(!accepted);
  });
});

describe('YAML written by PyYAML', () => {
  // Each entry: the documents and the keyword arguments of safe_dump_all.
  const dumps = JSON.parse(
    python(
      [
        'import json, yaml',
        'record = {"name": "multi\\nline\\n\\nwith blank", "quote": "it\'s \\"quoted\\"", "tab": "a\\tb",',
        '          "long": " ".join(["word"] * 40), "lead": " space", "colon": "a: b", "hash": "x #y",',
        '          "empty": "", "none": None, "list": ["", "x\\ny", [], {}], "nested": {"k": ["v", {"deep": "q\'\\n"}]},',
        '          "unicode": "caf\\u00e9 \\u2713", "yes": "yes", "number": "012", "bool": True, "int": 3}',
        'cases = [',
        '    ([record], {}),',
        '    ([record], {"width": 20}),',
        '    ([record], {"default_flow_style": True}),',
        '    ([record], {"default_flow_style": True, "width": 30}),',
        '    ([record], {"default_style": "\\""}),',
        '    ([record], {"default_style": "\'"}),',
        '    ([record], {"default_style": "|"}),',
        '    ([record], {"canonical": True}),',
        '    ([record], {"allow_unicode": True, "explicit_start": True, "explicit_end": True}),',
        '    ([record], {"version": (1, 1)}),',
        '    ([record, "a\\nroot\\nscalar", 42, None, [1, ""], "plain"], {}),',
        '    (["x" * 30 + "\\n" + "y" * 30], {"width": 20}),',
        '    ([[1, ""]], {"default_flow_style": True}),',
        '    ([{"a": 1}], {"default_flow_style": True}),',
        ']',
        'print(json.dumps([[yaml.safe_dump_all(docs, **kw), repr(kw)] for docs, kw in cases]))',
      ].join('\n'),
    ),
  ) as Array<[string, string]>;

  it.each(dumps.map(([text, options]) => [options, text] as const))('safe_dump_all(%s) has no error', (_o, text) => {
    expect(errorsOf(text, 'dump.yaml')).toEqual([]);
  });
});
