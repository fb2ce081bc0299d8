import { ensureSyntaxTree } from '@codemirror/language';
import { cpp } from '@codemirror/lang-cpp';
import { EditorState } from '@codemirror/state';
import { describe, expect, it } from 'vitest';
import { withPrototypes } from '../../src/features/functionlist/prototypes';
import { runRuleSet } from '../../src/features/functionlist/rule-engine';
import { C_PROTOTYPE_SET } from '../../src/features/functionlist/rulesets';
import { walkSyntaxTree } from '../../src/features/functionlist/syntax-engine';
import { outline } from './outline';

async function symbols(text: string): Promise<string[]> {
  const state = EditorState.create({ doc: text, extensions: [cpp()] });
  const tree = ensureSyntaxTree(state, state.doc.length, 60_000)!;
  const result = await walkSyntaxTree(state, 'cpp', tree, { isCurrent: () => true });
  return outline(withPrototypes(result!.symbols, runRuleSet(text, C_PROTOTYPE_SET).symbols));
}

describe('prototypes beside the syntax tree', () => {
  it('adds declarations among macros, which the tree reads as errors, in text order', async () => {
    const text = [
      '__BEGIN_DECLS',
      'extern FILE *tmpfile (void) __wur;',
      'extern int fclose (FILE *__stream) __nonnull ((1));',
      'extern FILE *fopen (const char *__restrict __filename,',
      '\t\t    const char *__restrict __modes)',
      '  __attribute_malloc__ __attr_dealloc_fclose __wur;',
      'extern int remove (const char *__filename) __THROW;',
      'int helper (int a) { int width (compute (a)); return report (width); }',
      '__END_DECLS',
      '',
    ].join('\n');
    expect(await symbols(text)).toEqual([
      'function tmpfile',
      'function fclose',
      'function fopen',
      'function remove',
      'function helper',
    ]);
  });

  it('nests declarations in a class as methods and keeps what the tree found once', async () => {
    const text =
      'class Shape {\n public:\n  virtual double area() const = 0;\n  void draw() const { }\n};\nvoid draw_all();\nvoid draw_all() { }\n';
    expect(await symbols(text)).toEqual([
      'class Shape',
      '  method area',
      '  method draw',
      'function draw_all',
      'function draw_all',
    ]);
  });
});
