// The messages between the host and a plugin worker. Everything a worker posts is read through
// `readWorkerMessage` first: plugin code may post anything, and the host acts only on messages of
// the expected shape.
import type { PluginStartData } from './types';
import type { WireError } from './rpc-error';

/** An error as a worker sent it: only the message is known to be a string. */
export interface ReceivedError {
  message: string;
  code?: unknown;
  i18n?: unknown;
  stack?: unknown;
}

export type WorkerMessage =
  | { k: 'loaded' }
  | { k: 'ret'; id: number; ok: true; value: unknown }
  | { k: 'ret'; id: number; ok: false; error: ReceivedError }
  | { k: 'req'; id: number; method: string; params: unknown }
  | { k: 'pong'; n: number }
  | ({ k: 'error' } & ReceivedError);

export type HostMessage =
  | { k: 'init'; data: PluginStartData }
  | { k: 'call'; id: number; method: string; params: unknown }
  | { k: 'res'; id: number; ok: true; value: unknown }
  | { k: 'res'; id: number; ok: false; error: WireError }
  | { k: 'event'; name: string; data: unknown }
  | { k: 'ping'; n: number };

const MAX_METHOD_LENGTH = 100;

const isObject = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null;
const isId = (value: unknown): value is number => Number.isSafeInteger(value) && (value as number) > 0;

/** The message when it has a known kind and the fields that kind needs, else null (dropped). */
export function readWorkerMessage(data: unknown): WorkerMessage | null {
  if (!isObject(data)) return null;
  switch (data.k) {
    case 'loaded':
      return { k: 'loaded' };
    case 'req':
      if (!isId(data.id) || typeof data.method !== 'string' || data.method.length >= MAX_METHOD_LENGTH) return null;
      return { k: 'req', id: data.id, method: data.method, params: data.params };
    case 'ret': {
      if (!isId(data.id) || typeof data.ok !== 'boolean') return null;
      if (data.ok) return { k: 'ret', id: data.id, ok: true, value: data.value };
      const error = data.error;
      if (!isObject(error) || typeof error.message !== 'string') return null;
      return {
        k: 'ret',
        id: data.id,
        ok: false,
        error: { message: error.message, code: error.code, i18n: error.i18n },
      };
    }
    case 'pong':
      return typeof data.n === 'number' ? { k: 'pong', n: data.n } : null;
    case 'error':
      if (typeof data.message !== 'string') return null;
      return { k: 'error', message: data.message, code: data.code, stack: data.stack, i18n: data.i18n };
    default:
      return null;
  }
}
