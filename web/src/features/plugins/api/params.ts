// Reading a request's parameters: what a plugin sends is checked field by field.
import { RpcError } from '../worker/rpc-error';

export type Params = Record<string, unknown>;

/** Parameters that are not an object count as an empty one. */
export function asParams(value: unknown): Params {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Params) : {};
}

/** The value when it is a string, else "<what> must be a string". */
export function requireString(value: unknown, what: string): string {
  if (typeof value !== 'string') throw new RpcError(`${what} must be a string`, 'invalid');
  return value;
}

export const optionalString = (value: unknown): string | undefined => (typeof value === 'string' ? value : undefined);
