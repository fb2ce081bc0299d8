// Shell words for the terminal and its launcher: splitting a setting into words, quoting one
// word for the user's shell, and the folder a new terminal starts in.

/** Splits at white space; quotes group (and are dropped), a group joins what touches it, backslashes mean nothing. */
export function splitShellWords(text: string): string[] {
  const words: string[] = [];
  let word = '';
  let inWord = false;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === '"' || c === "'") {
      const close = text.indexOf(c, i + 1);
      const end = close < 0 ? text.length : close;
      word += text.slice(i + 1, end);
      inWord = true;
      i = end;
    } else if (/\s/.test(c)) {
      if (inWord) words.push(word);
      word = '';
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push(word);
  return words;
}

/** The word as it is when it is plain, else quoted for cmd/PowerShell (Windows) or a POSIX shell. */
export function quoteShellWord(word: string, windows: boolean): string {
  if (word !== '' && /^[\p{L}\p{N}_@%+=:,./\\-]+$/u.test(word)) return word;
  return windows ? `"${word.replace(/"/g, '""')}"` : `'${word.replace(/'/g, "'\\''")}'`;
}

/** The folder of a file path: the separator stays for a root or a drive; none without a separator. */
export function parentFolder(path: string): string | null {
  const trimmed = path.replace(/[/\\]+$/, '');
  const cut = Math.max(trimmed.lastIndexOf('/'), trimmed.lastIndexOf('\\'));
  if (cut < 0) return null;
  if (cut === 0) return trimmed[0];
  const before = trimmed.slice(0, cut);
  return /^[A-Za-z]:$/.test(before) ? trimmed.slice(0, cut + 1) : before;
}

function comparable(path: string, caseless: boolean): string {
  const slashed = path.replace(/\\/g, '/').replace(/\/+$/, '');
  return caseless ? slashed.toLowerCase() : slashed;
}

/** Where a new terminal starts for a mode ("workspace", "fileDir" or "home"). */
export function terminalStartFolder(
  mode: string,
  roots: readonly string[],
  filePath: string | null,
  home: string,
): string {
  const fileDir = filePath ? parentFolder(filePath) : null;
  const containing = filePath
    ? roots.find((root) => {
        const caseless = /^[A-Za-z]:/.test(root) || root.startsWith('\\\\');
        const r = comparable(root, caseless);
        const f = comparable(filePath, caseless);
        return f === r || f.startsWith(`${r}/`);
      })
    : undefined;
  const root = containing ?? roots[0] ?? null;
  if (mode === 'home') return home;
  if (mode === 'fileDir') return fileDir ?? root ?? home;
  return root ?? fileDir ?? home;
}
