// The incremental parser of ASP and JSP pages. The page is split into nodes (text, server
// comments, "<%" and "%>" marks, directives and code blocks); nodes are kept in chunks, and a chunk
// of the previous parse is taken over unchanged when the new parse reaches its start with the same
// code language and no edit touched it. The text goes to the HTML language and the code blocks to
// the mode of their language as nested parses; a taken-over chunk keeps its nested parses too.
import {
  defineLanguageFacet,
  Language,
  languageDataProp,
  LanguageSupport,
  type StreamLanguage,
} from '@codemirror/language';
import {
  NodeProp,
  NodeSet,
  NodeType,
  parseMixed,
  Parser,
  Tree,
  type Input,
  type NestedParse,
  type PartialParse,
  type SyntaxNodeRef,
  type TreeFragment,
} from '@lezer/common';
import { styleTags, tags } from '@lezer/highlight';

export type CodeLanguage = 'vbscript' | 'vb' | 'csharp' | 'javascript' | 'java';
export type PageKind = 'asp' | 'jsp';

/** Most nodes in one chunk. */
export const CHUNK_NODES = 32;
/** Children per inner node of the tree above the chunks. */
export const GROUP_SIZE = 16;
/** Smallest piece of the input read at once. */
export const READ_WINDOW = 64 * 1024;
/** The parse gives the editor a turn after this much input. */
export const YIELD_EVERY = 256 * 1024;
/** Above this many text nodes each is parsed as HTML by itself ... */
export const PIECES_ABOVE = 1500;
/** ... until the page has fewer than this many again. */
export const OVERLAY_BELOW = 1000;
/** How far a directive is searched for its language attribute. */
export const DIRECTIVE_SCAN = 1024;
// How far past a node's end its scan looked ("<%" after text, "%>" after code).
const LOOKAHEAD = 4;

const LANGUAGE_ALIASES: Record<string, CodeLanguage> = {
  vbscript: 'vbscript',
  vbs: 'vbscript',
  vb: 'vb',
  vbnet: 'vb',
  'vb.net': 'vb',
  visualbasic: 'vb',
  'c#': 'csharp',
  cs: 'csharp',
  csharp: 'csharp',
  jscript: 'javascript',
  javascript: 'javascript',
  js: 'javascript',
};

/** The code language a directive's language attribute names, if it names one. */
export function directiveLanguage(directive: string): CodeLanguage | undefined {
  const m = /\blanguage\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'%>]+))/i.exec(directive.slice(0, DIRECTIVE_SCAN));
  const name = (m?.[1] ?? m?.[2] ?? m?.[3])?.trim().toLowerCase();
  return name === undefined ? undefined : LANGUAGE_ALIASES[name];
}

const CODE_LANGUAGES: CodeLanguage[] = ['vbscript', 'vb', 'csharp', 'javascript', 'java'];

/** What the parses of one page language count, for tests and diagnostics. */
export interface PageParseStats {
  /** Chunks built from the text. */
  built: number;
  /** Chunks taken over from the previous parse. */
  reused: number;
  /** Taken-over chunks built anew because the HTML switched between overlay and pieces. */
  rebuilt: number;
}

/** The languages the nested parses use, loaded before the page language is made. */
export interface PageLanguages {
  html: Language;
  directive: StreamLanguage<unknown>;
  code: Record<CodeLanguage, StreamLanguage<unknown>>;
}

/** The code language at a chunk's start and end, and how many text nodes it holds. */
const chunkInfo = new NodeProp<{ start: CodeLanguage; end: CodeLanguage; texts: number }>({ perNode: true });
/** The page's text was parsed as HTML node by node. */
const piecesProp = new NodeProp<boolean>({ perNode: true });

interface NodeTypes {
  set: NodeSet;
  page: NodeType;
  chunk: NodeType;
  text: NodeType;
  comment: NodeType;
  open: NodeType;
  close: NodeType;
  directive: NodeType;
  code: Record<CodeLanguage, NodeType>;
}

