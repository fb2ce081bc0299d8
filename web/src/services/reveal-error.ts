// Opening the folder that holds a file can fail while the file itself is fine; the report then
// names the folder and the reason instead of blaming the file.
import { BackendError } from '../backend/errors';
import { directoryOf } from './documents/paths';

type Translate = (key: string, options?: Record<string, unknown>) => string;

/** The message for a failed reveal of `path` whose folder could not be opened; null when the
 * failure concerns the path itself (missing, not allowed), which the caller reports as usual. */
export function revealFailureMessage(t: Translate, error: unknown, path: string): string | null {
  const err = BackendError.from(error);
  if (err.code !== 'io') return null;
  const folder = err.path ?? directoryOf(path) ?? path;
  return t('common:file.revealFailed', { folder, reason: err.message });
}
