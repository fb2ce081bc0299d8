// The check a plugin's main script passes before it goes into its worker: one pass of a
// JavaScript tokenizer that finds every use of `import` as an expression and rewrites it, so that
// `import()` and `import.meta` reach the worker's refusing `__vlImport` instead of loading code.
// Finding them reliably needs every "/" read as what it is, a regular expression or a division;
// where the text does not tell, the script is refused rather than guessed at. Everything else is
// kept byte for byte, so bundles keep their source positions.

export type UnsafeCodeReason = 'syntax' | 'ambiguous';

/** A script that cannot be read safely; `line` and `column` count from 1. */
export class UnsafeCodeError extends Error {
  readonly reason: UnsafeCodeReason;
  readonly line: number;
  readonly column: number;

  constructor(problem: string, reason: UnsafeCodeReason, line: number, column: number) {
    super(`${problem} (line ${line}, column ${column})`);
    this.name = 'UnsafeCodeError';
    this.reason = reason;
    this.line = line;
    this.column = column;
  }
}

export interface ScannedCode {
  /** The script with every `import` expression rewritten. */
  code: string;
  /** How many times `import` was rewritten. */
  rewritten: number;
}

const IMPORT_CALL = '__vlImport';
const IMPORT_METHOD = '["import"]';

// What the previous token was, as far as reading the next "/" or "{" goes.
const enum Prev {
  None,
  /** Any punctuator the tables below do not single out. */
  Punct,
  Semicolon,
  OpenBrace,
  Arrow,
  Colon,
  /** "." or "?.": a name after it is a property. */
  Dot,
  CloseParen,
  /** The ")" that closes the head of `if`, `for`, `while`, `with`, `switch`, `catch`. */
  CloseControlParen,
  CloseBracket,
  CloseBlock,
  CloseObject,
  CloseUnsureBrace,
  /** "++" or "--" after an operand. */
  PostfixUpdate,
  /** "++" or "--" before an operand. */
  PrefixUpdate,
  /** "++" or "--" after a token that leaves it open which of the two it is. */
  UnsureUpdate,
  Literal,
  Name,
  PropertyName,
  PrivateName,
}

// What is open: the stack holds parentheses, braces by kind and template substitutions.
const enum Open {
  Paren,
  ControlParen,
  Block,
  Object,
  UnsureBrace,
  Template,
}

const enum Slash {
  Division,
  Regex,
  /** Refused: the previous token does not tell. */
  Unsure,
  /** Refused: a name, then a line break. */
  UnsureAfterLineBreak,
}

// What a word does to the next "/" and "{" (names after "." are never words).
const REGEX_AFTER = 1;
const DIVISION_AFTER = 2;
const UNSURE_AFTER = 4;
const BLOCK_AFTER = 8;
const OBJECT_AFTER = 16;
const RETURN = 32;

const WORDS = new Map<string, number>([
  ['return', REGEX_AFTER | RETURN],
  ...['typeof', 'instanceof', 'in', 'new', 'delete', 'void', 'throw', 'case', 'extends'].map(
    (word): [string, number] => [word, REGEX_AFTER | OBJECT_AFTER],
  ),
  ['do', REGEX_AFTER | BLOCK_AFTER],
  ['else', REGEX_AFTER | BLOCK_AFTER],
  ['break', REGEX_AFTER],
  ['continue', REGEX_AFTER],
  ['debugger', REGEX_AFTER],
  ...['this', 'super', 'null', 'true', 'false'].map((word): [string, number] => [word, DIVISION_AFTER]),
  ...['yield', 'await', 'of'].map((word): [string, number] => [word, UNSURE_AFTER | OBJECT_AFTER]),
  ['try', BLOCK_AFTER],
  ['finally', BLOCK_AFTER],
]);
const LONGEST_WORD = 10;

