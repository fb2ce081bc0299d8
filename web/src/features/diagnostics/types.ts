// A problem found in a document by one of the live checks.
export type Severity = 'error' | 'warning';
export type DiagnosticSource = 'json' | 'jsonc' | 'yaml' | 'xml' | 'env' | 'csv' | 'tsv' | 'syntax' | 'brackets';

export interface Diagnostic {
  /** Character offsets. */
  from: number;
  to: number;
  /** 1-based. */
  line: number;
  col: number;
  severity: Severity;
  source: DiagnosticSource;
  message: string;
}

/** The checks stop collecting at this count. */
export const MAX_DIAGNOSTICS = 120;
export const MAX_TABLE_DIAGNOSTICS = 50;
/** Longer texts are not checked. */
export const MAX_CHECKED_LENGTH = 524_288;
