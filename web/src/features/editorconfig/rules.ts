// ".editorconfig" files: parsing, folders to look in, resolving properties and the save-time clean-up.
import { compileSection } from './glob';

export const EDITORCONFIG_NAME = '.editorconfig';
export const MAX_CANDIDATE_FOLDERS = 32;
export const MAX_FILE_BYTES = 65_536;

export interface Section {
  pattern: string;
  props: Record<string, string>;
  /** Compiled once per file; null matches nothing. */
  matcher: RegExp | null;
}

export interface ParsedFile {
  root: boolean;
  sections: Section[];
}

export interface Properties {
  sourcePath?: string;
  indentStyle?: 'space' | 'tab';
  indentSize?: number;
  tabWidth?: number;
  endOfLine?: 'lf' | 'crlf' | 'cr';
  trimTrailingWhitespace?: boolean;
  insertFinalNewline?: boolean;
}

export function parseEditorConfig(text: string): ParsedFile {
  const parsed: ParsedFile = { root: false, sections: [] };
  let current: Section | null = null;
  for (const raw of text.replace(/^\uFEFF/, '').split(/\r?\n/)) {
    const line = raw.trim();
    if (!line || line.startsWith('#') || line.startsWith(';')) continue;
    if (line.startsWith('[')) {
      if (line.endsWith(']') && line.length >= 3) {
        const pattern = line.slice(1, -1);
        current = { pattern, props: {}, matcher: compileSection(pattern) };
        parsed.sections.push(current);
      } else {
        // A malformed header ("[*.c] ; note", "[]") still ends the section before it; what
        // follows it belongs to a section that matches nothing, so it is kept off the list.
        current = { pattern: line, props: {}, matcher: null };
      }
      continue;
    }
    const eq = line.indexOf('=');
    if (eq < 1) continue;
    const key = line.slice(0, eq).trim().toLowerCase();
    const value = line
      .slice(eq + 1)
      .trim()
      .toLowerCase();
    if (current) current.props[key] = value;
    else if (key === 'root' && value === 'true') parsed.root = true;
  }
  return parsed;
}