// ASCII character kinds of the main loop.
const enum Char {
  Other,
  NameStart,
  Digit,
  Quote,
  Backquote,
  Dot,
}
const CHAR_KIND = new Uint8Array(128);
const NAME_PART = new Uint8Array(128);
const HEX_DIGIT = new Uint8Array(128);
for (let c = 0; c < 128; c++) {
  const ch = String.fromCharCode(c);
  if (/[A-Za-z$_]/.test(ch)) CHAR_KIND[c] = Char.NameStart;
  else if (/[0-9]/.test(ch)) CHAR_KIND[c] = Char.Digit;
  if (/[A-Za-z0-9$_]/.test(ch)) NAME_PART[c] = 1;
  if (/[0-9A-Fa-f]/.test(ch)) HEX_DIGIT[c] = 1;
}
CHAR_KIND[0x22] = CHAR_KIND[0x27] = Char.Quote;
CHAR_KIND[0x60] = Char.Backquote;
CHAR_KIND[0x2e] = Char.Dot;

const NAME_START_RE = /\p{ID_Start}/uy;
const NAME_PART_RE = /[\p{ID_Continue}\u200c\u200d]/uy;

const LF = 0x0a;
const CR = 0x0d;
const LS = 0x2028;
const PS = 0x2029;

function isSpace(c: number): boolean {
  if (c < 128) return c === 0x20 || c === 0x09 || c === 0x0b || c === 0x0c;
  return (
    c === 0xa0 ||
    c === 0xfeff ||
    c === 0x1680 ||
    (c >= 0x2000 && c <= 0x200a) ||
    c === 0x202f ||
    c === 0x205f ||
    c === 0x3000
  );
}

/** Most tokens start with a character that cannot start white space or a comment. */
const startsToken = (c: number): boolean => (c >= 0x30 ? c < 0x80 && c !== 0x3c : c > 0x20 && c !== 0x2f && c !== 0x2d);
const isDigit = (c: number): boolean => c >= 0x30 && c <= 0x39;
const isHexDigit = (c: number): boolean => c < 128 && HEX_DIGIT[c] === 1;

/**
 * Checks a plugin script and rewrites every `import` used as an expression: `import(...)` and
 * `import.meta` to `__vlImport`, a method named `import` to `["import"]`. Throws
 * `UnsafeCodeError` for a script that cannot be read safely; never throws anything else.
 */
export function scanPluginCode(text: string): ScannedCode {
  return new CodeScanner(text).run();
}

class CodeScanner {
  private readonly text: string;
  private pos = 0;
  private line = 1;
  private lineStart = 0;
  /** A line break since the previous token. */
  private lineBreak = false;

  private prev = Prev.None;
  private prevStart = 0;
  private prevEnd = 0;
  /** The previous token is a name that follows the word `for` (for `for await (`). */
  private nameAfterFor = false;

  // The open brackets, innermost last; positions for the messages about unclosed ones.
  private depth = 0;
  private readonly openKind: Open[] = [];
  private readonly openLine: number[] = [];
  private readonly openColumn: number[] = [];
  /** For "(" right after `import`: the index of its rewrite, decided at the matching ")"; else -1. */
  private readonly openImport: number[] = [];

  // Rewrites in text order; a dynamic import's is filled in once the token after its ")" is known.
  private readonly rewriteAt: number[] = [];
  private readonly rewriteWith: string[] = [];
  /** Start of an `import` whose next token decides whether it is rewritten, or -1. */
  private pendingImport = -1;
  /** The rewrite of an `import(...)` whose closing ")" was the previous token, or -1. */
  private pendingCall = -1;

  constructor(text: string) {
    this.text = text;
  }

