// The line commands' names, known at start-up; their work loads when one first runs.

const READ_WHEN = 'hasDocument && !pagedDocument';
const WRITE_WHEN = 'editorWritable && !pagedDocument';

/** Each command: its name, when it is enabled, and whether a macro records it. */
export const COMMANDS = [
  ['filterLines', READ_WHEN, false],
  ['decorateLines', WRITE_WHEN, false],
  ['splitJoinLines', WRITE_WHEN, false],
  ['naturalSortLines', WRITE_WHEN, true],
  ['extractUrls', READ_WHEN, false],
  ['extractEmails', READ_WHEN, false],
  ['extractIps', READ_WHEN, false],
  ['countDuplicateLines', READ_WHEN, false],
  ['wordFrequency', READ_WHEN, false],
] as const;

export type TextExtractName = (typeof COMMANDS)[number][0];
