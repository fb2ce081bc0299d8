// A Notepad++ function-list parser as the function list runs it, once its expressions are
// translated; the parser store keeps these and the function list's analysis runs them.
import type { Disposable } from '../../base/events';

export interface Pattern {
  source: string;
  flags: string;
}

export interface FunctionRule {
  main: Pattern;
  names: Pattern[];
  classNames: Pattern[];
}

export interface ClassRange {
  main: Pattern;
  classNames: Pattern[];
  functions: FunctionRule[];
  open?: Pattern;
  close?: Pattern;
}

export interface ParserDefinition {
  id: string;
  displayName: string;
  classRanges: ClassRange[];
  functions: FunctionRule[];
  comment?: Pattern;
}

/** An imported parser serving a document; the parser store answers this. */
export interface ImportedParser {
  fileId: string;
  def: ParserDefinition;
}

export interface ParserLookup {
  load(): Promise<void>;
  forDocument(languageId: string, fileName: string | null): ImportedParser | undefined;
  onDidChange(listener: () => void): Disposable;
}
