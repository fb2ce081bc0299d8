// Theme files: checked before any value reaches the page, and registered under the owner's scope.
import { THEME_REGISTRY } from '../../points/themes';
import { builtinTheme, DEFAULT_DARK, DEFAULT_LIGHT } from '../../themes/builtin';
import { eachFile, readText } from './files';
import type { Disposable } from '../../../base/events';
import type { Contributions } from '../declaration';
import type { ContributionOwner } from './point';

export async function applyThemes(
  owner: ContributionOwner,
  themes: NonNullable<Contributions['themes']>,
  add: (item: Disposable) => void,
): Promise<void> {
  const registry = owner.app.service(THEME_REGISTRY);
  if (!registry || themes.length === 0) return;
  // The file check loads with the first theme file.
  const { checkThemeFile } = await import('./theme-file');
  await eachFile(
    owner,
    themes,
    (entry) => entry.file,
    async ({ file }) => {
      const checked = checkThemeFile(JSON.parse(await readText(owner, file)));
      if ('error' in checked) throw new Error(checked.error);
      const { theme } = checked;
      const id = owner.scope ? `${owner.scope}.${theme.id}` : theme.id;
      if (registry.get(id)) throw new Error(`a theme with id ${id} exists`);
      const base = builtinTheme(theme.kind === 'dark' ? DEFAULT_DARK : DEFAULT_LIGHT);
      add(
        registry.register({
          id,
          name: owner.text ? owner.text(theme.name) : theme.name,
          kind: theme.kind,
          vars: { ...base?.vars, ...theme.vars },
          ...(theme.languages ? { languages: theme.languages } : {}),
        }),
      );
    },
  );
}
