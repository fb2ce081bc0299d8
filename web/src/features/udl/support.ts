// A definition as an editor language: the tokeniser, its highlight classes, the editor class of
// its styles, folding, the comment commands and completion words. Loaded with the first document
// that uses a user-defined language.
import { LanguageSupport, StreamLanguage, syntaxHighlighting } from '@codemirror/language';
import { EditorView } from '@codemirror/view';
import { tagHighlighter } from '@lezer/highlight';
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
