// The git commands' names, known at start-up; their work loads when one first runs.

const DOCUMENT_WHEN = 'hasDocument && !pagedDocument';

/** Opens the compare view between a text and the active document (the compare feature's service). */
export type CompareToText = (title: string, text: string) => void | Promise<void>;

/** The git commands: id, name (the text key and the work), when they are enabled. */
export const COMMANDS = [
  ['tools.gitCompareHead', 'compareHead', DOCUMENT_WHEN],
  ['tools.gitBlameLine', 'blameLine', DOCUMENT_WHEN],
  ['tools.gitNextChange', 'nextChange', DOCUMENT_WHEN],
  ['tools.gitPrevChange', 'prevChange', DOCUMENT_WHEN],
  ['tools.gitRevertHunk', 'revertHunk', 'editorWritable && !pagedDocument'],
  ['tools.gitExportPatch', 'exportPatch', DOCUMENT_WHEN],
  ['tools.gitRefresh', 'refresh', DOCUMENT_WHEN],
] as const;

export type GitCommandName = (typeof COMMANDS)[number][1];