function nodeTypes(data: ReturnType<typeof defineLanguageFacet>): NodeTypes {
  const names = ['Page', 'Chunk', 'Text', 'ServerComment', 'OpenMark', 'CloseMark', 'Directive'];
  const codeNames = CODE_LANGUAGES.map((l) => `Code.${l}`);
  const types = [NodeType.none];
  [...names, ...codeNames].forEach((name, i) =>
    types.push(
      NodeType.define({
        id: i + 1,
        name,
        top: name === 'Page',
        props: name === 'Page' ? [[languageDataProp, data]] : [],
      }),
    ),
  );
  const set = new NodeSet(types).extend(
    styleTags({ ServerComment: tags.blockComment, 'OpenMark CloseMark': tags.processingInstruction }),
  );
  const byName = (name: string) => set.types.find((t) => t.name === name)!;
  return {
    set,
    page: byName('Page'),
    chunk: byName('Chunk'),
    text: byName('Text'),
    comment: byName('ServerComment'),
    open: byName('OpenMark'),
    close: byName('CloseMark'),
    directive: byName('Directive'),
    code: Object.fromEntries(CODE_LANGUAGES.map((l) => [l, byName(`Code.${l}`)])) as Record<CodeLanguage, NodeType>,
  };
}

/** Reads the input in windows of at least READ_WINDOW characters. */
class Reader {
  private text = '';
  private from = 0;
  constructor(
    private readonly input: Input,
    readonly end: number,
  ) {}

  private ensure(from: number, to: number): void {
    to = Math.min(to, this.end);
    if (from >= this.from && to <= this.from + this.text.length) return;
    this.from = from;
    this.text = this.input.read(from, Math.min(this.end, Math.max(to, from + READ_WINDOW)));
  }

  startsWith(text: string, at: number): boolean {
    if (at + text.length > this.end) return false;
    this.ensure(at, at + text.length);
    return this.text.startsWith(text, at - this.from);
  }

  charAt(at: number): string {
    if (at >= this.end) return '';
    this.ensure(at, at + 1);
    return this.text[at - this.from]!;
  }

  slice(from: number, to: number): string {
    this.ensure(from, to);
    return this.text.slice(from - this.from, Math.min(to, this.end) - this.from);
  }

  /** Where `needle` next starts at or after `from`, or -1. */
  indexOf(needle: string, from: number): number {
    let pos = from;
    while (pos < this.end) {
      const windowEnd = Math.min(this.end, pos + READ_WINDOW);
      this.ensure(pos, windowEnd);
      const found = this.text.indexOf(needle, pos - this.from);
      if (found >= 0 && this.from + found + needle.length <= this.end) return this.from + found;
      if (windowEnd >= this.end) return -1;
      pos = windowEnd - needle.length + 1;
    }
    return -1;
  }
}

interface PageNode {
  type: NodeType;
  from: number;
  to: number;
}

interface OldChunk {
  tree: Tree;
  from: number;
  to: number;
}

/** The chunks of earlier trees that no edit touched, by their start in the new document. */
function reusableChunks(fragments: readonly TreeFragment[], types: NodeTypes): Map<number, OldChunk> {
  const found = new Map<number, OldChunk>();
  for (const fragment of fragments) {
    if (fragment.tree.type !== types.page) continue;
    const margin = fragment.openEnd ? LOOKAHEAD : 0;
    const walk = (tree: Tree, at: number) => {
      tree.children.forEach((child, i) => {
        if (!(child instanceof Tree)) return;
        const from = at + tree.positions[i]! - fragment.offset;
        const to = from + child.length;
        if (to + margin <= fragment.from || from >= fragment.to) return;
        if (child.type === types.chunk) {
          if (from >= fragment.from && to + margin <= fragment.to) found.set(from, { tree: child, from, to });
        } else if (child.type === NodeType.none) walk(child, at + tree.positions[i]!);
      });
    };
    walk(fragment.tree, 0);
  }
  return found;
}

