// A page that exposes duplicate counting, word frequency and an editor with colour swatches and
// rainbow brackets, for timing in a real browser with the code the editor runs.
import { EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { colorSwatches, rainbowBrackets } from '../../../src/features/colorchips/view';
import { countDuplicateLines, wordFrequency } from '../../../src/features/textextract/extract';

const texts: Record<string, string> = {};
let view: EditorView | null = null;

const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));

Object.assign(globalThis, {
  __bench: {
    setText(name: string, text: string) {
      texts[name] = text;
    },
    /** Counting and the new tab's text, as the command builds it. */
    duplicates(name: string) {
      const start = performance.now();
      const rows = countDuplicateLines(texts[name]!.split('\n'), 'en');
      const out = rows.map((row) => `${row.count}\t${row.value}`).join('\n');
      return { ms: performance.now() - start, rows: rows.length, chars: out.length };
    },
    words(name: string) {
      const start = performance.now();
      const result = wordFrequency(texts[name]!, 'en');
      const out = result.rows.map((row) => `${row.value}\t${row.count}\t${row.percent}%`).join('\n');
      return { ms: performance.now() - start, rows: result.uniqueWords, chars: out.length };
    },
    /** An editor over the text, with or without the decorations. */
    mount(name: string, decorated: boolean) {
      view?.destroy();
      const parent = document.getElementById('editor')!;
      view = new EditorView({
        parent,
        state: EditorState.create({
          doc: texts[name]!,
          extensions: decorated ? [colorSwatches('Pick color'), rainbowBrackets] : [],
        }),
      });
    },
    /** Scrolls down in steps, one frame each, and answers the time taken. */
    async scroll(steps: number, by: number) {
      const scroller = view!.scrollDOM;
      scroller.scrollTop = 0;
      await nextFrame();
      const start = performance.now();
      for (let i = 0; i < steps; i++) {
        scroller.scrollTop += by;
        await nextFrame();
      }
      return { ms: performance.now() - start, swatches: document.querySelectorAll('.vl-color-swatch-wrap').length };
    },
  },
});
document.body.dataset.ready = 'true';
