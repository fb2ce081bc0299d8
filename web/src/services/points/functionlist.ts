// The Function List's store of imported parsers, for importers that write parser files into the
// configuration folder (the settings import, plugins). The function list's start-up service provides it.
import type { Disposable } from '../../base/events';
import { serviceKey } from '../extension-points';

export interface FunctionListParsers {
  /** Reads the parser files and their associations again. */
  reload(): Promise<void>;
  /** Fires when the set of parsers changed. */
  onDidChange(listener: () => void): Disposable;
  /**
   * Adds a parser that is not stored in the configuration folder (a plugin's), after the stored
   * ones; the returned handle withdraws it.
   */
  contribute(parser: ContributedParser): Disposable;
}

/** A parser someone other than the user adds for a while: its id, definition and what it serves. */
export interface ContributedParser {
  fileId: string;
  def: NppParserLike['def'];
  languages: string[];
  extensions: string[];
  issues: NppParserLike['issues'];
}

export const FUNCTION_LIST_PARSERS = serviceKey<FunctionListParsers>('functionlist.parsers');

/** A parser read from a Notepad++ function-list file. */
export interface NppParserLike {
  def: { id: string; displayName: string; classRanges: readonly unknown[]; functions: readonly unknown[] };
  hints: string[];
  extensions: string[];
  issues: readonly unknown[];
}

/** Reading Notepad++ parser files and installing their parsers, for the settings import. */
export interface NppParserImport {
  read(text: string, path: string): Promise<{ parsers: NppParserLike[]; error?: string; detail?: string }>;
  /** The registered language the parser's hints name. */
  guessLanguage(hints: readonly string[]): string | null;
  /** Whether the function list has a rule set of its own for the language. */
  hasBuiltinRules(languageId: string): boolean;
  add(parser: NppParserLike, languages: readonly string[], extensions: readonly string[]): Promise<void>;
}

export const NPP_PARSER_IMPORT = serviceKey<NppParserImport>('functionlist.nppParserImport');