/** A fresh copy of a chunk, without the nested parses mounted on the old one. */
function rebuildChunk(chunk: Tree): Tree {
  const children = chunk.children.map((c) => new Tree((c as Tree).type, [], [], c.length));
  return new Tree(chunk.type, children, chunk.positions, chunk.length, [[chunkInfo, chunk.prop(chunkInfo)]]);
}

class PageParse implements PartialParse {
  private readonly reader: Reader;
  private readonly start: number;
  private pos: number;
  private language: CodeLanguage;
  private chunks: { tree: Tree; from: number; reused: boolean }[] = [];
  private nodes: PageNode[] = [];
  private chunkStart: number;
  private chunkLanguage: CodeLanguage;
  private readonly old: Map<number, OldChunk>;
  private readonly previousPieces: boolean | undefined;
  stoppedAt: number | null = null;
  /** Set when the base parse is done: the text is parsed as HTML node by node. */
  pieces = false;

  constructor(
    private readonly owner: ServerPageParser,
    input: Input,
    fragments: readonly TreeFragment[],
    ranges: readonly { from: number; to: number }[],
  ) {
    this.start = ranges[0]!.from;
    this.reader = new Reader(input, ranges.at(-1)!.to);
    this.pos = this.chunkStart = this.start;
    this.language = this.chunkLanguage = owner.kind === 'jsp' ? 'java' : 'vbscript';
    this.old = reusableChunks(fragments, owner.types);
    const previous = fragments.find((f) => f.tree.type === owner.types.page)?.tree;
    this.previousPieces = previous?.prop(piecesProp);
  }

  get parsedPos(): number {
    return this.pos;
  }

  stopAt(pos: number): void {
    this.stoppedAt = pos;
  }

  advance(): Tree | null {
    const yieldAt = this.pos + YIELD_EVERY;
    while (this.pos < this.reader.end && (this.stoppedAt === null || this.pos < this.stoppedAt)) {
      if (this.pos >= yieldAt) return null;
      this.step();
    }
    return this.finish();
  }

  /** Takes over a chunk or reads the next unit of nodes: text, a comment or a marked block. */
  private step(): void {
    const old = this.old.get(this.pos);
    if (old && old.to <= this.reader.end && old.tree.prop(chunkInfo)!.start === this.language) {
      this.closeChunk();
      this.chunks.push({ tree: old.tree, from: old.from, reused: true });
      this.owner.stats.reused++;
      this.pos = this.chunkStart = old.to;
      this.language = this.chunkLanguage = old.tree.prop(chunkInfo)!.end;
      return;
    }
    const unit = this.readUnit();
    if (this.nodes.length + unit.length > CHUNK_NODES) this.closeChunk();
    this.nodes.push(...unit);
    this.pos = unit.at(-1)!.to;
  }

  private readUnit(): PageNode[] {
    const r = this.reader;
    const at = this.pos;
    const types = this.owner.types;
    if (r.startsWith('<%--', at)) {
      const close = r.indexOf('--%>', at + 4);
      return [{ type: types.comment, from: at, to: close < 0 ? r.end : close + 4 }];
    }
    if (r.startsWith('<%', at)) {
      const markEnd = '=@!#:$'.includes(r.charAt(at + 2)) && r.charAt(at + 2) !== '' ? at + 3 : at + 2;
      const directive = r.charAt(at + 2) === '@';
      const close = r.indexOf('%>', markEnd);
      const bodyEnd = close < 0 ? r.end : close;
      const unit: PageNode[] = [{ type: types.open, from: at, to: markEnd }];
      if (bodyEnd > markEnd) {
        unit.push({ type: directive ? types.directive : types.code[this.language], from: markEnd, to: bodyEnd });
      }
      if (close >= 0) unit.push({ type: types.close, from: close, to: close + 2 });
      if (directive && this.owner.kind === 'asp') {
        const named = directiveLanguage(r.slice(markEnd, Math.min(bodyEnd, markEnd + DIRECTIVE_SCAN)));
        if (named) this.language = named;
      }
      return unit;
    }
    const next = r.indexOf('<%', at);
    return [{ type: types.text, from: at, to: next < 0 ? r.end : next }];
  }