  run(): ScannedCode {
    const text = this.text;
    const length = text.length;
    for (;;) {
      let start = this.pos;
      let c = text.charCodeAt(start);
      if (!startsToken(c)) {
        this.skipTrivia();
        start = this.pos;
        if (start >= length) break;
        c = text.charCodeAt(start);
      }
      if (this.pendingCall >= 0) this.decideCall(c === 0x7b);
      const importParen = this.pendingImport >= 0 ? this.takePendingImport(c, start) : -1;
      if (c < 128) {
        switch (CHAR_KIND[c]) {
          case Char.NameStart:
            this.name(start, false);
            continue;
          case Char.Digit:
            this.number(start);
            continue;
          case Char.Quote:
            this.string(start, c);
            continue;
          case Char.Backquote:
            this.template(start + 1, this.line, start - this.lineStart + 1);
            continue;
          case Char.Dot:
            if (isDigit(text.charCodeAt(start + 1))) {
              this.number(start);
              continue;
            }
            break;
        }
        this.punctuator(start, c, importParen);
      } else if (this.isNameStartAt(start)) {
        this.name(start, false);
      } else {
        this.fail(`unexpected character "${String.fromCodePoint(text.codePointAt(start)!)}"`, 'syntax', start);
      }
    }
    return this.finish();
  }

  // ---- positions and errors

  private newLine(at: number): void {
    this.line++;
    this.lineStart = at + 1;
  }

  /** Counts the line terminator at `at` (a CR only when no LF follows, which counts instead). */
  private lineTerminator(at: number, c: number): boolean {
    if (c === LF || c === LS || c === PS) {
      this.newLine(at);
      return true;
    }
    if (c === CR) {
      if (this.text.charCodeAt(at + 1) !== LF) this.newLine(at);
      return true;
    }
    return false;
  }

  private fail(problem: string, reason: UnsafeCodeReason, at: number): never {
    throw new UnsafeCodeError(problem, reason, this.line, at - this.lineStart + 1);
  }

  private failAt(problem: string, line: number, column: number): never {
    throw new UnsafeCodeError(problem, 'syntax', line, column);
  }

  // ---- white space and comments

  private skipTrivia(): void {
    const text = this.text;
    const length = text.length;
    let pos = this.pos;
    while (pos < length) {
      const c = text.charCodeAt(pos);
      if (startsToken(c)) break;
      if (c === 0x20 || c === 0x09) {
        pos++;
      } else if (c === LF || c === CR) {
        this.lineTerminator(pos, c);
        this.lineBreak = true;
        pos++;
      } else if (c === 0x2f) {
        const next = text.charCodeAt(pos + 1);
        if (next === 0x2f) pos = this.lineCommentEnd(pos + 2);
        else if (next === 0x2a) pos = this.blockCommentEnd(pos);
        else break;
      } else if (c === 0x3c) {
        if (!text.startsWith('!--', pos + 1)) break;
        pos = this.lineCommentEnd(pos + 4);
      } else if (c === 0x2d) {
        // "-->" first on a line (after white space and comments only) starts a comment.
        const lineStart = this.lineBreak || this.prev === Prev.None;
        if (!lineStart || text.charCodeAt(pos + 1) !== 0x2d || text.charCodeAt(pos + 2) !== 0x3e) break;
        pos = this.lineCommentEnd(pos + 3);
      } else if (c === LS || c === PS) {
        this.newLine(pos);
        this.lineBreak = true;
        pos++;
      } else if (isSpace(c)) {
        pos++;
      } else {
        break;
      }
    }
    this.pos = pos;
  }

  private lineCommentEnd(pos: number): number {
    const text = this.text;
    const length = text.length;
    while (pos < length) {
      const c = text.charCodeAt(pos);
      if (c <= CR ? c === LF || c === CR : (c | 1) === PS) break;
      pos++;
    }
    return pos;
  }

  private blockCommentEnd(start: number): number {
    const text = this.text;
    const length = text.length;
    const line = this.line;
    const column = start - this.lineStart + 1;
    let pos = start + 2;
    for (;;) {
      if (pos >= length) this.failAt('unterminated comment', line, column);
      const c = text.charCodeAt(pos);
      if (c === 0x2a) {
        if (text.charCodeAt(pos + 1) === 0x2f) return pos + 2;
      } else if (c <= CR || (c | 1) === PS) {
        if (this.lineTerminator(pos, c)) this.lineBreak = true;
      }
      pos++;
    }
  }

