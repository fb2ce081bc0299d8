// The highlight tags of user-defined languages. Each derives from a standard tag, so the theme's
// colours apply unless the definition's style sets its own, and carries its style's class.
import { Tag, tags } from '@lezer/highlight';
import type { UdlStyleName } from './model';

const KEYWORD_PARENTS = [
  tags.keyword,
  tags.typeName,
  tags.propertyName,
  tags.atom,
  tags.attributeName,
  tags.tagName,
  tags.labelName,
  tags.meta,
];
const DELIMITER_PARENTS = [
  tags.string,
  tags.character,
  tags.regexp,
  tags.attributeValue,
  tags.string,
  tags.string,
  tags.string,
  tags.string,
];

interface TokenKind {
  name: string;
  tag: Tag;
  style: UdlStyleName;
}

const kinds: TokenKind[] = [
  { name: 'udlDefault', tag: Tag.define(), style: 'DEFAULT' },
  { name: 'udlComment', tag: Tag.define(tags.blockComment), style: 'COMMENTS' },
  { name: 'udlCommentOpen', tag: Tag.define(tags.blockComment), style: 'COMMENTS' },
  { name: 'udlCommentClose', tag: Tag.define(tags.blockComment), style: 'COMMENTS' },
  { name: 'udlLineComment', tag: Tag.define(tags.lineComment), style: 'LINE COMMENTS' },
  { name: 'udlNumber', tag: Tag.define(tags.number), style: 'NUMBERS' },
  ...KEYWORD_PARENTS.map((parent, i) => ({
    name: `udlKeyword${i + 1}`,
    tag: Tag.define(parent),
    style: `KEYWORDS${i + 1}` as UdlStyleName,
  })),
  { name: 'udlOperator', tag: Tag.define(tags.operator), style: 'OPERATORS' },
  ...(['Open', 'Middle', 'Close'] as const).flatMap((part) => [
    { name: `udlFold1${part}`, tag: Tag.define(tags.bracket), style: 'FOLDER IN CODE1' as const },
    { name: `udlFold2${part}`, tag: Tag.define(tags.controlKeyword), style: 'FOLDER IN CODE2' as const },
    { name: `udlFoldComment${part}`, tag: Tag.define(tags.comment), style: 'FOLDER IN COMMENT' as const },
  ]),
  ...DELIMITER_PARENTS.map((parent, i) => ({
    name: `udlDelimiter${i + 1}`,
    tag: Tag.define(parent),
    style: `DELIMITERS${i + 1}` as UdlStyleName,
  })),
];

/** "vl-udl-" and the style name in lower case with blanks as "-". */
export function udlStyleClass(style: UdlStyleName): string {
  return `vl-udl-${style.toLowerCase().replace(/ /g, '-')}`;
}

export const udlTokenTable: Record<string, Tag> = Object.fromEntries(kinds.map((k) => [k.name, k.tag]));

/** Each tag with the class of its style. */
export const udlTagClasses: { tag: Tag; class: string }[] = kinds.map((k) => ({
  tag: k.tag,
  class: udlStyleClass(k.style),
}));
