// The dialog's view of the theme registry, when the themes feature provides one.
import type { App } from '../../services/app';
import type { ThemeServiceLike } from '../../services/preferences/model';
import { THEME_REGISTRY } from '../../services/points/themes';

export function themeService(app: App): ThemeServiceLike | null {
  const registry = app.service(THEME_REGISTRY);
  if (!registry) return null;
  return {
    list: () => registry.all().map((theme) => ({ id: theme.id, name: registry.displayName(theme), kind: theme.kind })),
    currentId: () => registry.effectivePreference().id,
    onDidApply: (listener) => registry.onDidApply(() => listener()),
    themeFont: () => {
      const theme = registry.active();
      return theme.font ? { name: registry.displayName(theme), ...theme.font } : null;
    },
  };
}
