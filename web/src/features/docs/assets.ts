// The help documents shipped with the build, one lazily loaded module per file and language:
// user-guide/<lang>/*.md for the guide, shortcuts.md (English) and shortcuts.<lang>.md.

export type TextLoader = () => Promise<string>;

export interface HelpAssets {
  /** The guide's files of each language folder, by file name. */
  guide: ReadonlyMap<string, ReadonlyMap<string, TextLoader>>;
  /** The shortcut reference of each language. */
  shortcuts: ReadonlyMap<string, TextLoader>;
}

/** Sorts glob results ("<any>/user-guide/<lang>/<file>", "<any>/shortcuts[.<lang>].md") into a table. */
export function helpAssetsFrom(
  guideModules: Record<string, TextLoader>,
  shortcutModules: Record<string, TextLoader>,
): HelpAssets {
  const guide = new Map<string, Map<string, TextLoader>>();
  for (const [key, load] of Object.entries(guideModules)) {
    const match = /(?:^|\/)user-guide\/([^/]+)\/([^/]+\.md)$/.exec(key);
    if (!match) continue;
    const [, language, name] = match;
    if (!guide.has(language!)) guide.set(language!, new Map());
    guide.get(language!)!.set(name!, load);
  }
  const shortcuts = new Map<string, TextLoader>();
  for (const [key, load] of Object.entries(shortcutModules)) {
    const match = /(?:^|\/)shortcuts(?:\.([A-Za-z]{2}(?:-[A-Za-z0-9]+)?))?\.md$/.exec(key);
    if (match) shortcuts.set(match[1] ?? 'en', load);
  }
  return { guide, shortcuts };
}

/** The assets of this build. */
export function builtInHelpAssets(): HelpAssets {
  return helpAssetsFrom(
    import.meta.glob<string>('./user-guide/*/*.md', { query: '?raw', import: 'default' }),
    import.meta.glob<string>('./shortcuts*.md', { query: '?raw', import: 'default' }),
  );
}

/** Joins two asset tables; the second's files win. */
export function mergeHelpAssets(a: HelpAssets, b: HelpAssets): HelpAssets {
  const guide = new Map<string, Map<string, TextLoader>>();
  for (const table of [a.guide, b.guide])
    for (const [language, files] of table) guide.set(language, new Map([...(guide.get(language) ?? []), ...files]));
  return { guide, shortcuts: new Map([...a.shortcuts, ...b.shortcuts]) };
}
