// File failures as the document manager sees them: a code, a message and maybe a path.

export class FileError extends Error {
  override readonly name = 'BackendError';
  readonly code: string;
  readonly path?: string;

  constructor(code: string, message: string, path?: string) {
    super(message);
    this.code = code;
    if (path !== undefined) this.path = path;
  }

  /** Normalises whatever a call rejected with (backend errors keep their code and path). */
  static from(value: unknown): FileError {
    if (value instanceof FileError) return value;
    if (value !== null && typeof value === 'object' && 'code' in value && 'message' in value) {
      const { code, message, path } = value as { code: unknown; message: unknown; path?: unknown };
      return new FileError(String(code), String(message), typeof path === 'string' ? path : undefined);
    }
    if (value instanceof Error) return new FileError('internal', value.message);
    return new FileError('internal', String(value));
  }
}

export function errorCode(value: unknown): string | null {
  return value !== null && typeof value === 'object' && 'code' in value ? String((value as { code: unknown }).code) : null;
}
