// txt2tags documents: a three-line header, settings and comments, titles, blocks, lists, tables
// and inline marks.
import type { StreamParser, StringStream } from '@codemirror/language';
import { lineCommentCommands } from '../../../services/languages/line-comment-commands';
import { ownTokenTable } from '../../../services/languages/own-tokens';

type Block = '' | 'comment' | 'verbatim' | 'raw' | 'tagged';

interface T2tState {
  /** Lines started so far. */
  line: number;
  /** A blank first line means the document has no header. */
  header: boolean;
  block: Block;
}

const BLOCK_OF: Record<string, Block> = { '%%%': 'comment', '```': 'verbatim', '"""': 'raw', "'''": 'tagged' };
const BLOCK_STYLE: Record<Block, string> = {
  '': '',
  comment: 'blockComment',
  verbatim: 'monospace',
  raw: 'string.special',
  tagged: 'meta',
};
const BLOCK_LINE = /^(%%%|```|"""|''')\s*$/;
// A title: up to five "=" (or "+" for a numbered one) on both sides, then an optional label.
const TITLE = /^\s*(={1,5}|\+{1,5})(?![=+])\s*\S.*?\S?\s*\1(?![=+])(\[[\w-]*\])?\s*$/;
const INLINE: [RegExp, string][] = [
  [/^\*\*(?=\S)(?:[^*]|\*(?!\*))*?\S\*\*/, 'strong'],
  [/^\/\/(?=\S)(?:[^/]|\/(?!\/))*?\S\/\//, 'emphasis'],
  [/^__(?=\S)(?:[^_]|_(?!_))*?\S__/, 'emphasis'],
  [/^--(?=\S)(?:[^-]|-(?!-))*?\S--/, 'strikethrough'],
  [/^``(?=\S)(?:[^`]|`(?!`))*?\S``/, 'monospace'],
  [/^""(?=\S)(?:[^"]|"(?!"))*?\S""/, 'string.special'],
  [/^''(?=\S)(?:[^']|'(?!'))*?\S''/, 'meta'],
];

function inlineToken(stream: StringStream): string | null {
  const atWordStart = stream.pos === 0 || !/\w/.test(stream.string[stream.pos - 1]!);
  if (atWordStart) {
    for (const [re, style] of INLINE) if (stream.match(re)) return style;
  }
  if (stream.match(/^%%[A-Za-z]+(?:\([^)\n]*\))?/)) return 'macroName';
  if (stream.match(/^\[[^\]\n]+\]/)) return 'link';
  if (stream.match(/^(?:https?|ftp|file):\/\/[^\s\]<>"]+|^(?:www\d?|ftp)\.[^\s\]<>"]+/i)) return 'url';
  if (stream.match(/^(?:mailto:)?[\w.+-]+@[\w-]+(?:\.[\w-]+)+/)) return 'url';
  if (stream.eat('|')) return 'separator';
  if (!stream.match(/^\w+/)) stream.next();
  return null;
}

const txt2tags: StreamParser<T2tState> = {
  name: 'txt2tags',
  tokenTable: ownTokenTable,
  startState: () => ({ line: 0, header: true, block: '' }),
  blankLine(state) {
    state.line++;
    if (state.line === 1) state.header = false;
  },
  token(stream, state) {
    if (stream.sol()) {
      state.line++;
      const text = stream.string;
      if (state.block !== '') {
        const closing = BLOCK_LINE.exec(text);
        if (closing && BLOCK_OF[closing[1]!] === state.block) {
          const style = BLOCK_STYLE[state.block];
          state.block = '';
          stream.skipToEnd();
          return style;
        }
        stream.skipToEnd();
        return BLOCK_STYLE[state.block];
      }
      if (state.header && state.line <= 3) {
        stream.skipToEnd();
        return state.line === 1 ? 'heading' : 'meta';
      }
      const opening = BLOCK_LINE.exec(text);
      if (opening) {
        state.block = BLOCK_OF[opening[1]!]!;
        stream.skipToEnd();
        return BLOCK_STYLE[state.block];
      }
      let m: RegExpExecArray | null;
      if ((m = /^(```|"""|''') /.exec(text))) {
        stream.skipToEnd();
        return BLOCK_STYLE[BLOCK_OF[m[1]!]!];
      }
      if (text.startsWith('%!')) {
        stream.skipToEnd();
        return 'processingInstruction';
      }
      if (text.startsWith('%')) {
        stream.skipToEnd();
        return 'lineComment';
      }
      if (/^\s*([-=_])\1{19,}\s*$/.test(text)) {
        stream.skipToEnd();
        return 'contentSeparator';
      }
      if ((m = TITLE.exec(text))) {
        if (m[2]) {
          stream.pos = text.lastIndexOf(m[2]);
          return 'heading';
        }
        stream.skipToEnd();
        return 'heading';
      }
      if (text.startsWith('\t')) {
        stream.skipToEnd();
        return 'quote';
      }
      if (stream.match(/^\s*[-+:](?= )/)) return 'list';
    }
    // The label after a title.
    if (stream.string[stream.pos] === '[' && TITLE.test(stream.string)) {
      stream.skipToEnd();
      return 'labelName';
    }
    if (stream.eatSpace()) return null;
    return inlineToken(stream);
  },
  languageData: {
    commentTokens: { line: '%' },
    vlCommands: lineCommentCommands({ column1: true }),
  },
};

export default txt2tags;
