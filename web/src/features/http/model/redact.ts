// History entries are written on every send without the user saving anything, so the secrets
// of a request are left out of them; a value that only names a variable holds no secret.
import type { HttpRequestSpec } from './records';
import { cloneRequest } from './records';
import { isOnlyReference } from './variables';

const SECRET_HEADERS = ['authorization', 'proxy-authorization', 'cookie'];

/** A reference alone, or after an auth scheme word as in "Bearer {{token}}". */
function keptValue(value: string): boolean {
  const trimmed = value.trim();
  if (trimmed === '') return true;
  const scheme = /^[A-Za-z][A-Za-z0-9-]*\s+(.*)$/s.exec(trimmed);
  return isOnlyReference(trimmed) || (scheme !== null && isOnlyReference(scheme[1]!));
}

const blank = (value: string) => (keptValue(value) ? value : '');

/** "scheme://user:secret@host/…" keeps the user name and drops the password. */
function withoutUrlPassword(url: string): string {
  const authority = /^([A-Za-z][A-Za-z0-9+.-]*:\/\/)([^/?#]*)@/.exec(url);
  if (authority === null) return url;
  const userinfo = authority[2]!;
  const colon = userinfo.indexOf(':');
  if (colon < 0 || keptValue(userinfo.slice(colon + 1))) return url;
  return `${authority[1]}${userinfo.slice(0, colon)}:${url.slice(authority[0].length - 1)}`;
}

export function redactForHistory(spec: HttpRequestSpec): HttpRequestSpec {
  const copy = cloneRequest(spec);
  const { auth } = copy;
  copy.url = withoutUrlPassword(copy.url);
  auth.token = blank(auth.token);
  auth.password = blank(auth.password);
  auth.value = blank(auth.value);
  const apiKeyHeader = auth.type === 'apikey' && auth.in === 'header' ? auth.key.trim().toLowerCase() : '';
  for (const row of copy.headers) {
    const name = row.key.trim().toLowerCase();
    if (SECRET_HEADERS.includes(name) || (apiKeyHeader !== '' && name === apiKeyHeader)) row.value = blank(row.value);
  }
  return copy;
}
