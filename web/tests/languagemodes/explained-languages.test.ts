// @vitest-environment node
// The languages a hover over a record or column waits for are known before their code arrives:
// the list must name exactly the modes whose code brings something to explain.
import { EditorState } from '@codemirror/state';
import { describe, expect, it } from 'vitest';
import { EXPLAINED_LANGUAGES, MODE_LANGUAGES } from '../../src/features/languagemodes/languages';
import { CSV_DELIMITER_DATA, HEX_FORMAT_DATA } from '../../src/features/languagemodes/modes/record-data';

describe('the languages whose hover explains records and columns', () => {
  it('are the modes whose code brings record or column data', async () => {
    const explaining: string[] = [];
    for (const language of MODE_LANGUAGES) {
      const support = await language.load?.();
      if (!support) continue;
      const state = EditorState.create({ doc: 'x', extensions: support });
      const data = [HEX_FORMAT_DATA, CSV_DELIMITER_DATA].flatMap((name) => state.languageDataAt(name, 0));
      if (data.length > 0) explaining.push(language.id);
    }
    expect(explaining.sort()).toEqual([...EXPLAINED_LANGUAGES].sort());
    expect(EXPLAINED_LANGUAGES).toEqual(new Set(['csv', 'ihex', 'srec', 'tehex', 'tsv']));
  });
});
