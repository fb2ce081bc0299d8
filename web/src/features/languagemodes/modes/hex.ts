// The stream modes of the HEX record formats: each line is read as one record and its fields are
// handed out as tokens.
import type { StreamParser } from '@codemirror/language';
import { HEX_FORMAT_DATA } from './record-data';
import { ownTokenTable, type OwnTokenName } from '../../../services/languages/own-tokens';
import { HEX_READERS, type HexField, type HexFieldKind, type HexFormat } from './hex-records';

const TOKENS: Record<HexFieldKind, OwnTokenName> = {
  start: 'hexStart',
  count: 'hexCount',
  length: 'hexCount',
  address: 'hexAddress',
  type: 'hexType',
  data: 'hexData',
  dataOdd: 'hexDataOdd',
  checksum: 'hexChecksum',
  stray: 'hexBad',
};

export const hexToken = (field: HexField): OwnTokenName => (field.bad ? 'hexBad' : TOKENS[field.kind]);

interface HexState {
  fields: HexField[];
}

export function hexMode(format: HexFormat): StreamParser<HexState> {
  const read = HEX_READERS[format];
  return {
    name: format === 'intel' ? 'ihex' : format === 'srec' ? 'srec' : 'tehex',
    startState: () => ({ fields: [] }),
    // The fields are replaced at each line start and never changed in place.
    copyState: (state) => ({ fields: state.fields }),
    token(stream, state) {
      if (stream.sol()) state.fields = read(stream.string).fields;
      const field = state.fields.find((f) => f.to > stream.pos);
      if (!field) {
        stream.skipToEnd();
        return null;
      }
      if (field.from > stream.pos) {
        stream.pos = field.from;
        return null;
      }
      stream.pos = field.to;
      return hexToken(field);
    },
    tokenTable: ownTokenTable,
    languageData: { [HEX_FORMAT_DATA]: format },
  };
}
