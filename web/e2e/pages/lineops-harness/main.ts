// A page that exposes the line-diff engine and the line operations' edit path, for timing in
// a real browser: the same code the editor runs, without the editor around it.
import { EditorState } from '@codemirror/state';
import { LineDiffer } from '../../../src/base/line-diff';
import { blockChanges, lineBlock, lineOperation, readLines, withCrMarks } from '../../../src/services/text/line-block';
import { sortTransaction } from '../../../src/features/lineops/line-edits';
import { inOrder, sortedIndices } from '../../../src/features/lineops/sort';
import { removeDuplicates } from '../../../src/features/lineops/transforms';

function ids(text: string, map: Map<string, number>): Int32Array {
  const lines = text.split('\n');
  const out = new Int32Array(lines.length);
  for (let i = 0; i < lines.length; i++) {
    let id = map.get(lines[i]!);
    if (id === undefined) {
      id = map.size;
      map.set(lines[i]!, id);
    }
    out[i] = id;
  }
  return out;
}

const texts: Record<string, string> = {};

Object.assign(globalThis, {
  __bench: {
    setText(name: string, text: string) {
      texts[name] = text;
    },
    /** Line ids and the diff in one go; answers ms, hunk count and whether it was truncated. */
    diff(a: string, b: string) {
      const start = performance.now();
      const map = new Map<string, number>();
      const differ = new LineDiffer(ids(texts[a]!, map), ids(texts[b]!, map));
      differ.step();
      const hunks = differ.result().length;
      return { ms: performance.now() - start, hunks, truncated: differ.truncated };
    },
    /** The longest slice of a sliced run with the given work limit. */
    slices(a: string, b: string, limit: number) {
      const map = new Map<string, number>();
      const differ = new LineDiffer(ids(texts[a]!, map), ids(texts[b]!, map));
      let longest = 0;
      let count = 0;
      for (;;) {
        const start = performance.now();
        const done = differ.step(limit);
        longest = Math.max(longest, performance.now() - start);
        count++;
        if (done) break;
      }
      return { longest, count };
    },
    /** Where a Lex sort of the whole text spends its time, step by step, in ms. */
    sortSteps(name: string) {
      const state = EditorState.create({ doc: texts[name]! });
      const steps: Record<string, number> = {};
      let at = performance.now();
      const lap = (step: string) => {
        const now = performance.now();
        steps[step] = Math.round(now - at);
        at = now;
      };
      const { texts: lines, crs } = readLines(state, lineBlock(state));
      lap('read');
      const order = sortedIndices(lines, 'Lex', false, new Intl.Collator('en'));
      lap('sort');
      const after = withCrMarks(inOrder(lines, order), crs);
      lap('reorder');
      const changes = state.changes(blockChanges(state, 1, lines, after));
      lap('changes');
      state.update({ changes });
      lap('update');
      return steps;
    },
    /** Sorts or de-duplicates the whole text as the commands do, through the smallest edit. */
    lineOp(name: string, op: 'sort' | 'dedupe') {
      const state = EditorState.create({ doc: texts[name]! });
      const start = performance.now();
      const spec =
        op === 'sort'
          ? sortTransaction(state, 'Lex', false, new Intl.Collator('en'), 'sortLinesLexAscending')
          : lineOperation(state, lineBlock(state), 'removeDuplicateLines', removeDuplicates);
      const after = state.update(spec!).state;
      return { ms: performance.now() - start, lines: after.doc.lines };
    },
  },
});
document.body.dataset.ready = 'true';
