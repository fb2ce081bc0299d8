// The contribution points, defined once for built-in features (their contributes.json) and plugins
// (their manifests), in the order they are applied: texts first, so labels read right; settings
// before commands, whose checked states read them; commands before the menus, buttons and panels
// that name them; the parts that read files last.
import type { Disposable } from '../../../base/events';
import type { Contributions } from '../declaration';
import { commandsPoint, withKeybindings } from './commands';
import { contextKeysPoint } from './context-keys';
import { menusPoint, submenusPoint } from './menus';
import type { ContributionOwner, ContributionPoint } from './point';
import { messageOf, Registrations } from './point';
import { preferencePagesPoint } from './preference-pages';
import { settingsPoint } from './settings';
import { statusBarPoint } from './status-bar';
import { textsPoint } from './texts';
import { applyThemes } from './themes';
import { toolbarPoint } from './toolbar';
import { guttersPoint } from './gutters';
import { savedItemsPoint } from './saved-items';
import { viewsPoint } from './views';

export type PointKey =
  | 'texts'
  | 'settings'
  | 'contextKeys'
  | 'commands'
  | 'preferencePages'
  | 'submenus'
  | 'menus'
  | 'toolbar'
  | 'views'
  | 'statusBar'
  | 'gutters'
  | 'savedItems'
  | 'languages'
  | 'themes'
  | 'functionList';

type AnyPoint = { [K in PointKey]: ContributionPoint<K> }[PointKey];

// The parts that read files load their code with the first owner that has such a part.
const languagesPoint: ContributionPoint<'languages'> = {
  key: 'languages',
  part: 'languages',
  apply: async (owner, value, add) => (await import('./languages')).applyLanguages(owner, value, add),
};
// The themes' code stays: what it builds on is the first frame's too.
const themesPoint: ContributionPoint<'themes'> = { key: 'themes', part: 'themes', apply: applyThemes };
const functionListPoint: ContributionPoint<'functionList'> = {
  key: 'functionList',
  part: 'Function List parsers',
  apply: async (owner, value, add) => (await import('./function-list')).applyParsers(owner, value, add),
};

export const POINTS: readonly AnyPoint[] = [
  textsPoint,
  settingsPoint,
  contextKeysPoint,
  commandsPoint,
  viewsPoint,
  preferencePagesPoint,
  submenusPoint,
  menusPoint,
  toolbarPoint,
  statusBarPoint,
  guttersPoint,
  savedItemsPoint,
  languagesPoint,
  themesPoint,
  functionListPoint,
];

/** The parts that stand in for a feature's code: its own registrations take their places. */
export const STAND_IN_POINTS: ReadonlySet<PointKey> = new Set(['submenus', 'menus', 'toolbar', 'savedItems']);

/** The value of `point` in `contributes`, "keybindings" joined to the commands they bind. */
function valueOf(point: AnyPoint, contributes: Contributions): unknown {
  return point.key === 'commands' ? withKeybindings(contributes) : contributes[point.key];
}

/**
 * Applies one point's part of `contributes`, guarded: a part that fails costs only itself (a
 * plugin is told which; a feature's failure is logged).
 */
export async function applyPoint(
  owner: ContributionOwner,
  point: AnyPoint,
  contributes: Contributions,
  add: (item: Disposable) => void,
): Promise<void> {
  const value = valueOf(point, contributes);
  // An empty list adds nothing: its code is not even loaded.
  if (value === undefined || (Array.isArray(value) && value.length === 0)) return;
  try {
    await (point.apply as (o: ContributionOwner, v: unknown, a: (item: Disposable) => void) => void | Promise<void>)(
      owner,
      value,
      add,
    );
  } catch (error) {
    owner.warn('part', { part: point.part, detail: messageOf(error) });
  }
}

/** The handle of an owner's contributions. */
export interface AppliedContributions extends Disposable {
  /** Settles once the parts that read files are applied too. */
  readonly ready: Promise<void>;
  /** Adds a registration of the owner's own, removed with the rest (at once when they are gone). */
  add(item: Disposable): void;
  /** True once disposed. */
  readonly disposed: boolean;
}

/**
 * Applies all of `contributes`: the parts that read no file are in place when this returns, the
 * others follow (`ready`). Disposing removes everything in reverse order, also what is still to come.
 */
export function applyContributions(
  owner: ContributionOwner,
  contributes: Contributions,
  registrations = new Registrations(),
): AppliedContributions {
  const add = (item: Disposable) => registrations.add(item);
  const later: AnyPoint[] = [];
  for (const point of POINTS) {
    if (point === languagesPoint || point === themesPoint || point === functionListPoint) later.push(point);
    // The parts that read no file finish at once: their promise is settled here.
    else void applyPoint(owner, point, contributes, add);
  }
  const ready = (async () => {
    for (const point of later) if (!registrations.disposed) await applyPoint(owner, point, contributes, add);
  })();
  return {
    ready,
    add,
    get disposed() {
      return registrations.disposed;
    },
    dispose: () => registrations.dispose(),
  };
}
