// The start folder of the file dialogs under "defaultDirectory.mode".

/** The folder a file dialog starts in, from the active document's and the last one used. */
export type DirectoryPolicy = (dirs: { current: string | null; last: string | null }) => string | null;

/** The settings the start folder follows, with their defaults. */
export const DIRECTORY_DEFAULTS = {
  'defaultDirectory.mode': 'follow',
  'defaultDirectory.path': '',
} as const;

export function directoryPolicy(settings: { get<V>(key: string): V }): DirectoryPolicy {
  return ({ current, last }) => {
    const mode = settings.get<string>('defaultDirectory.mode');
    if (mode === 'remember') return last ?? current;
    if (mode === 'fixed') {
      const fixed = String(settings.get<string>('defaultDirectory.path') ?? '').trim();
      return fixed !== '' ? fixed : (current ?? last);
    }
    return current ?? last;
  };
}
