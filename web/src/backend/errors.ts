// The one error type every Backend method fails with.

export const ERROR_CODES = [
  'notFound',
  'permissionDenied',
  'isDirectory',
  'alreadyExists',
  'crossDevice',
  'invalidInput',
  'unsupportedEncoding',
  'unmappable',
  'tooLarge',
  'cancelled',
  'unavailable',
  'io',
  'internal',
] as const;

export type ErrorCode = (typeof ERROR_CODES)[number];

export class BackendError extends Error {
  override readonly name = 'BackendError';
  readonly code: string;
  readonly path?: string;

  constructor(code: ErrorCode | (string & {}), message: string, path?: string) {
    super(message);
    this.code = code;
    if (path !== undefined && path !== null) this.path = path;
  }

  /** Normalises whatever a call rejected with. */
  static from(value: unknown): BackendError {
    if (value instanceof BackendError) return value;
    if (value !== null && typeof value === 'object' && 'code' in value && 'message' in value) {
      const { code, message, path } = value as { code: unknown; message: unknown; path?: unknown };
      return new BackendError(String(code), String(message), typeof path === 'string' ? path : undefined);
    }
    if (value instanceof Error) return new BackendError('internal', value.message);
    return new BackendError('internal', String(value));
  }
}

export function cancelled(message: string): BackendError {
  return new BackendError('cancelled', message);
}

/** A command this build does not have yet; the message says so to the user. */
export function unavailable(message: string): BackendError {
  return new BackendError('unavailable', message);
}
