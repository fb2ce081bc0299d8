// Keeping the address and the params table in step. Values are kept as typed: no decoding.
import type { KeyValueRow } from './records';

export interface UrlParts {
  base: string;
  query: string | null;
  fragment: string | null;
}

export function splitUrl(url: string): UrlParts {
  const hash = url.indexOf('#');
  const beforeHash = hash >= 0 ? url.slice(0, hash) : url;
  const fragment = hash >= 0 ? url.slice(hash + 1) : null;
  const q = beforeHash.indexOf('?');
  return q >= 0
    ? { base: beforeHash.slice(0, q), query: beforeHash.slice(q + 1), fragment }
    : { base: beforeHash, query: null, fragment };
}

/** The query's pieces as enabled rows, then the current table's disabled rows. */
export function paramsFromUrl(url: string, current: readonly KeyValueRow[] = []): KeyValueRow[] {
  const { query } = splitUrl(url);
  const parsed: KeyValueRow[] = [];
  for (const piece of (query ?? '').split('&')) {
    if (piece === '') continue;
    const eq = piece.indexOf('=');
    parsed.push(
      eq >= 0
        ? { key: piece.slice(0, eq), value: piece.slice(eq + 1), enabled: true }
        : { key: piece, value: '', enabled: true },
    );
  }
  return [...parsed, ...current.filter((row) => !row.enabled).map((row) => ({ ...row }))];
}

export function urlFromParams(url: string, params: readonly KeyValueRow[]): string {
  const { base, fragment } = splitUrl(url);
  const pieces = params
    .filter((row) => row.enabled && (row.key !== '' || row.value !== ''))
    .map((row) => (row.value === '' ? row.key : `${row.key}=${row.value}`));
  return `${base}${pieces.length > 0 ? `?${pieces.join('&')}` : ''}${fragment !== null ? `#${fragment}` : ''}`;
}