  // ---- tokens

  private token(prev: Prev, start: number, end: number): void {
    this.prev = prev;
    this.prevStart = start;
    this.prevEnd = end;
    this.lineBreak = false;
    this.pos = end;
  }

  private isNameStartAt(pos: number): boolean {
    const c = this.text.charCodeAt(pos);
    if (c < 128) return CHAR_KIND[c] === Char.NameStart || c === 0x5c;
    NAME_START_RE.lastIndex = pos;
    return NAME_START_RE.test(this.text);
  }

  /** A name, or a private name when `start` is at its "#". */
  private name(start: number, isPrivate: boolean): void {
    const text = this.text;
    let pos = isPrivate ? start + 1 : start;
    const first = text.charCodeAt(pos);
    if (first === 0x5c) pos = this.nameEscapeEnd(pos);
    else if (first < 128) pos++;
    else {
      NAME_START_RE.lastIndex = pos;
      NAME_START_RE.test(text);
      pos = NAME_START_RE.lastIndex;
    }
    for (;;) {
      const c = text.charCodeAt(pos);
      if (c < 128) {
        if (NAME_PART[c] === 1) pos++;
        else if (c === 0x5c) pos = this.nameEscapeEnd(pos);
        else break;
      } else {
        NAME_PART_RE.lastIndex = pos;
        if (!NAME_PART_RE.test(text)) break;
        pos = NAME_PART_RE.lastIndex;
      }
    }
    const prev = this.prev;
    let kind = Prev.Name;
    if (prev === Prev.Dot) kind = Prev.PropertyName;
    else if (isPrivate) kind = Prev.PrivateName;
    else if (pos - start === 6 && text.startsWith('import', start)) this.pendingImport = start;
    this.nameAfterFor =
      kind === Prev.Name && prev === Prev.Name && this.prevEnd - this.prevStart === 3 && this.isWord('for');
    this.token(kind, start, pos);
  }

  /** The end of a "\uXXXX" or "\u{X...}" escape in a name. */
  private nameEscapeEnd(backslash: number): number {
    const text = this.text;
    let pos = backslash + 1;
    if (text.charCodeAt(pos) === 0x75) {
      pos++;
      if (text.charCodeAt(pos) === 0x7b) {
        pos++;
        const digits = pos;
        while (isHexDigit(text.charCodeAt(pos)) && pos - digits < 6) pos++;
        if (pos > digits && text.charCodeAt(pos) === 0x7d) return pos + 1;
      } else {
        let count = 0;
        while (count < 4 && isHexDigit(text.charCodeAt(pos))) {
          pos++;
          count++;
        }
        if (count === 4) return pos;
      }
    }
    this.fail('invalid escape in a name', 'syntax', backslash);
  }

  /** Whether the previous token is exactly `word`. */
  private isWord(word: string): boolean {
    return this.prevEnd - this.prevStart === word.length && this.text.startsWith(word, this.prevStart);
  }

  /** What the previous token, a name, does to a following "/" or "{". */
  private wordFlags(): number {
    const start = this.prevStart;
    const length = this.prevEnd - start;
    if (length < 2 || length > LONGEST_WORD) return 0;
    const first = this.text.charCodeAt(start);
    if (first < 0x61 || first > 0x7a) return 0;
    return WORDS.get(this.text.slice(start, this.prevEnd)) ?? 0;
  }

  /** Whether a "(" now opens the head of a statement that a block or statement follows. */
  private opensControlHead(): boolean {
    if (this.prev !== Prev.Name) return false;
    switch (this.prevEnd - this.prevStart) {
      case 2:
        return this.isWord('if');
      case 3:
        return this.isWord('for');
      case 4:
        return this.isWord('with');
      case 5:
        return this.isWord('while') || this.isWord('catch') || (this.nameAfterFor && this.isWord('await'));
      case 6:
        return this.isWord('switch');
      default:
        return false;
    }
  }

