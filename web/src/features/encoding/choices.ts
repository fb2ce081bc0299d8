// Encoding choices: the five variants, labels and the legacy ("ANSI") encoding.
import type { EncodingInfo } from '../../backend/types';

export type VariantId = 'ansi' | 'utf8' | 'utf8Bom' | 'utf16beBom' | 'utf16leBom';

export interface Variant {
  id: VariantId;
  encoding: string;
  bom: boolean;
  label: string;
}

export const VARIANTS: readonly Variant[] = [
  { id: 'ansi', encoding: 'ansi', bom: false, label: 'ANSI' },
  { id: 'utf8', encoding: 'utf-8', bom: false, label: 'UTF-8' },
  { id: 'utf8Bom', encoding: 'utf-8', bom: true, label: 'UTF-8-BOM' },
  { id: 'utf16beBom', encoding: 'utf-16be', bom: true, label: 'UTF-16 BE BOM' },
  { id: 'utf16leBom', encoding: 'utf-16le', bom: true, label: 'UTF-16 LE BOM' },
];

const MARKED = new Set(['utf-8', 'utf-16le', 'utf-16be']);

export interface Choice {
  encoding: string;
  bom?: boolean;
}

export interface ResolvedChoice {
  /** A catalogue id. */
  encoding: string;
  /** Given only for the Unicode encodings; false for every other one. */
  bom: boolean | undefined;
}

/** The choice with "ansi" resolved; null when the encoding is unknown. */
export function resolveChoice(
  choice: unknown,
  ansi: string,
  catalogue: readonly EncodingInfo[],
): ResolvedChoice | null {
  const raw = (choice as { encoding?: unknown } | null)?.encoding;
  if (typeof raw !== 'string') return null;
  const name = raw.trim().toLowerCase();
  const encoding = name === 'ansi' ? ansi : catalogue.find((e) => e.id.toLowerCase() === name)?.id;
  if (!encoding) return null;
  const bom = (choice as { bom?: unknown }).bom;
  if (!MARKED.has(encoding)) return { encoding, bom: false };
  return { encoding, bom: typeof bom === 'boolean' ? bom : undefined };
}

/** The mark when none is given: on for the two UTF-16 encodings. */
export function defaultBom(encoding: string): boolean {
  return encoding === 'utf-16le' || encoding === 'utf-16be';
}
