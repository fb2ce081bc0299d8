// The fixture help folder of the docs tests: two guide languages and two shortcut references.
import { helpAssetsFrom, type HelpAssets } from '../../src/features/docs/assets';

export function fixtureAssets(): HelpAssets {
  return helpAssetsFrom(
    import.meta.glob<string>('./fixtures/user-guide/*/*.md', { query: '?raw', import: 'default' }),
    import.meta.glob<string>('./fixtures/shortcuts*.md', { query: '?raw', import: 'default' }),
  );
}

/** A guide folder's texts, read from the fixture. */
export async function fixtureFolder(language: string): Promise<Map<string, string>> {
  const folder = fixtureAssets().guide.get(language)!;
  return new Map(await Promise.all([...folder].map(async ([name, load]) => [name, await load()] as const)));
}
