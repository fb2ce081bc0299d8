// Which large-file mode a file of a given size opens in.
import { MIB, positiveOr } from './model';

export type LargeFileMode = 'restricted' | 'paged';

/** Thresholds in MiB as the settings hold them; a value that is not a positive number reads as 16 and 64. */
export function largeFileMode(
  size: number,
  settings: { restrictedMB: unknown; pagedMB: unknown },
): LargeFileMode | null {
  if (size >= positiveOr(settings.pagedMB, 64) * MIB) return 'paged';
  if (size >= positiveOr(settings.restrictedMB, 16) * MIB) return 'restricted';
  return null;
}
