// Readers of one line of Intel HEX, Motorola S-record and Tektronix extended HEX. Each splits the
// line into fields and checks the byte count and checksum, so that the mode can mark bad fields and
// the tooltip can say what is wrong.

export type HexFormat = 'intel' | 'srec' | 'tek';
export type HexFieldKind =
  'start' | 'count' | 'address' | 'type' | 'data' | 'dataOdd' | 'checksum' | 'length' | 'stray';

export interface HexField {
  from: number;
  to: number;
  kind: HexFieldKind;
  bad: boolean;
}

export interface HexRecord {
  format: HexFormat;
  fields: HexField[];
  type: number | null;
  typeValid: boolean;
  count: number | null;
  expectedCount: number | null;
  address: number | null;
  dataLength: number;
  checksum: number | null;
  expectedChecksum: number | null;
}

const HEX = /^[0-9A-Fa-f]$/;
const isHex = (c: string | undefined) => c !== undefined && HEX.test(c);

/** Where the record starts: after leading blanks. */
const firstNonBlank = (text: string) => text.length - text.trimStart().length;
/** Where the record's text ends: before trailing blanks. */
const lastNonBlank = (text: string) => text.trimEnd().length;

function newRecord(format: HexFormat): HexRecord {
  return {
    format,
    fields: [],
    type: null,
    typeValid: false,
    count: null,
    expectedCount: null,
    address: null,
    dataLength: 0,
    checksum: null,
    expectedChecksum: null,
  };
}

function pushStray(record: HexRecord, from: number, to: number, text?: string): void {
  if (text !== undefined) while (from < to && /\s/.test(text[from]!)) from++;
  if (to > from) record.fields.push({ from, to, kind: 'stray', bad: true });
}

/** The byte pairs from `pos` while both characters are hexadecimal. */
function readBytes(text: string, pos: number, end: number): number[] {
  const bytes: number[] = [];
  for (let i = pos; i + 1 < end && isHex(text[i]) && isHex(text[i + 1]); i += 2) {
    bytes.push(parseInt(text.slice(i, i + 2), 16));
  }
  return bytes;
}

const sum = (bytes: readonly number[]) => bytes.reduce((total, b) => total + b, 0);
const bigEndian = (bytes: readonly number[]) => bytes.reduce((value, b) => value * 256 + b, 0);

/** Data bytes alternate between two kinds so that neighbours can be told apart. */
function pushData(record: HexRecord, from: number, bytes: number): void {
  for (let i = 0; i < bytes; i++) {
    record.fields.push({
      from: from + 2 * i,
      to: from + 2 * i + 2,
      kind: i % 2 === 0 ? 'data' : 'dataOdd',
      bad: false,
    });
  }
}

const INTEL_DATA = 0;

/** ":", count, address, type, data and checksum, all byte pairs. */
export function parseIntelHex(text: string): HexRecord {
  const record = newRecord('intel');
  const start = firstNonBlank(text);
  const end = lastNonBlank(text);
  if (text[start] !== ':') {
    pushStray(record, start, end, text);
    return record;
  }
  record.fields.push({ from: start, to: start + 1, kind: 'start', bad: false });
  const at = start + 1;
  const bytes = readBytes(text, at, end);
  const n = bytes.length;
  const complete = n >= 5;
  if (n >= 1) {
    record.count = bytes[0]!;
    record.expectedCount = complete ? n - 5 : null;
    record.fields.push({ from: at, to: at + 2, kind: 'count', bad: record.count !== record.expectedCount });
  }
  if (n >= 2) {
    const addressBytes = bytes.slice(1, Math.min(n, 3));
    record.address = bigEndian(addressBytes);
    record.fields.push({ from: at + 2, to: at + 2 + 2 * addressBytes.length, kind: 'address', bad: false });
  }
  if (n >= 4) {
    record.type = bytes[3]!;
    record.typeValid = record.type <= 5;
    record.fields.push({ from: at + 6, to: at + 8, kind: 'type', bad: !record.typeValid });
  }
  if (complete) {
    const dataBytes = n - 5;
    if (record.type === INTEL_DATA || !record.typeValid) {
      record.dataLength = dataBytes;
      pushData(record, at + 8, dataBytes);
    } else if (dataBytes > 0) {
      // The payload of the other record types is an address.
      record.fields.push({ from: at + 8, to: at + 8 + 2 * dataBytes, kind: 'address', bad: false });
    }
    record.checksum = bytes[n - 1]!;
    record.expectedChecksum = (256 - (sum(bytes.slice(0, n - 1)) % 256)) % 256;
    const from = at + 2 * (n - 1);
    record.fields.push({ from, to: from + 2, kind: 'checksum', bad: record.checksum !== record.expectedChecksum });
  }
  pushStray(record, at + 2 * n, end, text);
  return record;
}

/** Address bytes of the S-record types 0 to 9; type 4 has none and is invalid. */
const SREC_ADDRESS = [2, 2, 3, 4, 0, 2, 3, 4, 3, 2] as const;
const SREC_DATA_TYPES = new Set([0, 1, 2, 3]);