  private number(start: number): void {
    const text = this.text;
    let pos = start;
    const second = text.charCodeAt(start + 1) | 0x20;
    if (text.charCodeAt(start) === 0x30 && (second === 0x78 || second === 0x6f || second === 0x62)) {
      pos += 2;
      for (let c = text.charCodeAt(pos); isHexDigit(c) || c === 0x5f; c = text.charCodeAt(pos)) pos++;
    } else {
      pos = this.digitsEnd(pos);
      if (text.charCodeAt(pos) === 0x2e) pos = this.digitsEnd(pos + 1);
      if ((text.charCodeAt(pos) | 0x20) === 0x65) {
        let exponent = pos + 1;
        const sign = text.charCodeAt(exponent);
        if (sign === 0x2b || sign === 0x2d) exponent++;
        if (isDigit(text.charCodeAt(exponent))) pos = this.digitsEnd(exponent);
      }
    }
    if (text.charCodeAt(pos) === 0x6e) pos++;
    this.token(Prev.Literal, start, pos);
  }

  private digitsEnd(pos: number): number {
    for (let c = this.text.charCodeAt(pos); isDigit(c) || c === 0x5f; c = this.text.charCodeAt(pos)) pos++;
    return pos;
  }

  private string(start: number, quote: number): void {
    const text = this.text;
    const length = text.length;
    const line = this.line;
    const column = start - this.lineStart + 1;
    let pos = start + 1;
    for (;;) {
      if (pos >= length) this.failAt('unterminated string', line, column);
      const c = text.charCodeAt(pos);
      if (c > 0x5c) {
        // Allowed raw in strings since ES2019, yet still a line of the text.
        if ((c | 1) === PS) this.newLine(pos);
        pos++;
        continue;
      }
      if (c === quote) break;
      if (c === 0x5c) {
        pos++;
        if (pos >= length) this.failAt('unterminated string', line, column);
        const escaped = text.charCodeAt(pos);
        // A backslash before a line break continues the string on the next line.
        if (escaped === CR && text.charCodeAt(pos + 1) === LF) pos++;
        this.lineTerminator(pos, text.charCodeAt(pos));
      } else if (c === LF || c === CR) {
        this.failAt('unterminated string', line, column);
      }
      pos++;
    }
    this.token(Prev.Literal, start, pos + 1);
  }

  /**
   * Reads a template literal from `pos` (just after its backquote or after the "}" that ends a
   * substitution) up to its end or its next "${". `line` and `column` are of its backquote.
   */
  private template(pos: number, line: number, column: number): void {
    const text = this.text;
    const length = text.length;
    const start = pos;
    for (;;) {
      if (pos >= length) this.failAt('unterminated template literal', line, column);
      const c = text.charCodeAt(pos);
      if (c > 0x60) {
        if ((c | 1) === PS) this.newLine(pos);
        pos++;
        continue;
      }
      if (c === 0x60) {
        this.token(Prev.Literal, start, pos + 1);
        return;
      }
      if (c === 0x24 && text.charCodeAt(pos + 1) === 0x7b) {
        this.push(Open.Template, line, column, -1);
        this.token(Prev.Punct, start, pos + 2);
        return;
      }
      if (c === 0x5c) {
        pos++;
        if (pos >= length) this.failAt('unterminated template literal', line, column);
        if (text.charCodeAt(pos) === CR && text.charCodeAt(pos + 1) === LF) pos++;
        this.lineTerminator(pos, text.charCodeAt(pos));
      } else if (c <= CR) {
        this.lineTerminator(pos, c);
      }
      pos++;
    }
  }

