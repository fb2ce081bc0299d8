// Variables of the Run dialog and their expansion into a command line. A value is quoted for the
// shell flavour and for where it lands (outside quotes, in double or single quotes, inside
// command substitutions), so that no file name or selected text can become shell code, and no
// "$(" in it is expanded again by the front end or by the back end's "$(SYS.NAME)" pass.

import { RUN_VARIABLES } from '../../services/points/run-commands';

export type ShellFlavor = 'posix' | 'powershell' | 'cmd';
type QuoteContext = 'none' | 'single' | 'double';

export const VARIABLES = RUN_VARIABLES;
export type VariableName = (typeof VARIABLES)[number];
export type VariableValues = Record<VariableName, string>;

const ALIASES: Record<string, VariableName> = {
  VL_DIRECTORY: 'NPP_DIRECTORY',
  VL_FULL_FILE_PATH: 'NPP_FULL_FILE_PATH',
};
const REFERENCE = /^\$\(([A-Z_]+)\)/;
const PLACEHOLDER = /\$\([A-Z_]+\)/;
const ESCAPE: Record<ShellFlavor, string> = { posix: '\\', cmd: '^', powershell: '`' };

/**
 * A value would land where the quoting cannot tell how many times the shell reads it (inside
 * backquotes nested with escaped backquotes); running it could make the value shell code.
 */
export class UnsafeExpansion extends Error {
  constructor(readonly variable: string) {
    super(`cannot quote $(${variable}) safely at its place in the command line`);
    this.name = 'UnsafeExpansion';
  }
}

/** The variable a reference names, aliases mapped; undefined for any other name. */
export function variableNamed(name: string): VariableName | undefined {
  const mapped = ALIASES[name] ?? name;
  return (VARIABLES as readonly string[]).includes(mapped) ? (mapped as VariableName) : undefined;
}

/** The quoting flavour of a shell setting: its first word's program name decides. */
export function shellFlavor(setting: string, os: string): ShellFlavor {
  const trimmed = setting.trim();
  if (!trimmed) return os === 'windows' ? 'cmd' : 'posix';
  const token = /^"([^"]*)"?|^'([^']*)'?|^(\S+)/.exec(trimmed)!;
  const word = token[1] ?? token[2] ?? token[3] ?? '';
  let name = word.slice(Math.max(word.lastIndexOf('/'), word.lastIndexOf('\\')) + 1).toLowerCase();
  if (name.endsWith('.exe')) name = name.slice(0, -4);
  if (name === 'cmd') return 'cmd';
  if (name === 'powershell' || name === 'pwsh') return 'powershell';
  return 'posix';
}

export function hasPlaceholder(value: string): boolean {
  return PLACEHOLDER.test(value) || value.includes('$(SYS.');
}

/** Single-quoted runs; quotes, backslashes and (with a placeholder) "$(" are split apart. */
function posixSingleQuoteForm(value: string): string {
  const splitDollar = hasPlaceholder(value);
  let out = '';
  let run = '';
  for (let i = 0; i < value.length; i++) {
    const c = value[i];
    if (c === "'" || c === '\\') {
      if (run) out += `'${run}'`;
      run = '';
      out += `\\${c}`;
    } else if (c === '$' && splitDollar && value[i + 1] === '(') {
      out += `'${run}$'`;
      run = '';
    } else run += c;
  }
  if (run || !out) out += `'${run}'`;
  return out;
}

function powershellEscaped(value: string): string {
  const placeholder = hasPlaceholder(value);
  let out = '';
  let escapedDollar = false;
  for (const c of value) {
    if (c === '`' || c === '"' || c === '$' || c === '\u201c' || c === '\u201d' || c === '\u201e') out += '`';
    else if (c === '(' && placeholder && escapedDollar) out += '`';
    out += c;
    escapedDollar = c === '$';
  }
  return out;
}

