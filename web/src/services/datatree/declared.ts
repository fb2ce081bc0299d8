// Whether a document says it is JSON or YAML, by its language or its name; small enough for the
// status bar to ask at every switch without loading the readers.

const lower = (value: string | null | undefined) => (value ?? '').toLowerCase();

export function declaredJson(languageId: string | null | undefined, name: string | null | undefined): boolean {
  const id = lower(languageId);
  const file = lower(name);
  return id === 'json' || id === 'json5' || file.endsWith('.json') || file.endsWith('.jsonc');
}

export function declaredYaml(languageId: string | null | undefined, name: string | null | undefined): boolean {
  const file = lower(name);
  return lower(languageId) === 'yaml' || file.endsWith('.yml') || file.endsWith('.yaml');
}