  private regex(start: number): void {
    const text = this.text;
    const length = text.length;
    let pos = start + 1;
    let inClass = false;
    for (;;) {
      const c = pos < length ? text.charCodeAt(pos) : LF;
      if (c === LF || c === CR || c === LS || c === PS) this.fail('unterminated regular expression', 'syntax', start);
      pos++;
      if (c === 0x5c) {
        const escaped = pos < length ? text.charCodeAt(pos) : LF;
        if (escaped === LF || escaped === CR || escaped === LS || escaped === PS) {
          this.fail('unterminated regular expression', 'syntax', start);
        }
        pos++;
      } else if (c === 0x5b) {
        inClass = true;
      } else if (c === 0x5d) {
        inClass = false;
      } else if (c === 0x2f && !inClass) {
        break;
      }
    }
    // The flags.
    for (;;) {
      const c = text.charCodeAt(pos);
      if (c < 128) {
        if (NAME_PART[c] !== 1) break;
        pos++;
      } else {
        NAME_PART_RE.lastIndex = pos;
        if (!NAME_PART_RE.test(text)) break;
        pos = NAME_PART_RE.lastIndex;
      }
    }
    this.token(Prev.Literal, start, pos);
  }

  // ---- "/" and "{"

  /** How a "/" after the previous token reads. */
  private slashAfterPrev(): Slash {
    switch (this.prev) {
      case Prev.CloseParen:
      case Prev.CloseBracket:
      case Prev.CloseObject:
      case Prev.PostfixUpdate:
      case Prev.Literal:
      case Prev.PropertyName:
        return Slash.Division;
      case Prev.CloseUnsureBrace:
      case Prev.UnsureUpdate:
        return Slash.Unsure;
      case Prev.PrivateName:
        return this.lineBreak ? Slash.UnsureAfterLineBreak : Slash.Division;
      case Prev.Name: {
        const flags = this.wordFlags();
        if (flags & REGEX_AFTER) return Slash.Regex;
        if (flags & DIVISION_AFTER) return Slash.Division;
        if (flags & UNSURE_AFTER) return Slash.Unsure;
        return this.lineBreak ? Slash.UnsureAfterLineBreak : Slash.Division;
      }
      default:
        // No token, a punctuator, the ")" of a control head, or the "}" of a block.
        return Slash.Regex;
    }
  }

  private slash(start: number): void {
    const how = this.slashAfterPrev();
    if (how === Slash.Regex) return this.regex(start);
    if (how === Slash.Division) {
      this.token(Prev.Punct, start, this.text.charCodeAt(start + 1) === 0x3d ? start + 2 : start + 1);
      return;
    }
    const after = this.text.slice(this.prevStart, this.prevEnd);
    if (how === Slash.Unsure) {
      this.fail(`cannot tell whether "/" after "${after}" divides or starts a regular expression`, 'ambiguous', start);
    }
    this.fail(`cannot tell whether "/" after "${after}" and a line break divides`, 'ambiguous', start);
  }

  /**
   * "++" and "--" update the operand before them (then a "/" divides) unless a line break or
   * the token before them starts an operand (then they update the one after, and a "/" after
   * them starts a regular expression).
   */
  private updateKind(): Prev {
    if (this.lineBreak) return Prev.PrefixUpdate;
    switch (this.slashAfterPrev()) {
      case Slash.Division:
        return Prev.PostfixUpdate;
      case Slash.Regex:
        return Prev.PrefixUpdate;
      default:
        return Prev.UnsureUpdate;
    }
  }

  /** What a "{" after the previous token opens. */
  private braceKind(): Open {
    switch (this.prev) {
      case Prev.None:
      case Prev.Semicolon:
      case Prev.OpenBrace:
      case Prev.CloseBlock:
      case Prev.CloseObject:
      case Prev.CloseUnsureBrace:
      case Prev.CloseControlParen:
      case Prev.Arrow:
        return Open.Block;
      // After the end of an operand a "{" can only follow a line break, so it opens a block.
      case Prev.CloseBracket:
      case Prev.PostfixUpdate:
      case Prev.Literal:
        return Open.Block;
      case Prev.CloseParen:
      case Prev.Colon:
      case Prev.UnsureUpdate:
      case Prev.PropertyName:
      case Prev.PrivateName:
        return Open.UnsureBrace;
      case Prev.Name: {
        const flags = this.wordFlags();
        if (flags & BLOCK_AFTER) return Open.Block;
        if (flags & RETURN) return this.lineBreak ? Open.Block : Open.Object;
        if (flags & OBJECT_AFTER) return Open.Object;
        return Open.UnsureBrace;
      }
      default:
        // A punctuator that an operand follows.
        return Open.Object;
    }
  }