/** "S", a type digit, count, address, data and checksum. */
export function parseSRecord(text: string): HexRecord {
  const record = newRecord('srec');
  const start = firstNonBlank(text);
  const end = lastNonBlank(text);
  if (text[start] !== 'S') {
    pushStray(record, start, end, text);
    return record;
  }
  record.fields.push({ from: start, to: start + 1, kind: 'start', bad: false });
  const typeChar = text[start + 1];
  if (typeChar === undefined || !/^[0-9]$/.test(typeChar) || start + 1 >= end) {
    pushStray(record, start + 1, end, text);
    return record;
  }
  record.type = Number(typeChar);
  record.typeValid = record.type !== 4;
  record.fields.push({ from: start + 1, to: start + 2, kind: 'type', bad: !record.typeValid });
  const at = start + 2;
  const bytes = readBytes(text, at, end);
  const n = bytes.length;
  const addressBytes = SREC_ADDRESS[record.type]!;
  if (n >= 1) {
    record.count = bytes[0]!;
    const after = n - 1;
    const longEnough = after >= addressBytes + 1;
    record.expectedCount = longEnough ? after : addressBytes + 1;
    record.fields.push({ from: at, to: at + 2, kind: 'count', bad: !longEnough || record.count !== after });
    const inAddress = Math.min(addressBytes, after);
    if (inAddress > 0) {
      record.address = bigEndian(bytes.slice(1, 1 + inAddress));
      record.fields.push({ from: at + 2, to: at + 2 + 2 * inAddress, kind: 'address', bad: false });
    }
    if (longEnough) {
      const dataBytes = after - addressBytes - 1;
      if (SREC_DATA_TYPES.has(record.type) || !record.typeValid) {
        record.dataLength = dataBytes;
        pushData(record, at + 2 + 2 * addressBytes, dataBytes);
      } else {
        pushStray(record, at + 2 + 2 * addressBytes, at + 2 + 2 * (addressBytes + dataBytes), text);
      }
      record.checksum = bytes[n - 1]!;
      record.expectedChecksum = ~sum(bytes.slice(0, n - 1)) & 0xff;
      const from = at + 2 * (n - 1);
      record.fields.push({ from, to: from + 2, kind: 'checksum', bad: record.checksum !== record.expectedChecksum });
    }
  }
  pushStray(record, at + 2 * n, end, text);
  return record;
}

/** The value of a character in a Tektronix checksum. */
export function tekValue(c: string): number {
  const code = c.charCodeAt(0);
  if (code >= 48 && code <= 57) return code - 48;
  if (code >= 65 && code <= 90) return code - 65 + 10;
  if (code >= 97 && code <= 122) return code - 97 + 40;
  switch (c) {
    case '$':
      return 36;
    case '%':
      return 37;
    case '.':
      return 38;
    case '_':
      return 39;
    default:
      return 0;
  }
}

const TEK_TYPES = new Set([3, 6, 8]);
const TEK_SYMBOL = 3;
const TEK_DATA = 6;

/** "%", a two-digit length, a type digit, a two-digit checksum, then the address and data or the symbol text. */
export function parseTekHex(text: string): HexRecord {
  const record = newRecord('tek');
  const start = firstNonBlank(text);
  const end = lastNonBlank(text);
  if (text[start] !== '%') {
    pushStray(record, start, end, text);
    return record;
  }
  record.fields.push({ from: start, to: start + 1, kind: 'start', bad: false });
  let pos = start + 1;
  const lengthOk = isHex(text[pos]) && isHex(text[pos + 1]) && pos + 2 <= end;
  if (!lengthOk) {
    pushStray(record, pos, end, text);
    return record;
  }
  record.count = parseInt(text.slice(pos, pos + 2), 16);
  record.expectedCount = end - (start + 1);
  record.fields.push({ from: pos, to: pos + 2, kind: 'count', bad: record.count !== record.expectedCount });
  pos += 2;
  if (pos >= end || !/^[0-9]$/.test(text[pos]!)) {
    pushStray(record, pos, end, text);
    return record;
  }
  record.type = Number(text[pos]);
  record.typeValid = TEK_TYPES.has(record.type);
  record.fields.push({ from: pos, to: pos + 1, kind: 'type', bad: !record.typeValid });
  pos += 1;
  if (!(isHex(text[pos]) && isHex(text[pos + 1]) && pos + 2 <= end)) {
    pushStray(record, pos, end, text);
    return record;
  }
  const checksumAt = pos;
  record.checksum = parseInt(text.slice(pos, pos + 2), 16);
  let total = 0;
  for (let i = start + 1; i < end; i++) if (i !== checksumAt && i !== checksumAt + 1) total += tekValue(text[i]!);
  record.expectedChecksum = total % 256;
  const checksumField: HexField = {
    from: pos,
    to: pos + 2,
    kind: 'checksum',
    bad: record.checksum !== record.expectedChecksum,
  };
  record.fields.push(checksumField);
  pos += 2;
  if (record.type === TEK_SYMBOL) {
    if (pos < end) record.fields.push({ from: pos, to: end, kind: 'data', bad: false });
    return record;
  }
  if (pos >= end) return record;
  if (!isHex(text[pos])) {
    pushStray(record, pos, end, text);
    return record;
  }
  const digits = parseInt(text[pos]!, 16) || 16;
  record.fields.push({ from: pos, to: pos + 1, kind: 'length', bad: false });
  pos += 1;
  let addressEnd = pos;
  while (addressEnd < pos + digits && addressEnd < end && isHex(text[addressEnd])) addressEnd++;
  if (addressEnd > pos) {
    record.address = parseInt(text.slice(pos, addressEnd), 16);
    record.fields.push({ from: pos, to: addressEnd, kind: 'address', bad: addressEnd < pos + digits });
  }
  pos = addressEnd;
  if (record.type === TEK_DATA) {
    const bytes = readBytes(text, pos, end);
    record.dataLength = bytes.length;
    pushData(record, pos, bytes.length);
    pos += 2 * bytes.length;
  }
  pushStray(record, pos, end, text);
  return record;
}

export const HEX_READERS: Record<HexFormat, (text: string) => HexRecord> = {
  intel: parseIntelHex,
  srec: parseSRecord,
  tek: parseTekHex,
};
