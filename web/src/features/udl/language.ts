// A definition as an editor language: the tokeniser, its highlight classes, the editor class of
// its styles, folding, the comment commands and completion words; and its registry entry.
import { LanguageSupport, StreamLanguage, syntaxHighlighting } from '@codemirror/language';
import { EditorView } from '@codemirror/view';
import { tagHighlighter } from '@lezer/highlight';
import type { LanguageDefinition } from '../../services/languages/languages';
import { compileUdl, splitEntries } from './compile';
import { udlCommentCommands } from './comments';
import { udlFolding } from './folding';
import { EOL_MARKER, type UdlDefinition } from './model';
import { udlTagClasses } from './tags';
import { udlStreamParser } from './tokenizer';

const MAX_COMPLETIONS = 4000;
const highlighting = syntaxHighlighting(tagHighlighter(udlTagClasses));

const notEol = (m: string) => m !== '' && m.toLowerCase() !== EOL_MARKER.toLowerCase();

/** The language data: comment tokens, comment commands and the completion words. */
export function udlLanguageData(def: UdlDefinition): Record<string, unknown> {
  const data: Record<string, unknown> = {};
  const line = def.comments.lineOpen.find(notEol);
  const open = def.comments.blockOpen.find(notEol);
  const close = def.comments.blockClose.find(notEol);
  const tokens: { line?: string; block?: { open: string; close: string } } = {};
  if (line) tokens.line = line;
  if (open && close) tokens.block = { open, close };
  data.commentTokens = tokens;
  const commands = udlCommentCommands(def);
  if (commands) data.vlCommands = commands;
  const words: string[] = [];
  for (let g = 0; g < 8 && words.length < MAX_COMPLETIONS; g++)
    if (!def.prefix[g]) words.push(...splitEntries(def.keywords[g]!));
  data.autocomplete = [...new Set(words)].slice(0, MAX_COMPLETIONS);
  return data;
}

export function udlLanguageSupport(def: UdlDefinition, editorClass: string): LanguageSupport {
  const compiled = compileUdl(def);
  const language = StreamLanguage.define(udlStreamParser(compiled, udlLanguageData(def)));
  return new LanguageSupport(language, [
    highlighting,
    EditorView.editorAttributes.of({ class: editorClass }),
    udlFolding({
      allowFoldOfComments: def.allowFoldOfComments,
      foldCompact: def.foldCompact,
      blockCloser: def.comments.blockClose.some(notEol),
    }),
  ]);
}

function extEntries(def: UdlDefinition): string[] {
  return def.ext
    .split(/[\s;,]+/)
    .map((e) => e.replace(/^\*?\./, ''))
    .filter((e) => e !== '');
}

/** The extensions without a leading "*." or ".", each once. */
export function udlExtensions(def: UdlDefinition): string[] {
  const seen = new Set<string>();
  return extEntries(def).filter((e) => !seen.has(e.toLowerCase()) && seen.add(e.toLowerCase()));
}

/** The entries that name whole files (they contain a dot), matched ignoring case. */
export function udlFileNames(def: UdlDefinition): RegExp | undefined {
  const names = udlExtensions(def).filter((e) => e.includes('.'));
  if (names.length === 0) return undefined;
  return new RegExp(`^(?:${names.map((n) => n.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')).join('|')})$`, 'i');
}

/** The registry entry; a definition made for the current appearance wins over one for the other. */
export function udlLanguageDefinition(def: UdlDefinition, dark: boolean, editorClass: string): LanguageDefinition {
  const filename = udlFileNames(def);
  return {
    id: `udl:${def.name}`,
    name: def.name,
    extensions: udlExtensions(def),
    ...(filename ? { filename } : {}),
    priority: (def.darkModeTheme ?? false) === dark ? 11 : 10,
    load: async () => udlLanguageSupport(def, editorClass),
  };
}