/** The folders to look in, nearest first; none for URIs and empty paths. */
export function candidateFolders(path: string): string[] {
  if (!path || /^[A-Za-z][A-Za-z0-9+.-]*:\/\//.test(path)) return [];
  const windows = path.includes('\\') && !path.includes('/');
  const normal = path.replace(/\\/g, '/');
  const out: string[] = [];
  let folder = normal.slice(0, normal.lastIndexOf('/') + 1);
  while (folder && out.length < MAX_CANDIDATE_FOLDERS) {
    const isRoot = folder === '/' || /^[A-Za-z]:\/$/.test(folder);
    const trimmed = isRoot ? folder : folder.replace(/\/+$/, '');
    out.push(windows ? trimmed.replace(/\//g, '\\') : trimmed);
    if (isRoot) break;
    folder = trimmed.slice(0, trimmed.lastIndexOf('/') + 1);
  }
  return out;
}

export function fileIn(folder: string): string {
  const separator = folder.includes('\\') && !folder.includes('/') ? '\\' : '/';
  return /[\\/]$/.test(folder) ? `${folder}${EDITORCONFIG_NAME}` : `${folder}${separator}${EDITORCONFIG_NAME}`;
}

/** The folder with one trailing "/", so that a root folder does not become "//". */
function folderPrefix(folder: string): string {
  const normal = folder.replace(/\\/g, '/');
  return normal.endsWith('/') ? normal : `${normal}/`;
}

const RULE_FIELDS = [
  'indentStyle',
  'indentSize',
  'tabWidth',
  'endOfLine',
  'trimTrailingWhitespace',
  'insertFinalNewline',
] as const;

export function hasRules(props: Properties): boolean {
  return RULE_FIELDS.some((field) => props[field] !== undefined);
}

function width(value: string | undefined): number | undefined {
  if (value === undefined || !/^\d+$/.test(value)) return undefined;
  const n = Number(value);
  return n >= 1 && n <= 16 ? n : undefined;
}

const bool = (value: string | undefined) => (value === 'true' ? true : value === 'false' ? false : undefined);

/**
 * The properties for a document from its files, given nearest first (as read), each with its
 * folder. Files apply from the farthest to the nearest; "unset" removes what a farther one set.
 */
export function resolveProperties(
  path: string,
  files: ReadonlyArray<{ folder: string; file: ParsedFile; filePath: string }>,
): Properties {
  const docPath = path.replace(/\\/g, '/');
  const raw: Record<string, string> = {};
  let sourcePath: string | undefined;
  for (const { folder, file, filePath } of [...files].reverse()) {
    const prefix = folderPrefix(folder);
    if (!docPath.startsWith(prefix)) continue;
    const relative = docPath.slice(prefix.length);
    for (const section of file.sections) {
      if (!section.matcher?.test(relative)) continue;
      for (const [key, value] of Object.entries(section.props)) {
        if (value === 'unset') delete raw[key];
        else raw[key] = value;
        sourcePath = filePath;
      }
    }
  }
  const props: Properties = {};
  if (raw.indent_style === 'space' || raw.indent_style === 'tab') props.indentStyle = raw.indent_style;
  const tabWidth = width(raw.tab_width);
  if (raw.indent_size === 'tab') {
    if (tabWidth !== undefined) {
      props.tabWidth = tabWidth;
      props.indentSize = tabWidth;
    }
  } else {
    const indentSize = width(raw.indent_size);
    if (indentSize !== undefined) {
      props.indentSize = indentSize;
      props.tabWidth = tabWidth ?? indentSize;
    } else if (tabWidth !== undefined) props.tabWidth = tabWidth;
  }
  if (raw.end_of_line === 'lf' || raw.end_of_line === 'crlf' || raw.end_of_line === 'cr')
    props.endOfLine = raw.end_of_line;
  const trim = bool(raw.trim_trailing_whitespace);
  if (trim !== undefined) props.trimTrailingWhitespace = trim;
  const finalNewline = bool(raw.insert_final_newline);
  if (finalNewline !== undefined) props.insertFinalNewline = finalNewline;
  if (hasRules(props) && sourcePath !== undefined) props.sourcePath = sourcePath;
  return props;
}

/** The text after trimming and the final line break rule. */
export function cleanedText(text: string, props: Properties): string {
  let out = text;
  if (props.trimTrailingWhitespace === true) out = out.replace(/[ \t]+(?=\r\n|\n|\r|$)/g, '');
  if (props.insertFinalNewline === true && out !== '' && !/[\r\n]$/.test(out)) out += '\n';
  if (props.insertFinalNewline === false) out = out.replace(/[\r\n]+$/, '');
  return out;
}

export interface Indentation {
  useTabs: boolean;
  indentWidth: number;
  tabSize: number;
  setTabSize: boolean;
  setIndentUnit: boolean;
}

export function indentation(props: Properties, baseTabSize: number, baseUseTabs: boolean): Indentation {
  return {
    useTabs: props.indentStyle === 'tab' ? true : props.indentStyle === 'space' ? false : baseUseTabs,
    indentWidth: props.indentSize ?? props.tabWidth ?? baseTabSize,
    tabSize: props.tabWidth ?? props.indentSize ?? baseTabSize,
    setTabSize: props.tabWidth !== undefined || props.indentSize !== undefined,
    setIndentUnit: props.indentStyle !== undefined || props.indentSize !== undefined || props.tabWidth !== undefined,
  };
}

export function rulesSummary(props: Properties): string {
  const parts: string[] = [];
  if (props.indentStyle === 'tab') parts.push(props.tabWidth !== undefined ? `tab (${props.tabWidth})` : 'tab');
  else if (props.indentStyle === 'space' || props.indentSize !== undefined)
    parts.push(`${props.indentSize ?? props.tabWidth ?? 4} spaces`);
  if (props.endOfLine) parts.push(props.endOfLine.toUpperCase());
  if (props.trimTrailingWhitespace === true) parts.push('trim');
  if (props.insertFinalNewline === true) parts.push('final-newline');
  return parts.join(' · ');
}