  // ---- brackets and punctuators

  private push(kind: Open, line: number, column: number, importRewrite: number): void {
    const depth = this.depth++;
    this.openKind[depth] = kind;
    this.openLine[depth] = line;
    this.openColumn[depth] = column;
    this.openImport[depth] = importRewrite;
  }

  private punctuator(start: number, c: number, importParen: number): void {
    const text = this.text;
    const next = text.charCodeAt(start + 1);
    let end = start + 1;
    let kind = Prev.Punct;
    switch (c) {
      case 0x28: // (
        this.push(
          this.opensControlHead() ? Open.ControlParen : Open.Paren,
          this.line,
          start - this.lineStart + 1,
          importParen,
        );
        break;
      case 0x29: {
        // )
        const open = this.depth > 0 ? this.openKind[this.depth - 1] : Open.Template;
        if (open !== Open.Paren && open !== Open.ControlParen) this.fail('unbalanced ")"', 'syntax', start);
        this.depth--;
        if (this.openImport[this.depth]! >= 0) this.pendingCall = this.openImport[this.depth]!;
        kind = open === Open.ControlParen ? Prev.CloseControlParen : Prev.CloseParen;
        break;
      }
      case 0x7b: // {
        this.push(this.braceKind(), this.line, start - this.lineStart + 1, -1);
        kind = Prev.OpenBrace;
        break;
      case 0x7d: {
        // }
        const open = this.depth > 0 ? this.openKind[this.depth - 1] : Open.Paren;
        if (open === Open.Paren || open === Open.ControlParen) this.fail('unbalanced "}"', 'syntax', start);
        this.depth--;
        if (open === Open.Template) {
          this.template(start + 1, this.openLine[this.depth]!, this.openColumn[this.depth]!);
          return;
        }
        kind = open === Open.Block ? Prev.CloseBlock : open === Open.Object ? Prev.CloseObject : Prev.CloseUnsureBrace;
        break;
      }
      case 0x2f: // /
        this.slash(start);
        return;
      case 0x3b: // ;
        kind = Prev.Semicolon;
        break;
      case 0x3a: // :
        kind = Prev.Colon;
        break;
      case 0x5d: // ]
        kind = Prev.CloseBracket;
        break;
      case 0x5b: // [
      case 0x2c: // ,
      case 0x7e: // ~
      case 0x40: // @
        break;
      case 0x23: // #
        if (this.isNameStartAt(start + 1)) {
          this.name(start, true);
          return;
        }
        break;
      case 0x2e: // .
        if (next === 0x2e && text.charCodeAt(start + 2) === 0x2e) end = start + 3;
        else kind = Prev.Dot;
        break;
      case 0x3f: // ?
        if (next === 0x2e && !isDigit(text.charCodeAt(start + 2))) {
          end = start + 2;
          kind = Prev.Dot;
        } else if (next === 0x3f) {
          end = text.charCodeAt(start + 2) === 0x3d ? start + 3 : start + 2;
        }
        break;
      case 0x3d: // =
        if (next === 0x3e) {
          end = start + 2;
          kind = Prev.Arrow;
        } else if (next === 0x3d) {
          end = text.charCodeAt(start + 2) === 0x3d ? start + 3 : start + 2;
        }
        break;
      case 0x21: // !
        if (next === 0x3d) end = text.charCodeAt(start + 2) === 0x3d ? start + 3 : start + 2;
        break;
      case 0x2b: // +
      case 0x2d: // -
        if (next === c) {
          end = start + 2;
          kind = this.updateKind();
        } else if (next === 0x3d) {
          end = start + 2;
        }
        break;
      case 0x2a: // *
        if (next === 0x2a) end = text.charCodeAt(start + 2) === 0x3d ? start + 3 : start + 2;
        else if (next === 0x3d) end = start + 2;
        break;
      case 0x26: // &
      case 0x7c: // |
        if (next === c) end = text.charCodeAt(start + 2) === 0x3d ? start + 3 : start + 2;
        else if (next === 0x3d) end = start + 2;
        break;
      case 0x25: // %
      case 0x5e: // ^
        if (next === 0x3d) end = start + 2;
        break;
      case 0x3c: // <
        if (next === 0x3c) end = text.charCodeAt(start + 2) === 0x3d ? start + 3 : start + 2;
        else if (next === 0x3d) end = start + 2;
        break;
      case 0x3e: // >
        if (next === 0x3e) {
          end = start + 2;
          if (text.charCodeAt(end) === 0x3e) end++;
          if (text.charCodeAt(end) === 0x3d) end++;
        } else if (next === 0x3d) {
          end = start + 2;
        }
        break;
      case 0x5c: // \ starting a name
        if (next === 0x75) {
          this.name(start, false);
          return;
        }
        this.fail('unexpected character "\\"', 'syntax', start);
        break;
      default:
        this.fail(`unexpected character "${String.fromCharCode(c)}"`, 'syntax', start);
    }
    this.token(kind, start, end);
  }

