// Schema checks for declared contributions: small and strict, each problem naming where it is.
// Only the checks of the features' contributes.json read them; nothing at boot does.

/** The problems of a value at `at`: empty when its shape is right. */
export type Check = (value: unknown, at: string) => string[];

const kind = (value: unknown) => (Array.isArray(value) ? 'array' : value === null ? 'null' : typeof value);

export const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

export const str: Check = (value, at) => (typeof value === 'string' ? [] : [`${at}: must be a string`]);
export const num: Check = (value, at) =>
  typeof value === 'number' && Number.isFinite(value) ? [] : [`${at}: must be a number`];
export const bool: Check = (value, at) => (typeof value === 'boolean' ? [] : [`${at}: must be true or false`]);
export const any: Check = () => [];
export const oneOf =
  (...choices: string[]): Check =>
  (value, at) =>
    typeof value === 'string' && choices.includes(value) ? [] : [`${at}: must be one of ${choices.join(', ')}`];

/** An object with these fields (optional ones end in "?"), and no others. */
export function record(fields: Record<string, Check>): Check {
  return (value, at) => {
    if (!isObject(value)) return [`${at}: must be an object, not ${kind(value)}`];
    const problems: string[] = [];
    const known = new Map(Object.entries(fields).map(([name, check]) => [name.replace(/\?$/, ''), { name, check }]));
    for (const [name, { name: declared, check }] of known) {
      if (value[name] === undefined) {
        if (!declared.endsWith('?')) problems.push(`${at}.${name}: is missing`);
      } else problems.push(...check(value[name], `${at}.${name}`));
    }
    for (const name of Object.keys(value)) if (!known.has(name)) problems.push(`${at}.${name}: is not a known field`);
    return problems;
  };
}

export const list =
  (item: Check): Check =>
  (value, at) =>
    Array.isArray(value) ? value.flatMap((entry, i) => item(entry, `${at}[${i}]`)) : [`${at}: must be an array`];

export const map =
  (item: Check): Check =>
  (value, at) =>
    isObject(value)
      ? Object.entries(value).flatMap(([key, entry]) => item(entry, `${at}.${key}`))
      : [`${at}: must be an object`];

/** A menu item. */
export const MENU_ITEM = record({
  'command?': str,
  'submenu?': str,
  'label?': str,
  'literal?': bool,
  'group?': str,
  'order?': num,
  'when?': str,
  'args?': any,
  'checked?': bool,
  'keyLabel?': str,
});
