import { ensureSyntaxTree, type LanguageSupport } from '@codemirror/language';
import { EditorState } from '@codemirror/state';
import { IterMode, NodeProp, TreeFragment, type Parser, type Tree } from '@lezer/common';
import { classHighlighter, highlightTree } from '@lezer/highlight';
import { describe, expect, it } from 'vitest';
import { loadPage } from '../../src/features/languagemodes/modes/pages';
import { directiveLanguage, type ServerPageParser } from '../../src/features/languagemodes/modes/server-page';

/** The highlight classes of each token text, in document order. */
function classes(support: LanguageSupport, doc: string): [string, string][] {
  const state = EditorState.create({ doc, extensions: support });
  const tree = ensureSyntaxTree(state, doc.length, 10_000)!;
  const out: [string, string][] = [];
  highlightTree(tree, classHighlighter, (from, to, cls) => out.push([doc.slice(from, to), cls]));
  return out;
}
const classOf = (found: [string, string][], text: string) => found.find(([t]) => t === text)?.[1];

/** Every node of a tree, nested parses included, as "Name@from-to"; chunks are left out, as they
 * may be cut differently where a parse took chunks over. */
function outline(tree: Tree): string[] {
  const out: string[] = [];
  tree.iterate({ enter: (n) => void (n.name !== 'Chunk' && out.push(`${n.name}@${n.from}-${n.to}`)) });
  return out;
}

/** Parses `after` again from `tree` of `before`, given one replaced range. */
function reparse(parser: Parser, tree: Tree, before: string, after: string): Tree {
  let from = 0;
  while (from < before.length && before[from] === after[from]) from++;
  let endA = before.length;
  let endB = after.length;
  while (endA > from && endB > from && before[endA - 1] === after[endB - 1]) {
    endA--;
    endB--;
  }
  const fragments = TreeFragment.applyChanges(TreeFragment.addTree(tree), [
    { fromA: from, toA: endA, fromB: from, toB: endB },
  ]);
  return parser.parse(after, fragments);
}

const pageParser = async (kind: 'asp' | 'jsp') => (await loadPage(kind)).language.parser as ServerPageParser;
const counts = (parser: ServerPageParser) => ({ ...parser.stats });
const since = (parser: ServerPageParser, before: { built: number; reused: number; rebuilt: number }) => ({
  built: parser.stats.built - before.built,
  reused: parser.stats.reused - before.reused,
  rebuilt: parser.stats.rebuilt - before.rebuilt,
});

