// The names generated code uses: type names, snake-case field names and singular item names.

/** The capitalised parts of a text: extension dropped, split at camel humps and non-alphanumerics. */
export function nameParts(text: string): string[] {
  return text
    .replace(/(?<=.)\.[A-Za-z0-9]+$/, '')
    .replace(/([a-z0-9])([A-Z])/g, '$1 $2')
    .split(/[^A-Za-z0-9]+/)
    .filter((part) => part !== '')
    .map((part) => part[0]!.toUpperCase() + part.slice(1));
}

/** A type name made of the given parts; the fallback when none, "T" before a leading digit. */
export function joinName(parts: string[], fallback: string): string {
  const name = parts.join('');
  if (name === '') return fallback;
  return /^\d/.test(name) ? `T${name}` : name;
}

export function typeName(text: string, fallback: string): string {
  return joinName(nameParts(text), fallback);
}

export function snakeCase(text: string): string {
  const name = text
    .replace(/([a-z0-9])([A-Z])/g, '$1_$2')
    .replace(/[^A-Za-z0-9]+/g, '_')
    .replace(/^_+|_+$/g, '')
    .toLowerCase();
  if (name === '') return 'field';
  return /^\d/.test(name) ? `f_${name}` : name;
}

/** The name of an array's items: the key's type name made singular ("Item" without one). */
export function elementName(key: string): string {
  const name = typeName(key, 'Item');
  if (name.length > 3 && name.endsWith('ies')) return `${name.slice(0, -3)}y`;
  if (name.length > 3 && name.endsWith('ses')) return name.slice(0, -2);
  if (name.length > 2 && name.endsWith('s') && !name.endsWith('ss')) return name.slice(0, -1);
  return name;
}

/** "Root" for an unsaved "new N" document, else the type name of its title. */
export function rootName(title: string): string {
  return /^new\s+\d+$/.test(title) ? 'Root' : typeName(title, 'Root');
}

/** `base`, or `base` with 2, 3, … appended (after `separator`) when `used` has it; added to `used`. */
export function unusedName(base: string, used: Set<string>, separator = ''): string {
  let name = base;
  for (let n = 2; used.has(name); n++) name = `${base}${separator}${n}`;
  used.add(name);
  return name;
}
