// The token names shared by our own stream language modes, their highlight tags and the classes
// that themes colour.
import { syntaxHighlighting } from '@codemirror/language';
import { EditorView } from '@codemirror/view';
import { Tag, tagHighlighter, tags } from '@lezer/highlight';
import type { Extension } from '@codemirror/state';

export const ownTags = {
  vlVariable: Tag.define(tags.variableName),
  logError: Tag.define(),
  logWarn: Tag.define(),
  logInfo: Tag.define(),
  logDebug: Tag.define(),
  logTrace: Tag.define(),
  logTime: Tag.define(tags.literal),
} as const;

export type OwnTokenName = keyof typeof ownTags;

/** The `tokenTable` of a stream parser that uses our token names. */
export const ownTokenTable: Record<string, Tag> = { ...ownTags };

export const OWN_TOKEN_CLASSES: Record<OwnTokenName, string> = {
  vlVariable: 'vl-tok-variable-special',
  logError: 'vl-tok-log-error',
  logWarn: 'vl-tok-log-warn',
  logInfo: 'vl-tok-log-info',
  logDebug: 'vl-tok-log-debug',
  logTrace: 'vl-tok-log-trace',
  logTime: 'vl-tok-log-time',
};

const v = (name: string, fallback: string) => `var(${name}, ${fallback})`;

/** Gives the own tokens their classes, coloured by the theme's custom properties. */
export const ownTokenHighlighting: Extension = [
  syntaxHighlighting(
    tagHighlighter(
      (Object.keys(OWN_TOKEN_CLASSES) as OwnTokenName[]).map((name) => ({
        tag: ownTags[name],
        class: OWN_TOKEN_CLASSES[name],
      })),
    ),
  ),
  EditorView.baseTheme({
    '.vl-tok-variable-special': { color: v('--vl-tok-variable-special', '#b5478b') },
    '.vl-tok-log-error': { color: v('--vl-tok-log-error', '#d1242f'), fontWeight: 'bold' },
    '.vl-tok-log-warn': { color: v('--vl-tok-log-warn', '#b35900') },
    '.vl-tok-log-info': { color: v('--vl-tok-log-info', '#0969da') },
    '.vl-tok-log-debug': { color: v('--vl-tok-log-debug', '#6e7781') },
    '.vl-tok-log-trace': { color: v('--vl-tok-log-trace', '#8c959f') },
    '.vl-tok-log-time': { color: v('--vl-tok-log-time', '#1a7f37') },
  }),
];
