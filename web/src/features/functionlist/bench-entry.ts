// What the function-list benchmark runs in the browser: the analyses the service makes.
import { cpp } from '@codemirror/lang-cpp';
import { python } from '@codemirror/lang-python';
import { ensureSyntaxTree } from '@codemirror/language';
import { EditorState } from '@codemirror/state';
import { countSymbols } from './symbols';
import { walkSyntaxTree } from './syntax-engine';
import { SymbolWorkerClient } from './worker-client';

const languages = { cpp: cpp(), python: python() };

/**
 * The syntax-tree path: the parser in 20 ms slices, then the walk in 8 ms slices; answers the
 * time, the longest main-thread slice and the number of symbols.
 */
export async function syntaxAnalysis(text: string, language: 'cpp' | 'python') {
  const state = EditorState.create({ doc: text, extensions: [languages[language]] });
  const start = performance.now();
  let longest = 0;
  for (;;) {
    const t = performance.now();
    const tree = ensureSyntaxTree(state, text.length, 20);
    longest = Math.max(longest, performance.now() - t);
    if (tree) break;
    await new Promise((resolve) => setTimeout(resolve, 0));
  }
  const parsed = performance.now() - start;
  const parseLongest = longest;
  longest = 0;
  const tree = ensureSyntaxTree(state, text.length, 20)!;
  let sliceStart = performance.now();
  const result = await walkSyntaxTree(state, language, tree, {
    isCurrent: () => true,
    yieldToEventLoop: async () => {
      longest = Math.max(longest, performance.now() - sliceStart);
      await new Promise((resolve) => setTimeout(resolve, 0));
      sliceStart = performance.now();
    },
  });
  longest = Math.max(longest, performance.now() - sliceStart);
  return {
    ms: performance.now() - start,
    parsed,
    parseLongest,
    longest: Math.max(longest, parseLongest),
    walkLongest: longest,
    symbols: countSymbols(result!.symbols),
  };
}

const worker = new SymbolWorkerClient();

/** The rule-set path of large texts: the whole run in the worker. */
export async function ruleSetAnalysis(text: string, ruleSet: 'cpp' | 'python') {
  const start = performance.now();
  const result = await worker.run('bench', text, { type: 'rules', ruleSet });
  return { ms: performance.now() - start, longest: 0, symbols: countSymbols(result.symbols) };
}
