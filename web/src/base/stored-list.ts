// The list a stored JSON file holds: under a field of its object, or the whole file as a bare list.

/** The entries of `text`'s list: `data[field]` of an object, or a bare array; none when it is not JSON. */
export function storedList(text: string | null, field: string): unknown[] {
  if (!text) return [];
  let data: unknown;
  try {
    data = JSON.parse(text);
  } catch {
    return [];
  }
  if (Array.isArray(data)) return data;
  if (typeof data !== 'object' || data === null) return [];
  const list = (data as Record<string, unknown>)[field];
  return Array.isArray(list) ? list : [];
}
