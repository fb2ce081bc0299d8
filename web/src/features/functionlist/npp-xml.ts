// Reads Notepad++ function-list files: the parsers they hold, their expressions translated, and
// the file extensions associated with them.
import type { ClassRange, FunctionRule, ParserDefinition, Pattern } from './parser-definition';
import { issue, translateExpression, type Issue } from './npp-translate';

export interface ParsedParser {
  def: ParserDefinition;
  issues: Issue[];
  xml: string;
  hints: string[];
  extensions: string[];
}

export interface ParserFile {
  parsers: ParsedParser[];
  error?: 'malformed' | 'noParser';
  detail?: string;
}

export function baseNameOf(path: string): string {
  const name = path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
  return name.replace(/\.xml$/i, '');
}

/** Keeps line breaks and tabs inside attribute values through XML parsing. */
export function protectAttributes(text: string): string {
  let out = '';
  let i = 0;
  const copyTo = (end: string) => {
    const stop = text.indexOf(end, i);
    const to = stop < 0 ? text.length : stop + end.length;
    out += text.slice(i, to);
    i = to;
  };
  while (i < text.length) {
    const lt = text.indexOf('<', i);
    if (lt < 0) {
      out += text.slice(i);
      break;
    }
    out += text.slice(i, lt);
    i = lt;
    if (text.startsWith('<!--', i)) copyTo('-->');
    else if (text.startsWith('<![CDATA[', i)) copyTo(']]>');
    else if (text.startsWith('<?', i)) copyTo('?>');
    else if (text.startsWith('<!', i)) {
      const subset = text.indexOf('[', i);
      const close = text.indexOf('>', i);
      if (subset >= 0 && (close < 0 || subset < close)) copyTo(']>');
      else copyTo('>');
    } else {
      let quote: string | null = null;
      let j = i;
      for (; j < text.length; j++) {
        const c = text[j];
        if (quote) {
          if (c === quote) quote = null;
          else if (c === '\r') {
            out += '&#10;';
            if (text[j + 1] === '\n') j++;
            continue;
          } else if (c === '\n') {
            out += '&#10;';
            continue;
          } else if (c === '\t') {
            out += '&#9;';
            continue;
          }
        } else if (c === '"' || c === "'") quote = c;
        else if (c === '>') {
          out += c;
          j++;
          break;
        }
        out += c;
      }
      i = j;
    }
  }
  return out;
}

const byLocal = (parent: Element, name: string): Element[] =>
  [...parent.children].filter((e) => e.localName.toLowerCase() === name.toLowerCase());

function attr(element: Element, ...names: string[]): string | null {
  for (const name of names) if (element.hasAttribute(name)) return element.getAttribute(name);
  for (const name of names) {
    const found = [...element.attributes].find((a) => a.name.toLowerCase() === name.toLowerCase());
    if (found) return found.value;
  }
  return null;
}

export function splitExtensions(text: string): string[] {
  return text
    .split(/[\s;,]+/)
    .map((e) => e.replace(/^\*?\./, '').toLowerCase())
    .filter((e) => e !== '');
}

function standalone(parser: Element, whole: string): string {
  if (typeof XMLSerializer === 'undefined') return whole;
  const body = new XMLSerializer().serializeToString(parser);
  return [
    '<?xml version="1.0" encoding="UTF-8"?>',
    '<NotepadPlus>',
    '<functionList>',
    body,
    '</functionList>',
    '</NotepadPlus>',
    '',
  ].join('\n');
}

