import { StreamLanguage } from '@codemirror/language';
import { highlightTree, tags, type Tag } from '@lezer/highlight';
import { describe, expect, it } from 'vitest';
import {
  ownTags,
  ownTokenHighlighter,
  ownTokenTable,
  type OwnTokenName,
} from '../../src/services/languages/own-tokens';

// One token per word, styled with the word itself.
const language = StreamLanguage.define<null>({
  name: 'words',
  startState: () => null,
  token: (stream) => (stream.eatSpace() ? null : (stream.match(/^\S+/), stream.current())),
  tokenTable: ownTokenTable,
});

function classesOf(text: string): string[] {
  const out: string[] = [];
  highlightTree(language.parser.parse(text), ownTokenHighlighter, (_from, _to, classes) => out.push(classes));
  return out;
}

describe('own highlight tags', () => {
  it.each<[OwnTokenName, Tag | null, string]>([
    ['vlVariable', tags.variableName, 'vl-tok-variable-special'],
    ['logError', null, 'vl-tok-log-error'],
    ['logTrace', null, 'vl-tok-log-trace'],
    ['logTime', tags.literal, 'vl-tok-log-time'],
    ['hexStart', tags.processingInstruction, 'vl-tok-hex-start'],
    ['hexCount', tags.number, 'vl-tok-hex-count'],
    ['hexAddress', tags.labelName, 'vl-tok-hex-address'],
    ['hexType', tags.keyword, 'vl-tok-hex-type'],
    ['hexData', null, 'vl-tok-hex-data'],
    ['hexDataOdd', null, 'vl-tok-hex-data-odd'],
    ['hexChecksum', tags.atom, 'vl-tok-hex-checksum'],
    ['hexBad', tags.invalid, 'vl-tok-hex-bad'],
    ['errorFile', tags.typeName, 'vl-tok-error-file'],
    ['csv0', null, 'vl-tok-csv-0'],
    ['csv9', null, 'vl-tok-csv-9'],
  ])('%s derives from %s and has the class %s', (name, parent, className) => {
    // The tag's set lists the tag itself, then its parents.
    expect(ownTags[name].set[1] ?? null).toBe(parent);
    expect(classesOf(name)).toEqual([className]);
  });
});
