// The hop rules shared by everything that follows HTTP redirects itself, one checked hop at a
// time: where the next hop goes and how many hops are followed.

/** Redirects followed before a 3xx answer is taken as the answer. */
export const MAX_REDIRECTS = 5;

/** The "Location" header's value (name compared ignoring case), or null. */
export function redirectLocation(headers: unknown): string | null {
  if (!Array.isArray(headers)) return null;
  for (const h of headers as Array<{ name?: unknown; value?: unknown }>)
    if (String(h?.name).toLowerCase() === 'location' && typeof h.value === 'string') return h.value;
  return null;
}

/** The next hop's address, the location resolved against the current one; null when it does not parse. */
export function nextHop(location: string, current: string): string | null {
  try {
    return new URL(location, current).href;
  } catch {
    return null;
  }
}
