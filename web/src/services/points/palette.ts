// The command palette, for features that open it on one of their own prefixes. The palette
// feature provides it.
import { serviceKey } from '../extension-points';

export interface CommandPaletteService {
  /** Opens the palette with `prefix` typed (">" commands, "@" symbols, ":" line, "" files). */
  open(prefix?: string): void;
}

export const COMMAND_PALETTE = serviceKey<CommandPaletteService>('palette.service');
