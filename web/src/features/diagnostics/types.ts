// A problem found in a document by one of the live checks.
export type { Diagnostic, DiagnosticSource, Severity } from './marks';

/** The checks stop collecting at this count. */
export const MAX_DIAGNOSTICS = 120;
export const MAX_TABLE_DIAGNOSTICS = 50;
/** Longer texts are not checked. */
export const MAX_CHECKED_LENGTH = 524_288;
