// The token names shared by our own stream language modes, their highlight tags and the classes
// that themes colour.
import { syntaxHighlighting } from '@codemirror/language';
import { EditorView } from '@codemirror/view';
import { Tag, tagHighlighter, tags } from '@lezer/highlight';
import type { Extension } from '@codemirror/state';
import './own-tokens.css';

const csvTags = Object.fromEntries(Array.from({ length: 10 }, (_, i) => [`csv${i}`, Tag.define()])) as Record<
  `csv${0 | 1 | 2 | 3 | 4 | 5 | 6 | 7 | 8 | 9}`,
  Tag
>;

// Tags with a parent fall back to the parent's theme colour where our class is not styled.
export const ownTags = {
  vlVariable: Tag.define(tags.variableName),
  logError: Tag.define(),
  logWarn: Tag.define(),
  logInfo: Tag.define(),
  logDebug: Tag.define(),
  logTrace: Tag.define(),
  logTime: Tag.define(tags.literal),
  hexStart: Tag.define(tags.processingInstruction),
  hexCount: Tag.define(tags.number),
  hexAddress: Tag.define(tags.labelName),
  hexType: Tag.define(tags.keyword),
  hexData: Tag.define(),
  hexDataOdd: Tag.define(),
  hexChecksum: Tag.define(tags.atom),
  hexBad: Tag.define(tags.invalid),
  errorFile: Tag.define(tags.typeName),
  ...csvTags,
} as const;

export type OwnTokenName = keyof typeof ownTags;

/** The `tokenTable` of a stream parser that uses our token names. */
export const ownTokenTable: Record<string, Tag> = { ...ownTags };

const hyphenated = (name: string) => name.replace(/[A-Z]/g, (c) => `-${c.toLowerCase()}`).replace(/(\d)$/, '-$1');

export const OWN_TOKEN_CLASSES = Object.fromEntries(
  (Object.keys(ownTags) as OwnTokenName[]).map((name) => [
    name,
    name === 'vlVariable' ? 'vl-tok-variable-special' : `vl-tok-${hyphenated(name)}`,
  ]),
) as Record<OwnTokenName, string>;

/** The class's own property, then the theme property it falls back to. */
const colour = (name: OwnTokenName, fallback: string) => `var(--${OWN_TOKEN_CLASSES[name]}, var(${fallback}))`;

const STYLES: Record<OwnTokenName, Record<string, string>> = {
  vlVariable: { color: colour('vlVariable', '--vl-tok-constant') },
  logError: { color: colour('logError', '--vl-tok-deleted'), fontWeight: 'bold' },
  logWarn: { color: colour('logWarn', '--vl-tok-changed'), fontWeight: 'bold' },
  logInfo: { color: colour('logInfo', '--vl-tok-keyword') },
  logDebug: { color: colour('logDebug', '--vl-tok-type') },
  logTrace: { color: colour('logTrace', '--vl-tok-doc-comment') },
  logTime: { color: colour('logTime', '--vl-tok-preprocessor') },
  hexStart: { color: colour('hexStart', '--vl-tok-preprocessor'), fontWeight: 'bold' },
  hexCount: { color: colour('hexCount', '--vl-tok-number') },
  hexAddress: { color: colour('hexAddress', '--vl-tok-label') },
  hexType: { color: colour('hexType', '--vl-tok-keyword'), fontWeight: 'bold' },
  hexData: { color: colour('hexData', '--vl-editor-fg') },
  hexDataOdd: { color: colour('hexDataOdd', '--vl-tok-hex-data-odd-fallback') },
  hexChecksum: { color: colour('hexChecksum', '--vl-tok-constant') },
  hexBad: {
    color: colour('hexBad', '--vl-tok-invalid'),
    backgroundColor: 'var(--vl-tok-hex-bad-bg, #ff404024)',
  },
  errorFile: { color: colour('errorFile', '--vl-tok-link'), textDecoration: 'underline' },
  ...(Object.fromEntries(
    Object.keys(csvTags).map((name) => [name, { color: `var(--${OWN_TOKEN_CLASSES[name as OwnTokenName]})` }]),
  ) as unknown as Record<keyof typeof csvTags, Record<string, string>>),
};

/** Gives each own token its class. */
export const ownTokenHighlighter = tagHighlighter(
  (Object.keys(OWN_TOKEN_CLASSES) as OwnTokenName[]).map((name) => ({
    tag: ownTags[name],
    class: OWN_TOKEN_CLASSES[name],
  })),
);

/** Gives the own tokens their classes, coloured by the theme's custom properties. */
export const ownTokenHighlighting: Extension = [
  syntaxHighlighting(ownTokenHighlighter),
  EditorView.baseTheme(
    Object.fromEntries(
      (Object.keys(STYLES) as OwnTokenName[]).map((name) => [
        `& .cm-content .${OWN_TOKEN_CLASSES[name]}`,
        STYLES[name],
      ]),
    ),
  ),
];
