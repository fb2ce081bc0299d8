// Names of encodings as the user sees them, and the legacy ("ANSI") encoding the
// "files.ansiEncoding" setting selects. Documents, the status bar and the Encoding menu all use
// these, so that every place names a document's encoding the same way.

export interface EncodingEntry {
  id: string;
  label?: string;
  group?: string;
}

/** The catalogue's name of an encoding ("Windows-1252"), else its id. */
export function encodingName(id: string, catalogue: readonly EncodingEntry[]): string {
  return catalogue.find((e) => e.id === id)?.label ?? id;
}

/** The short label of an encoding with its byte-order mark; `ansi` (the legacy encoding) reads "ANSI". */
export function encodingLabel(
  encoding: string,
  bom: boolean,
  ansi: string,
  catalogue: readonly EncodingEntry[],
): string {
  if (encoding === 'utf-8') return bom ? 'UTF-8-BOM' : 'UTF-8';
  if (encoding === 'utf-16le' && bom) return 'UTF-16 LE BOM';
  if (encoding === 'utf-16be' && bom) return 'UTF-16 BE BOM';
  if (encoding === ansi) return 'ANSI';
  return encodingName(encoding, catalogue);
}

/** Like `encodingLabel`, with the legacy encoding named: "ANSI (Windows-1252)". */
export function encodingDisplayLabel(
  encoding: string,
  bom: boolean,
  ansi: string,
  catalogue: readonly EncodingEntry[],
): string {
  const label = encodingLabel(encoding, bom, ansi, catalogue);
  return label === 'ANSI' ? `ANSI (${encodingName(ansi, catalogue)})` : label;
}

/** The legacy encoding when the setting names none: by the UI language. */
function defaultAnsiEncoding(locale: string): string {
  return /^tr(?:[-_]|$)/i.test(locale) ? 'windows-1254' : 'windows-1252';
}

const loggedAnsi = new Set<string>();

/** The legacy encoding handed to detection, from "files.ansiEncoding" and the UI language. */
export function resolveAnsiEncoding(setting: unknown, locale: string, catalogue: readonly EncodingEntry[]): string {
  const fallback = defaultAnsiEncoding(locale);
  const raw = typeof setting === 'string' ? setting.trim().toLowerCase() : '';
  if (raw === '' || raw === 'auto' || raw.startsWith('utf')) return fallback;
  const legacy = catalogue.filter((e) => e.group !== 'unicode').map((e) => e.id.toLowerCase());
  if (legacy.includes(raw)) return raw;
  const codePage = /^(?:cp|win|windows)[-_ ]?(\d+)$/.exec(raw)?.[1] ?? null;
  if (codePage !== null) {
    const n = Number(codePage);
    if ((n >= 1250 && n <= 1259) || n === 874) {
      const id = `windows-${n}`;
      if (legacy.includes(id)) return id;
    }
  }
  const written = String(setting);
  if (!loggedAnsi.has(written)) {
    loggedAnsi.add(written);
    console.warn(`[vantorel] files.ansiEncoding: unknown encoding "${written}", using ${fallback}`);
  }
  return fallback;
}

/** The groups of the Encoding menu's character sets, in menu order (Unicode has entries of its own). */
export const MENU_GROUPS = [
  'arabic',
  'baltic',
  'celtic',
  'cyrillic',
  'centralEuropean',
  'chinese',
  'easternEuropean',
  'greek',
  'hebrew',
  'japanese',
  'korean',
  'northEuropean',
  'thai',
  'turkish',
  'westernEuropean',
  'vietnamese',
] as const;

/** The catalogue's encodings per menu group, in group order, empty groups left out. */
export function groupedCatalogue<T extends EncodingEntry>(
  catalogue: readonly T[],
): { group: (typeof MENU_GROUPS)[number]; encodings: T[] }[] {
  return MENU_GROUPS.map((group) => ({ group, encodings: catalogue.filter((e) => e.group === group) })).filter(
    (g) => g.encodings.length > 0,
  );
}

/**
 * The Encoding menu entry that names a document's encoding, as its `choice` argument: "ansi" for
 * the legacy encoding, a Unicode encoding with "-bom" when it carries the mark, else its id.
 */
export function encodingChoice(encoding: string, bom: boolean, ansi: string): string {
  if (encoding === ansi && !bom) return 'ansi';
  return bom ? `${encoding}-bom` : encoding;
}
