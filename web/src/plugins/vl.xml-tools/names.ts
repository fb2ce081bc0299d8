// XML 1.0 names (fifth edition), as ranges of code points.
const START_RANGES = [
  0x3a, 0x3a, 0x41, 0x5a, 0x5f, 0x5f, 0x61, 0x7a, 0xc0, 0xd6, 0xd8, 0xf6, 0xf8, 0x2ff, 0x370, 0x37d, 0x37f, 0x1fff,
  0x200c, 0x200d, 0x2070, 0x218f, 0x2c00, 0x2fef, 0x3001, 0xd7ff, 0xf900, 0xfdcf, 0xfdf0, 0xfffd, 0x10000, 0xeffff,
];
const EXTRA_NAME_RANGES = [0x2d, 0x2e, 0x30, 0x39, 0xb7, 0xb7, 0x300, 0x36f, 0x203f, 0x2040];

function inRanges(ranges: readonly number[], code: number): boolean {
  for (let i = 0; i < ranges.length; i += 2) if (code >= ranges[i] && code <= ranges[i + 1]) return true;
  return false;
}

// Most names are ASCII: 1 for a name-start character, 2 for a name character only.
const ASCII = new Uint8Array(128);
for (let code = 0; code < 128; code++) {
  if (inRanges(START_RANGES, code)) ASCII[code] = 1;
  else if (inRanges(EXTRA_NAME_RANGES, code)) ASCII[code] = 2;
}

export function isNameStart(code: number): boolean {
  return code < 128 ? ASCII[code] === 1 : inRanges(START_RANGES, code);
}

export function isNameChar(code: number): boolean {
  if (code < 128) return ASCII[code] !== 0;
  return inRanges(START_RANGES, code) || inRanges(EXTRA_NAME_RANGES, code);
}

/** The end of the name starting at `at`, or `at` when no name starts there. */
export function nameEnd(text: string, at: number): number {
  let pos = at;
  for (;;) {
    const code = text.codePointAt(pos);
    if (code === undefined || !(pos === at ? isNameStart(code) : isNameChar(code))) return pos;
    pos += code > 0xffff ? 2 : 1;
  }
}

/** Whether XML allows the character anywhere in a document. */
export function isXmlChar(code: number): boolean {
  return (
    code === 0x09 ||
    code === 0x0a ||
    code === 0x0d ||
    (code >= 0x20 && code <= 0xd7ff) ||
    (code >= 0xe000 && code <= 0xfffd) ||
    (code >= 0x10000 && code <= 0x10ffff)
  );
}