const doubledSingleQuotes = (value: string) => value.replace(/['\u2018\u2019\u201a\u201b]/g, (q) => q + q);
const cmdLineBreaksToBlanks = (value: string) => value.replace(/\r\n|\r|\n/g, ' ');

function cmdCaretForm(value: string): string {
  const placeholder = hasPlaceholder(value);
  let out = '';
  const text = cmdLineBreaksToBlanks(value);
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === '"') out += '"^""';
    else if (c === '%') out += '"^%"';
    else if (c === '$' && placeholder && text[i + 1] === '(') out += '"^$"';
    else out += c;
  }
  return out;
}

/** A value quoted for the flavour at a position with the given quoting context. */
export function quoteValue(value: string, flavor: ShellFlavor, context: QuoteContext): string {
  if (value === '') return '';
  const placeholder = hasPlaceholder(value);
  if (flavor === 'posix') {
    if (context === 'none') return /^[\p{L}\p{N}_\-+.,/:@%=]+$/u.test(value) ? value : posixSingleQuoteForm(value);
    if (context === 'double')
      return placeholder || /["$`\\!\r\n]/.test(value) ? `"${posixSingleQuoteForm(value)}"` : value;
    return placeholder || /['\\!\r\n]/.test(value) ? `'${posixSingleQuoteForm(value)}'` : value;
  }
  if (flavor === 'powershell') {
    if (context === 'none') {
      if (/^[\p{L}\p{N}_\-+./:\\]+$/u.test(value)) return value;
      return placeholder ? `"${powershellEscaped(value)}"` : `'${doubledSingleQuotes(value)}'`;
    }
    return context === 'double' ? powershellEscaped(value) : doubledSingleQuotes(value);
  }
  if (context === 'none') {
    const flat = cmdLineBreaksToBlanks(value);
    return /^[\p{L}\p{N}_\-+./:@\\]+$/u.test(flat) ? flat : `"${cmdCaretForm(value)}"`;
  }
  return cmdCaretForm(value);
}

interface Level {
  context: QuoteContext;
  depth: number;
  closer: ')' | '`';
}

/** One left-to-right pass over a command line that tracks quoting and nesting. */
class CommandScanner {
  context: QuoteContext = 'none';
  levels: Level[] = [];
  depth = 0;
  endsInEscape = false;
  // Set for the rest of the line once the nesting seen may differ from the shell's.
  unsure = false;

  constructor(private readonly flavor: ShellFlavor) {}

  private inBackquotes(): boolean {
    return this.levels.some((level) => level.closer === '`');
  }

  /** A value quoted for the current position, escaped once more per backquote level around it. */
  quote(value: string, name: string): string {
    if (this.unsure) throw new UnsafeExpansion(name);
    let quoted = quoteValue(value, this.flavor, this.context);
    if (quoted === '') return '';
    for (let i = this.levels.length - 1; i >= 0; i--) {
      const level = this.levels[i];
      if (level.closer !== '`') continue;
      quoted = quoted.replace(level.context === 'double' ? /[\\`"]/g : /[\\`]/g, (c) => `\\${c}`);
    }
    return quoted;
  }

  private escapeActive(): boolean {
    return this.flavor === 'cmd' ? this.context === 'none' : this.context !== 'single';
  }

  private open(closer: ')' | '`'): void {
    this.levels.push({ context: this.context, depth: this.depth, closer });
    this.context = 'none';
    this.depth = 0;
  }

  private close(): void {
    const level = this.levels.pop()!;
    this.context = level.context;
    this.depth = level.depth;
  }

  scan(text: string, valueOf: (name: VariableName) => string): string {
    const escape = ESCAPE[this.flavor];
    const nests = this.flavor !== 'cmd';
    // Characters that never change the state are copied in runs.
    const special = new RegExp(`[$"'\`()${escape === '\\' ? '\\\\' : escape === '^' ? '\\^' : ''}]`, 'g');
    let out = '';
    let i = 0;
    while (i < text.length) {
      special.lastIndex = i;
      const hit = special.exec(text);
      const at = hit ? hit.index : text.length;
      if (at > i) {
        out += text.slice(i, at);
        this.endsInEscape = false;
        i = at;
        if (i >= text.length) break;
      }
      const c = text[i];
      this.endsInEscape = false;
      if (c === '$') {
        const ref = REFERENCE.exec(text.slice(i, i + 64));
        const name = ref ? variableNamed(ref[1]) : undefined;
        if (ref && name) {
          out += this.quote(valueOf(name), name);
          i += ref[0].length;
          continue;
        }
      }
      if (c === escape && this.escapeActive()) {
        // An escaped backquote inside backquotes opens or closes a deeper level, whose
        // escaping this scan does not follow.
        if (this.flavor === 'posix' && text[i + 1] === '`' && this.inBackquotes()) this.unsure = true;
        if (i + 1 < text.length) {
          out += c + text[i + 1];
          i += 2;
        } else {
          this.endsInEscape = true;
          out += c;
          i++;
        }
        continue;
      }
      if (nests && this.context !== 'single') {
        const innermost = this.levels[this.levels.length - 1];
        if (c === '$' && text[i + 1] === '(') {
          this.open(')');
          out += '$(';
          i += 2;
          continue;
        }
        if (c === '`' && this.flavor === 'posix') {
          if (innermost?.closer === '`') this.close();
          else this.open('`');
          out += c;
          i++;
          continue;
        }
        if (this.context === 'none' && innermost?.closer === ')' && (c === '(' || c === ')')) {
          if (c === '(') this.depth++;
          else if (this.depth === 0) this.close();
          else this.depth--;
          out += c;
          i++;
          continue;
        }
      }
      // The shell ends a backquoted command at the first backquote, even within single quotes.
      if (c === '`' && this.flavor === 'posix' && this.context === 'single' && this.inBackquotes()) this.unsure = true;
      if (c === '"' && this.context !== 'single') this.context = this.context === 'double' ? 'none' : 'double';
      else if (c === "'" && this.context !== 'double' && this.flavor !== 'cmd')
        this.context = this.context === 'single' ? 'none' : 'single';
      out += c;
      i++;
    }
    return out;
  }
}

/** The command line with its variable references replaced by their quoted values; UnsafeExpansion where that cannot be done safely. */
export function expandCommand(text: string, values: VariableValues, flavor: ShellFlavor): string {
  return new CommandScanner(flavor).scan(text, (name) => values[name]);
}

/** A chosen path quoted for the caret position after `before`; a blank first after a lone escape character. */
export function quoteForInsertion(before: string, path: string, flavor: ShellFlavor): string {
  const scanner = new CommandScanner(flavor);
  scanner.scan(before, () => '');
  const quoted = scanner.quote(path, 'path');
  return scanner.endsInEscape ? ` ${quoted}` : quoted;
}

export interface VariableSource {
  /** The document's path; null for a document without a file. */
  path: string | null;
  title: string;
  word: string;
  line: number;
  column: number;
  lineText: string;
  appDir: string;
  exePath: string;
}

/** The folder of a path: the part before its last separator, which stays for a root. */
export function folderOf(path: string): string {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  if (cut < 0) return '';
  const before = path.slice(0, cut);
  return before === '' || /^[A-Za-z]:$/.test(before) ? path.slice(0, cut + 1) : before;
}

export function variableValues(source: VariableSource): VariableValues {
  const { path, title } = source;
  const name = path === null ? title : path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
  const dot = name.lastIndexOf('.');
  const hasExt = path !== null && dot > 0 && dot < name.length - 1;
  return {
    FULL_CURRENT_PATH: path ?? title,
    CURRENT_DIRECTORY: path === null ? '' : folderOf(path),
    FILE_NAME: name,
    NAME_PART: hasExt ? name.slice(0, dot) : name,
    EXT_PART: hasExt ? name.slice(dot) : '',
    CURRENT_WORD: source.word,
    CURRENT_LINE: String(source.line),
    CURRENT_COLUMN: String(source.column),
    CURRENT_LINESTR: source.lineText,
    NPP_DIRECTORY: source.appDir,
    NPP_FULL_FILE_PATH: source.exePath,
  };
}