describe('server pages', () => {
  it('highlights the code of an ASP page in the language its directive names', async () => {
    const asp = await loadPage('asp');
    const code = '<p>x</p>\n<% var total = 1; // sum %>';
    const jscript = classes(asp, `<%@ language="JScript" %>\n${code}`);
    expect(classOf(jscript, 'var')).toBe('tok-keyword');
    expect(classOf(jscript, '// sum ')).toBe('tok-comment');
    // The directive's first word names it, the later ones are attributes.
    expect(classOf(jscript, 'language')).toBe('tok-keyword');
    expect(classOf(classes(asp, '<%@ Page Language="C#" %>'), 'Language')).toBe('tok-propertyName');
    expect(classOf(jscript, '"JScript"')).toBe('tok-string');
    expect(classOf(jscript, '<%@')).toBe('tok-meta');
    expect(classOf(jscript, '%>')).toBe('tok-meta');
    expect(classOf(jscript, 'p')).toBe('tok-typeName');
    // Without the directive the same block is VBScript, where "var" is no keyword.
    const vbscript = classes(asp, `${code}\n<% Dim x %>`);
    expect(classOf(vbscript, 'var')).not.toBe('tok-keyword');
    expect(classOf(vbscript, 'Dim')).toBe('tok-keyword');
  });

  it('highlights JSP code as Java and server comments as comments', async () => {
    const found = classes(await loadPage('jsp'), '<%-- note --%><%! private int n; %><b>x</b>');
    expect(classOf(found, '<%-- note --%>')).toBe('tok-comment');
    expect(classOf(found, 'private')).toBe('tok-keyword');
    expect(classOf(found, 'int')).toBe('tok-typeName');
    expect(classOf(found, 'b')).toBe('tok-typeName');
  });

  it.each([
    ['<%@ Page Language="C#" %>', 'csharp'],
    ["<%@ LANGUAGE='VB.NET' %>", 'vb'],
    ['<%@ language=vbs %>', 'vbscript'],
    ['<%@ Page Language="Perl" %>', undefined],
    [`<%@ Page ${' '.repeat(1100)} Language="C#" %>`, undefined],
  ])('reads the language of %j', (directive, language) => {
    expect(directiveLanguage(directive.slice(3))).toBe(language);
  });

  const blocks = (n: number, edited = -1) =>
    Array.from({ length: n }, (_, i) => `<li>${i}</li>\n<% x = ${i === edited ? 'y' : i} %>\n`).join('');

  it.each([
    // The edit stays inside one chunk and leaves its nodes as they were.
    ['changes a code block', blocks(400, 101), 1],
    // A new block in the middle: the chunk around it overflows into a second one, and the chunks
    // after it start where they did.
    ['adds a block', blocks(400).replace('<li>101</li>', '<li>101<% y %></li>'), 2],
  ])('reparses only the chunk an edit %s', async (_name, after, built) => {
    const parser = await pageParser('asp');
    const before = blocks(400);
    const tree = parser.parse(before);
    const start = counts(parser);
    const again = reparse(parser, tree, before, after);
    const { built: rebuiltChunks, reused } = since(parser, start);
    expect(rebuiltChunks).toBe(built);
    expect(reused).toBeGreaterThan(40);
    expect(outline(again)).toEqual(outline(parser.parse(after)));
  });

  it('takes chunks over through the editor state after an edit', async () => {
    const support = await loadPage('asp');
    const parser = support.language.parser as ServerPageParser;
    const doc = blocks(400);
    const state = EditorState.create({ doc, extensions: support });
    ensureSyntaxTree(state, doc.length, 10_000);
    const start = counts(parser);
    const at = doc.indexOf('x = 250') + 4;
    const edited = state.update({ changes: { from: at, to: at + 3, insert: 'y' } }).state;
    ensureSyntaxTree(edited, edited.doc.length, 10_000);
    // The editor parses in time slices; a slice that runs out builds the chunk it stopped in again.
    const { built, reused } = since(parser, start);
    expect(reused).toBeGreaterThan(40);
    expect(built).toBeLessThan(10);
  });

  it('takes no chunk over when the language at its start changed', async () => {
    const parser = await pageParser('asp');
    const before = `<%@ language="VBScript" %>\n${blocks(100)}`;
    const after = before.replace('VBScript', 'JScript');
    const tree = parser.parse(before);
    const start = counts(parser);
    const again = reparse(parser, tree, before, after);
    expect(since(parser, start).reused).toBe(0);
    expect(outline(again)).toEqual(outline(parser.parse(after)));
  });

  it('parses many text nodes one by one as HTML and returns to one overlay below the lower bound', async () => {
    const parser = await pageParser('jsp');
    const page = (n: number) => Array.from({ length: n }, (_, i) => `<b>${i}</b><%= i %>`).join('');
    const mounted = (tree: Tree) => {
      let texts = 0;
      tree.iterate({
        enter: (n) => {
          if (n.name === 'Text' && n.tree?.prop(NodeProp.mounted)) texts++;
          return n.name !== 'Text';
        },
        mode: IterMode.IgnoreMounts,
      });
      return { overlay: !!tree.prop(NodeProp.mounted)?.overlay, texts };
    };
    let text = page(2000);
    let tree = parser.parse(text);
    expect(mounted(tree)).toEqual({ overlay: false, texts: 2000 });
    // Between the bounds the page stays as it is.
    for (const [n, expected] of [
      [1200, { overlay: false, texts: 1200 }],
      [900, { overlay: true, texts: 0 }],
      [1200, { overlay: true, texts: 0 }],
      [1600, { overlay: false, texts: 1600 }],
    ] as const) {
      const start = counts(parser);
      const next = page(n);
      tree = reparse(parser, tree, text, next);
      text = next;
      const { rebuilt, reused } = since(parser, start);
      expect(mounted(tree), `${n} text nodes`).toEqual(expected);
      // A switch builds the chunks it takes over anew so their text gets parsed the new way.
      expect(rebuilt).toBe(n === 900 || n === 1600 ? reused : 0);
    }
  });
});

