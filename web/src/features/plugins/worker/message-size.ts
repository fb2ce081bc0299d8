// A quick upper estimate of what a value costs as a structured clone, so that neither side posts a
// message above the limit. The walk stops as soon as the total passes the limit, so a huge value
// costs no more than the limit to refuse.

/** 64 MB: no message between the host and a worker may be larger. */
export const MAX_MESSAGE_BYTES = 67108864;

function isBinary(value: object): value is ArrayBuffer | ArrayBufferView {
  return value instanceof ArrayBuffer || ArrayBuffer.isView(value);
}

/**
 * The estimated size of `value` in bytes; once it passes `limit` the walk stops and the total so
 * far (above the limit) is answered.
 */
export function estimateSize(value: unknown, limit = MAX_MESSAGE_BYTES): number {
  const seen = new Set<object>();
  const stack: unknown[] = [value];
  let total = 0;
  while (stack.length > 0 && total <= limit) {
    const item = stack.pop();
    switch (typeof item) {
      case 'string':
        total += 8 + 2 * item.length;
        continue;
      case 'number':
      case 'bigint':
        total += 8;
        continue;
      case 'boolean':
      case 'undefined':
        total += 4;
        continue;
      case 'object':
        break;
      default:
        total += 8;
        continue;
    }
    if (item === null) {
      total += 4;
      continue;
    }
    if (seen.has(item)) continue;
    seen.add(item);
    if (isBinary(item)) {
      total += item.byteLength + 16;
    } else if (typeof Blob !== 'undefined' && item instanceof Blob) {
      total += item.size + 16;
    } else if (item instanceof Map) {
      total += 16;
      for (const [key, entry] of item) stack.push(key, entry);
    } else if (item instanceof Set) {
      total += 16;
      for (const entry of item) stack.push(entry);
    } else if (Array.isArray(item)) {
      total += 16 + 8 * item.length;
      for (let i = 0; i < item.length && total <= limit; i++) stack.push(item[i]);
    } else {
      total += 16;
      for (const key of Object.keys(item)) {
        total += 8 + 2 * key.length;
        stack.push((item as Record<string, unknown>)[key]);
        if (total > limit) break;
      }
    }
  }
  return total;
}

/** Whether the value is above the message limit. */
export function tooLargeToSend(value: unknown): boolean {
  return estimateSize(value) > MAX_MESSAGE_BYTES;
}
