// Format changes (encoding, byte-order mark, line endings) travel as editor effects so that
// undo restores them and clones see them.
import { invertedEffects } from '@codemirror/commands';
import { Annotation, StateEffect, type Extension } from '@codemirror/state';
import type { Eol } from './deps';

export interface DocMeta {
  encoding: string;
  bom: boolean;
  eol: Eol;
  eolPreserved: boolean;
  mixedEol: boolean;
  lossy: boolean;
  binary: boolean;
  detectedBy: string;
  languageId: string;
  languageOverride: boolean;
  readOnly: boolean;
  fileReadOnly: boolean;
}

export type FormatFields = Partial<
  Pick<DocMeta, 'encoding' | 'bom' | 'eol' | 'eolPreserved' | 'mixedEol' | 'lossy' | 'binary' | 'detectedBy'>
>;

export interface SavedFormat {
  encoding: string;
  bom: boolean;
  eol: Eol;
  eolPreserved: boolean;
}

export interface FormatChange {
  old: FormatFields;
  next: FormatFields;
  /** Whether the change makes the document modified. */
  modifies: boolean;
}

export const formatEffect = StateEffect.define<FormatChange>();

/** Marks the transactions that are copies of another editor's transaction. */
export const mirrorAnnotation = Annotation.define<boolean>();

/** Marks text appended from a growing file, which keeps an unmodified document unmodified. */
export const appendFromDiskAnnotation = Annotation.define<boolean>();

/** Lets undo and redo restore the format a transaction changed. */
export const formatHistory: Extension = invertedEffects.of((tr) => {
  const inverted: StateEffect<unknown>[] = [];
  for (const effect of tr.effects) {
    if (effect.is(formatEffect)) {
      inverted.push(
        formatEffect.of({ old: effect.value.next, next: effect.value.old, modifies: effect.value.modifies }),
      );
    }
  }
  return inverted;
});

const LINE_BREAKS: Record<Eol, string> = { crlf: '\r\n', cr: '\r', lf: '\n' };

/** The document's line break: "\n" while it keeps mixed endings as they are, else its style's. */
export function lineBreakOf(meta: { eol: Eol; eolPreserved?: boolean }): string {
  return meta.eolPreserved ? '\n' : (LINE_BREAKS[meta.eol] ?? '\n');
}

export function savedFormatOf(meta: DocMeta): SavedFormat {
  return { encoding: meta.encoding, bom: meta.bom, eol: meta.eol, eolPreserved: meta.eolPreserved };
}

export function sameFormat(a: SavedFormat, b: SavedFormat): boolean {
  return a.encoding === b.encoding && a.bom === b.bom && a.eol === b.eol && a.eolPreserved === b.eolPreserved;
}

/** The old values of the fields a change sets. */
export function formatChange(meta: DocMeta, next: FormatFields, modifies: boolean): FormatChange {
  const old: FormatFields = {};
  for (const key of Object.keys(next) as (keyof FormatFields)[]) (old as Record<string, unknown>)[key] = meta[key];
  return { old, next, modifies };
}
