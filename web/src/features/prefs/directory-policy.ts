// The start folder of the file dialogs under "defaultDirectory.mode".
import type { DirectoryPolicy } from '../../services/app';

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