  // ---- rewriting

  /** The token after `import` starts with `c` at `at`: "." rewrites it now, "(" once its ")" is read. */
  private takePendingImport(c: number, at: number): number {
    const importAt = this.pendingImport;
    this.pendingImport = -1;
    const next = this.text.charCodeAt(at + 1);
    if (c === 0x2e && next !== 0x2e && !isDigit(next)) {
      this.addRewrite(importAt, IMPORT_CALL);
    } else if (c === 0x28) {
      return this.addRewrite(importAt, '');
    }
    return -1;
  }

  /** The token after the ")" of `import(...)`: "{" makes it a method named import. */
  private decideCall(isMethod: boolean): void {
    this.rewriteWith[this.pendingCall] = isMethod ? IMPORT_METHOD : IMPORT_CALL;
    this.pendingCall = -1;
  }

  private addRewrite(at: number, replacement: string): number {
    this.rewriteAt.push(at);
    return this.rewriteWith.push(replacement) - 1;
  }

  private finish(): ScannedCode {
    if (this.pendingCall >= 0) this.decideCall(false);
    if (this.depth > 0) this.failUnclosed();
    const text = this.text;
    const count = this.rewriteAt.length;
    if (count === 0) return { code: text, rewritten: 0 };
    const parts: string[] = [];
    let from = 0;
    for (let i = 0; i < count; i++) {
      const at = this.rewriteAt[i]!;
      parts.push(text.slice(from, at), this.rewriteWith[i]!);
      from = at + 'import'.length;
    }
    parts.push(text.slice(from));
    return { code: parts.join(''), rewritten: count };
  }

  /** At the end of the text: the innermost unclosed "(", else "{", else template. */
  private failUnclosed(): never {
    const kinds = this.openKind.slice(0, this.depth);
    const find = (wanted: Open[]): number => kinds.findLastIndex((kind) => wanted.includes(kind));
    const paren = find([Open.Paren, Open.ControlParen]);
    const brace = find([Open.Block, Open.Object, Open.UnsureBrace]);
    const [index, problem] =
      paren >= 0
        ? [paren, 'unclosed "("']
        : brace >= 0
          ? [brace, 'unclosed "{"']
          : [this.depth - 1, 'unterminated template literal'];
    this.failAt(problem, this.openLine[index]!, this.openColumn[index]!);
  }
}
