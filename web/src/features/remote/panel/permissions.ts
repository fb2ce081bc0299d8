// The numbers behind the permissions dialog: nine boxes and an octal field.

/** The bit of the box in row r (owner, group, others) and column c (read, write, execute). */
export function permissionBit(row: number, column: number): number {
  return 1 << (8 - 3 * row - column);
}

/** Three or four octal digits (after trimming), or null. */
export function parseOctalMode(text: string): number | null {
  const trimmed = text.trim();
  return /^[0-7]{3,4}$/.test(trimmed) ? parseInt(trimmed, 8) : null;
}

/** The mode in octal, at least three digits. */
export function formatOctalMode(mode: number): string {
  return mode.toString(8).padStart(3, '0');
}

/** Where the dialog starts: the listed mode, else the usual one for a file or a folder. */
export function startingMode(listed: number | null | undefined, isDir: boolean): number {
  return (listed ?? (isDir ? 0o755 : 0o644)) & 0o7777;
}
