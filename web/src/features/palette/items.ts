// The rows of the palette and what accepting one does.
export type PaletteMode = 'files' | 'commands' | 'line' | 'symbols' | 'help';

/** Modes in the order their prefixes are tested; files takes everything else. */
export const MODES: readonly { mode: PaletteMode; prefix: string }[] = [
  { mode: 'files', prefix: '' },
  { mode: 'commands', prefix: '>' },
  { mode: 'line', prefix: ':' },
  { mode: 'symbols', prefix: '@' },
  { mode: 'help', prefix: '?' },
];

export type PaletteAction =
  | { type: 'command'; id: string }
  | { type: 'document'; id: string }
  | { type: 'recent'; path: string }
  | { type: 'source'; source: string; value: unknown }
  | { type: 'symbol'; key: string }
  | { type: 'line'; line: number; column: number }
  | { type: 'prefix'; prefix: string };

export type PaletteKind = 'command' | 'document' | 'recent' | 'file' | 'symbol' | 'line' | 'prefix' | 'hint';

export interface PaletteItem {
  key: string;
  kind: PaletteKind | string;
  group?: string;
  label: string;
  labelMatches?: number[];
  category?: string;
  categoryMatches?: number[];
  detail?: string;
  detailMatches?: number[];
  description?: string;
  descriptionMatches?: number[];
  badge?: string;
  badgeKind?: string;
  keyLabel?: string;
  checked?: boolean;
  dirty?: boolean;
  action?: PaletteAction;
  completion?: string;
}

export function modeOf(input: string): { mode: PaletteMode; text: string } {
  const first = input.charAt(0);
  const found = MODES.find((m) => m.prefix !== '' && m.prefix === first);
  if (found) return { mode: found.mode, text: input.slice(1).trim() };
  return { mode: 'files', text: input.trim() };
}

export const prefixOf = (mode: PaletteMode): string => MODES.find((m) => m.mode === mode)!.prefix;

export const hint = (key: string, label: string, description?: string): PaletteItem =>
  description === undefined ? { key, kind: 'hint', label } : { key, kind: 'hint', label, description };
