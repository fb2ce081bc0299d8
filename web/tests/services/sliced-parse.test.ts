// @vitest-environment jsdom
// The Markdown parse of long documents in short turns: how far it goes, and that the tree it
// builds turn by turn, across edits, is the one a parse of the whole text at once gives.
import { markdown } from '@codemirror/lang-markdown';
import { ensureSyntaxTree, language, syntaxTree, syntaxTreeAvailable } from '@codemirror/language';
import { EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import type { Tree } from '@lezer/common';
import { afterEach, describe, expect, it } from 'vitest';
import { parsesInSlices, parseTarget, slicedParse, SLICED_PARSE_FROM } from '../../src/services/editor/sliced-parse';

const BLOCKS = [
  (i: number) =>
    `## Section ${i}\n\nParagraph ${i} with **bold**, *emphasis*, \`code\` and a [link](https://e.com/${i}).\n`,
  (i: number) => `- item ${i}\n- [x] done\n  continued\n`,
  (i: number) => '```js\nfunction f' + i + '() {\n  return ' + i + ';\n}\n```\n',
  (i: number) => `> quote ${i}\n> more\n`,
  (i: number) => `Setext ${i}\n---\n`,
];

function longMarkdown(length: number): string {
  const parts: string[] = [];
  let size = 0;
  for (let i = 0; size < length; i++) {
    const block = BLOCKS[i % BLOCKS.length]!(i);
    parts.push(block);
    size += block.length + 1;
  }
  return parts.join('\n');
}

/** The named nodes of a tree with their places. */
function nodesOf(tree: Tree): string[] {
  const out: string[] = [];
  tree.iterate({
    enter: (node) => {
      if (node.type.name) out.push(`${node.type.name}:${node.from}-${node.to}`);
    },
  });
  return out;
}

const views: EditorView[] = [];
afterEach(() => {
  while (views.length) views.pop()!.destroy();
});

async function until(test: () => boolean): Promise<void> {
  const deadline = Date.now() + 120_000;
  while (!test()) {
    if (Date.now() > deadline) throw new Error('the condition did not come');
    await new Promise((ok) => setTimeout(ok, 20));
  }
}

describe('the sliced Markdown parse', () => {
  it('is for long Markdown documents only', () => {
    const long = longMarkdown(SLICED_PARSE_FROM + 100);
    expect(parsesInSlices(EditorState.create({ doc: long, extensions: markdown() }))).toBe(true);
    expect(parsesInSlices(EditorState.create({ doc: long.slice(0, 10_000), extensions: markdown() }))).toBe(false);
    expect(parsesInSlices(EditorState.create({ doc: long }))).toBe(false);
  });

  it('parses as far as the view needs, and no further', () => {
    const doc = longMarkdown(600_000);
    let state = EditorState.create({ doc, extensions: markdown() });
    expect(parseTarget(state, 250_000)).toBe(350_000);
    expect(parseTarget(state, doc.length - 1_000)).toBe(doc.length);
    // What is parsed goes to the state as a finished turn hands it on.
    ensureSyntaxTree(state, 350_000, 60_000);
    state = state.update({}).state;
    expect(parseTarget(state, 250_000)).toBeNull();
    expect(parseTarget(state, 100_000)).toBeNull();
    expect(parseTarget(state, 400_000)).toBe(500_000);
  });

  it('builds in an editor, across edits, the tree of a parse at once up to where the view needs', async () => {
    const parent = document.createElement('div');
    document.body.append(parent);
    const view = new EditorView({
      parent,
      state: EditorState.create({ doc: longMarkdown(400_000), extensions: [markdown(), slicedParse] }),
    });
    views.push(view);
    const needed = () => Math.min(view.state.doc.length, view.viewport.to + 100_000);
    await until(() => syntaxTreeAvailable(view.state, needed()));
    // An edit that turns the rest of the text into code, and one that turns part of it back.
    view.dispatch({ changes: { from: 20_000, insert: '\n```\n' } });
    view.dispatch({ changes: { from: 60_000, insert: '\n```\n\n# Back\n' } });
    await until(() => syntaxTreeAvailable(view.state, needed()));
    const end = needed();
    const within = (nodes: string[]) =>
      nodes.filter((node) => !node.startsWith('Document:') && Number(node.split('-').at(-1)) < end);
    const atOnce = view.state.facet(language)!.parser.parse(view.state.doc.toString());
    expect(within(nodesOf(syntaxTree(view.state)))).toEqual(within(nodesOf(atOnce)));
    expect(within(nodesOf(atOnce)).length).toBeGreaterThan(1_000);
  });
});