  private closeChunk(): void {
    if (this.nodes.length === 0) return;
    const types = this.owner.types;
    const from = this.chunkStart;
    const children = this.nodes.map((n) => new Tree(n.type, [], [], n.to - n.from));
    const positions = this.nodes.map((n) => n.from - from);
    const texts = this.nodes.filter((n) => n.type === types.text).length;
    const info = { start: this.chunkLanguage, end: this.language, texts };
    const tree = new Tree(types.chunk, children, positions, this.nodes.at(-1)!.to - from, [[chunkInfo, info]]);
    this.chunks.push({ tree, from, reused: false });
    this.owner.stats.built++;
    this.nodes = [];
    this.chunkStart = this.pos;
    this.chunkLanguage = this.language;
  }

  private finish(): Tree {
    this.closeChunk();
    const texts = this.chunks.reduce((n, c) => n + c.tree.prop(chunkInfo)!.texts, 0);
    this.pieces = this.previousPieces ? texts >= OVERLAY_BELOW : texts > PIECES_ABOVE;
    if (this.previousPieces !== undefined && this.pieces !== this.previousPieces) {
      for (const chunk of this.chunks) {
        if (!chunk.reused) continue;
        chunk.tree = rebuildChunk(chunk.tree);
        this.owner.stats.rebuilt++;
      }
    }
    let level: Tree[] = this.chunks.map((c) => c.tree);
    let positions = this.chunks.map((c) => c.from - this.start);
    while (level.length > GROUP_SIZE) {
      const groups: Tree[] = [];
      const groupPositions: number[] = [];
      for (let i = 0; i < level.length; i += GROUP_SIZE) {
        const members = level.slice(i, i + GROUP_SIZE);
        const at = positions.slice(i, i + GROUP_SIZE);
        const base = at[0]!;
        const length = at.at(-1)! + members.at(-1)!.length - base;
        groups.push(
          new Tree(
            NodeType.none,
            members,
            at.map((p) => p - base),
            length,
          ),
        );
        groupPositions.push(base);
      }
      level = groups;
      positions = groupPositions;
    }
    return new Tree(this.owner.types.page, level, positions, this.pos - this.start, [[piecesProp, this.pieces]]);
  }
}

/** The node parser of one page language, with the nested parses of its text and code. */
export class ServerPageParser extends Parser {
  readonly types: NodeTypes;
  readonly stats: PageParseStats = { built: 0, reused: 0, rebuilt: 0 };

  constructor(
    readonly kind: PageKind,
    data: ReturnType<typeof defineLanguageFacet>,
    private readonly languages: PageLanguages,
  ) {
    super();
    this.types = nodeTypes(data);
  }

  createParse(
    input: Input,
    fragments: readonly TreeFragment[],
    ranges: readonly { from: number; to: number }[],
  ): PartialParse {
    const base = new PageParse(this, input, fragments, ranges);
    return parseMixed((node) => this.nest(node, base))(base, input, fragments, ranges);
  }

  private nest(node: SyntaxNodeRef, base: PageParse): NestedParse | null {
    const { types, languages } = this;
    if (node.type === types.page) {
      if (base.pieces) return null;
      return { parser: languages.html.parser, overlay: (n) => n.type === types.text };
    }
    if (node.type === types.text) return base.pieces ? { parser: languages.html.parser } : null;
    if (node.type === types.directive) return { parser: languages.directive.parser };
    for (const language of CODE_LANGUAGES) {
      if (node.type === types.code[language]) return { parser: languages.code[language].parser };
    }
    return null;
  }
}

/** The language of ASP or JSP pages. */
export function serverPageSupport(kind: PageKind, languages: PageLanguages): LanguageSupport {
  const data = defineLanguageFacet({
    commentTokens: { block: kind === 'asp' ? { open: '<!--', close: '-->' } : { open: '<%--', close: '--%>' } },
  });
  const parser = new ServerPageParser(kind, data, languages);
  return new LanguageSupport(new Language(data, parser, [], kind));
}
