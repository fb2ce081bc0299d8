// The error form shared by the host and plugin workers: a message, a code, and optionally a host
// text key with its values, which the host shows translated. What arrives from a worker is
// filtered: only keys under "plugins:hostError." with a few short string values survive.

export type RpcErrorCode =
  | 'failed'
  | 'invalid'
  | 'tooLarge'
  | 'timeout'
  | 'notResponding'
  | 'cancelled'
  | 'forbidden'
  | 'permission'
  | 'network'
  | 'notFound'
  | 'noEditor'
  | 'readOnly'
  | 'stale'
  | 'unsafeCode'
  | 'notRegistered';

export interface RpcI18n {
  key: string;
  vars?: Record<string, string>;
}

/** An error as it crosses between host and worker. */
export interface WireError {
  message: string;
  code: string;
  i18n?: RpcI18n;
  /** Only from the worker: where plugin code failed. */
  stack?: string;
}

export const HOST_ERROR_PREFIX = 'plugins:hostError.';

const KEY = /^plugins:hostError\.[A-Za-z0-9_.]{1,60}$/;
const VAR_NAME = /^\w{1,30}$/;
const MAX_VARS = 10;
const MAX_VAR_LENGTH = 500;

/** The host text key of a short key ("timeout" gives "plugins:hostError.timeout"). */
export function hostErrorKey(name: string): string {
  return HOST_ERROR_PREFIX + name;
}

/** The translatable part when it is one the host accepts, else undefined. */
export function checkI18n(value: unknown): RpcI18n | undefined {
  if (typeof value !== 'object' || value === null) return undefined;
  const { key, vars } = value as { key?: unknown; vars?: unknown };
  if (typeof key !== 'string' || !KEY.test(key)) return undefined;
  if (vars === undefined) return { key };
  if (typeof vars !== 'object' || vars === null || Array.isArray(vars)) return undefined;
  const entries = Object.entries(vars);
  if (entries.length > MAX_VARS) return undefined;
  const checked: Record<string, string> = {};
  for (const [name, text] of entries) {
    if (!VAR_NAME.test(name) || typeof text !== 'string') return undefined;
    checked[name] = text.slice(0, MAX_VAR_LENGTH);
  }
  return { key, vars: checked };
}

export class RpcError extends Error {
  readonly code: string;
  readonly i18n: RpcI18n | undefined;

  /** `i18n` with a short key ("timeout") or a full "plugins:hostError." key; one that fails the check is dropped. */
  constructor(message: string, code: RpcErrorCode | string = 'failed', i18n?: RpcI18n) {
    super(message);
    this.name = 'RpcError';
    this.code = code;
    this.i18n =
      i18n && checkI18n(i18n.key.startsWith(HOST_ERROR_PREFIX) ? i18n : { ...i18n, key: hostErrorKey(i18n.key) });
  }

  toWire(): WireError {
    return this.i18n
      ? { message: this.message, code: this.code, i18n: this.i18n }
      : { message: this.message, code: this.code };
  }

  /** Rebuilt from what the other side sent; a bad translatable part is dropped. */
  static fromWire(wire: { message: string; code?: unknown; i18n?: unknown; stack?: unknown }): RpcError {
    const error = new RpcError(
      wire.message,
      typeof wire.code === 'string' ? wire.code : 'failed',
      checkI18n(wire.i18n),
    );
    if (typeof wire.stack === 'string') error.stack = wire.stack;
    return error;
  }
}

/** A refused permission; on the wire its code is "permission". */
export class PermissionError extends Error {
  readonly code = 'permission';
  readonly i18n: RpcI18n;

  constructor(
    readonly pluginName: string,
    readonly permission: string,
  ) {
    super(`${pluginName} has no "${permission}" permission`);
    this.name = 'PermissionError';
    this.i18n = { key: hostErrorKey('permission'), vars: { name: pluginName, permission } };
  }
}

/** How an error thrown while answering a worker goes back to it. */
export function wireErrorOf(error: unknown): WireError {
  if (error instanceof RpcError) return error.toWire();
  if (error instanceof PermissionError) return { message: error.message, code: 'permission', i18n: error.i18n };
  const message = error instanceof Error ? error.message : String(error);
  return { message, code: 'failed' };
}

/** The text to show for an error: its translated host text when it has a valid one, else its message. */
export function errorDisplayText(
  error: unknown,
  translate: (key: string, vars?: Record<string, string>) => string | null,
): string {
  const i18n = (error as { i18n?: unknown } | null)?.i18n;
  const checked = checkI18n(i18n);
  if (checked) {
    const text = translate(checked.key, checked.vars);
    if (text) return text;
  }
  const message = (error as { message?: unknown } | null)?.message;
  return typeof message === 'string' ? message : String(error);
}