export function readParserFile(fileText: string, path: string): ParserFile {
  const text = protectAttributes(fileText.replace(/^\uFEFF/, ''));
  const doc = new DOMParser().parseFromString(text, 'application/xml');
  const error = doc.getElementsByTagName('parsererror')[0];
  if (error) {
    const message = (error.querySelector('div')?.textContent ?? error.textContent ?? '').trim().split('\n')[0] ?? '';
    return { parsers: [], error: 'malformed', detail: message };
  }
  const all = [...doc.getElementsByTagName('*')];
  const parserElements = all.filter((e) => e.localName === 'parser');
  if (parserElements.length === 0) return { parsers: [], error: 'noParser' };
  const associations = new Map<string, string[]>();
  for (const e of all.filter((x) => x.localName === 'association')) {
    const id = e.getAttribute('id');
    const ext = e.getAttribute('ext');
    if (!id || ext === null) continue;
    associations.set(id, [...(associations.get(id) ?? []), ...splitExtensions(ext)]);
  }
  const base = baseNameOf(path);
  const parsers = parserElements.map((element, index): ParsedParser => {
    const id = (element.getAttribute('id') ?? '').trim() || (parserElements.length > 1 ? `${base}_${index + 1}` : base);
    const displayName = (element.getAttribute('displayName') ?? '').trim() || id;
    const issues: Issue[] = [];
    const translate = (expr: string | null, where: string): Pattern | undefined => {
      const { pattern, issues: found } = translateExpression(expr ?? '', where);
      issues.push(...found);
      return pattern ?? undefined;
    };
    const exprList = (holder: Element | undefined, where: string): Pattern[] => {
      if (!holder) return [];
      const out: Pattern[] = [];
      [...holder.children].forEach((child, k) => {
        const expr = child.getAttribute('expr');
        if (!expr) return;
        const p = translate(expr, `${where} ${k + 1}`);
        if (p) out.push(p);
      });
      return out;
    };
    const functionRule = (fn: Element, where: string): FunctionRule | null => {
      const main = translate(attr(fn, 'mainExpr'), `${where} › mainExpr`);
      if (!main) return null;
      return {
        main,
        names: exprList(byLocal(fn, 'functionName')[0], `${where} › functionName`),
        classNames: exprList(byLocal(fn, 'className')[0], `${where} › className`),
      };
    };
    const classRanges: ClassRange[] = [];
    byLocal(element, 'classRange').forEach((range, k) => {
      const where = `classRange ${k + 1}`;
      const main = translate(attr(range, 'mainExpr'), `${where} › mainExpr`);
      const openName = range.hasAttribute('openSymbole') || !attr(range, 'openSymbol') ? 'openSymbole' : 'openSymbol';
      const closeName =
        range.hasAttribute('closeSymbole') || !attr(range, 'closeSymbol') ? 'closeSymbole' : 'closeSymbol';
      const openText = attr(range, 'openSymbole', 'openSymbol');
      const closeText = attr(range, 'closeSymbole', 'closeSymbol');
      const open = openText ? translate(openText, `${where} › ${openName}`) : undefined;
      const close = closeText ? translate(closeText, `${where} › ${closeName}`) : undefined;
      const functions = byLocal(range, 'function')
        .map((fn, j) => functionRule(fn, `${where} › function ${j + 1}`))
        .filter((f): f is FunctionRule => f !== null);
      if (!main) return;
      classRanges.push({
        main,
        classNames: exprList(byLocal(range, 'className')[0], `${where} › className`),
        functions,
        ...(open && close ? { open, close } : {}),
      });
    });
    const functions = byLocal(element, 'function')
      .map((fn, k) => functionRule(fn, `function ${k + 1}`))
      .filter((f): f is FunctionRule => f !== null);
    const commentText = attr(element, 'commentExpr');
    const comment = commentText ? translate(commentText, 'commentExpr') : undefined;
    if (classRanges.length === 0 && functions.length === 0) issues.push(issue('', 'noRules'));
    const hints = [...new Set([base, id, displayName].filter((h) => h !== ''))];
    return {
      def: { id, displayName, classRanges, functions, ...(comment ? { comment } : {}) },
      issues,
      xml: standalone(element, fileText),
      hints,
      extensions: [...new Set(associations.get(id) ?? [])],
    };
  });
  return { parsers };
}
