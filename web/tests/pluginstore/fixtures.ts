// Registry entries and index texts for the store's tests.
const HEX = 'ab'.repeat(32);

export function entry(id: string, extra: Record<string, unknown> = {}): Record<string, unknown> {
  return {
    id,
    version: '1.0.0',
    engines: { vantorel: '>=0.1.0' },
    apiVersion: 1,
    download: `https://registry.example/${id}.zip`,
    sha256: HEX,
    size: 1000,
    name: `Plugin ${id}`,
    publisher: 'Acme',
    ...extra,
  };
}

export function indexText(plugins: unknown[], schema: unknown = 1): string {
  return JSON.stringify({ schema, plugins });
}