describe('reading large pages', () => {
  it('gives the editor a turn every 256 KiB and finds marks across read windows', async () => {
    const parser = await pageParser('asp');
    // A mark that straddles the first 64 KiB read window, then enough text for a few turns.
    const doc = `${'a'.repeat(64 * 1024 - 1)}<% x %>${'b'.repeat(700 * 1024)}<% y %>`;
    const parse = parser.startParse(doc);
    let turns = 0;
    let tree = parse.advance();
    for (; !tree; tree = parse.advance()) if (parse.parsedPos < doc.length) turns++;
    expect(turns).toBeGreaterThanOrEqual(2);
    const base: string[] = [];
    tree.iterate({
      enter: (n) => void (n.name !== 'Chunk' && n.name !== 'Page' && base.push(`${n.name}@${n.from}`)),
      mode: IterMode.IgnoreMounts,
    });
    const mark = 64 * 1024 - 1;
    expect(base.slice(0, 4)).toEqual([
      'Text@0',
      `OpenMark@${mark}`,
      `Code.vbscript@${mark + 2}`,
      `CloseMark@${mark + 5}`,
    ]);
    expect(base).toContain(`OpenMark@${doc.length - 7}`);
  });
});

describe('incremental parses', () => {
  // A fixed seed keeps the run the same every time.
  let seed = 7;
  const random = () => (seed = (seed * 1103515245 + 12345) & 0x7fffffff) / 0x7fffffff;
  const PIECES = [
    '<%',
    '%>',
    '<%--',
    '--%>',
    '<%@',
    '<%=',
    ' ',
    '\n',
    'a',
    '"',
    "'",
    '<b>',
    '</b>',
    'language="JScript"',
  ];
  const text = (n: number) => Array.from({ length: n }, () => PIECES[Math.floor(random() * PIECES.length)]).join('');

  it('finishes a parse that was stopped early as one from scratch', async () => {
    const parser = await pageParser('asp');
    const doc = text(4000);
    for (const stop of [1, Math.floor(doc.length / 3), doc.length - 5]) {
      const parse = parser.startParse(doc);
      parse.stopAt(stop);
      let partial = parse.advance();
      while (!partial) partial = parse.advance();
      expect(partial.length).toBeGreaterThanOrEqual(stop);
      const fragments = TreeFragment.addTree(partial, [], true);
      expect(outline(parser.parse(doc, fragments))).toEqual(outline(parser.parse(doc)));
    }
  });

  it.each(['asp', 'jsp'] as const)('%s: a run of random edits parses as the text does from scratch', async (kind) => {
    const parser = await pageParser(kind);
    // About a dozen chunks: each edit is checked against a parse from scratch, so the text's
    // size is paid 150 times over.
    let before = text(1500);
    let tree = parser.parse(before);
    for (let i = 0; i < 150; i++) {
      const from = Math.floor(random() * before.length);
      const to = Math.min(before.length, from + Math.floor(random() * 10));
      const after = before.slice(0, from) + text(Math.floor(random() * 3)) + before.slice(to);
      tree = reparse(parser, tree, before, after);
      expect(outline(tree), `edit ${i}`).toEqual(outline(parser.parse(after)));
      before = after;
    }
  });
});
