// What a format or minify run works on, and how its result is fitted back into the document.
import { indentUnit } from '@codemirror/language';
import { EditorState } from '@codemirror/state';

export type Kind = 'html' | 'xml' | 'css' | 'js' | 'sql';
export type Mode = 'format' | 'minify';

const KINDS: Record<string, Kind> = {
  html: 'html',
  xml: 'xml',
  svg: 'xml',
  xsl: 'xml',
  xhtml: 'xml',
  plist: 'xml',
  css: 'css',
  scss: 'css',
  less: 'css',
  javascript: 'js',
  jsx: 'js',
  typescript: 'js',
  tsx: 'js',
  json: 'js',
  jsonc: 'js',
  json5: 'js',
  sql: 'sql',
};

export function kindOf(languageId: string): Kind | null {
  return Object.hasOwn(KINDS, languageId) ? KINDS[languageId]! : null;
}

export interface Indentation {
  size: number;
  char: ' ' | '\t';
  unit: string;
}

export function indentationOf(state: EditorState): Indentation {
  const unit = state.facet(indentUnit);
  if (unit.includes('\t')) return { size: state.tabSize, char: '\t', unit: '\t' };
  const size = Math.max(1, unit.length);
  return { size, char: ' ', unit: ' '.repeat(size) };
}

export interface Target {
  from: number;
  to: number;
  text: string;
  whole: boolean;
  baseIndent: string;
  firstLineIndented: boolean;
  trailingNewline: boolean;
}

const leadingSpace = (text: string) => /^[ \t]*/.exec(text)![0];

export function targetsOf(state: EditorState): Target[] {
  const ranges = state.selection.ranges.filter((r) => !r.empty);
  if (ranges.length === 0) {
    const text = state.doc.toString();
    return [
      {
        from: 0,
        to: text.length,
        text,
        whole: true,
        baseIndent: '',
        firstLineIndented: false,
        trailingNewline: /\n$/.test(text),
      },
    ];
  }
  return ranges.map((r) => {
    const text = state.sliceDoc(r.from, r.to);
    const line = state.doc.lineAt(r.from);
    const before = state.sliceDoc(line.from, r.from);
    let baseIndent = '';
    let firstLineIndented = false;
    if (before === '') baseIndent = leadingSpace(text);
    else if (/^[ \t]*$/.test(before)) {
      baseIndent = before;
      firstLineIndented = true;
    }
    return {
      from: r.from,
      to: r.to,
      text,
      whole: false,
      baseIndent,
      firstLineIndented,
      trailingNewline: /\n$/.test(text),
    };
  });
}

/** Removes the indentation common to the non-blank lines; a line without it loses all of its own. */
export function dedent(text: string): string {
  const lines = text.split('\n');
  const filled = lines.filter((l) => l.trim() !== '');
  if (filled.length === 0) return text;
  let common = leadingSpace(filled[0]!);
  for (const line of filled) {
    while (common !== '' && !line.startsWith(common)) common = common.slice(0, -1);
  }
  return lines.map((l) => (l.startsWith(common) ? l.slice(common.length) : l.replace(/^[ \t]+/, ''))).join('\n');
}

/** The formatted text of a target, or null when the formatter gave nothing. */
export function reindent(target: Target, formatted: string): string | null {
  const result = formatted.replace(/\r\n?/g, '\n').trim();
  if (result === '') return null;
  const lines = result.split('\n').map((line, i) => {
    if (line.trim() === '') return '';
    if (i === 0 && target.firstLineIndented) return line;
    return target.baseIndent + line;
  });
  return lines.join('\n') + (target.trailingNewline ? '\n' : '');
}

export function finishMinified(target: Target, minified: string): string {
  return minified.trim() + (target.trailingNewline ? '\n' : '');
}
