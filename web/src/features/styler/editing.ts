// The editing state of one open Style Configurator: which theme, group and style are shown, the
// pending (unsaved) copies per theme id, and the operations of its footer.
import { Observable } from '../../base/events';
import type { SettingsService } from '../../services/settings';
import type { Theme, ThemeKind, ThemeRegistryService, UserThemesService } from '../../services/points/themes';
import { baseThemeOf, isBuiltinId } from '../../services/themes/builtin';
import { themeSlug, uniqueThemeName } from '../../services/themes/theme-file';
import type { MessageOptions, PromptOptions } from '../../services/ui/dialogs';
import { GLOBAL_GROUP, GLOBAL_STYLES, groupStyles } from './global-styles';
import {
  editStyle,
  resetStyle,
  sameTheme,
  styleView,
  type ComputedValue,
  type StyleChange,
  type StyleView,
} from './model';

export const MAX_THEME_NAME = 60;
const THEME_KEYS = ['theme.id', 'theme.light', 'theme.dark'] as const;

export interface ThemeOption {
  id: string;
  label: string;
  kind: ThemeKind;
  user: boolean;
}

export interface EditingHost {
  registry: ThemeRegistryService;
  userThemes: UserThemesService;
  settings: Pick<SettingsService, 'get' | 'set'>;
  t(key: string, options?: Record<string, unknown>): string;
  prompt(options: PromptOptions): Promise<string | null>;
  message(options: MessageOptions): Promise<string>;
  /** Reports a failed save, rename or delete of a theme file. */
  reportError(error: unknown, path: string): void;
  /** The value in effect on the page for a property the theme does not set. */
  computed?: ComputedValue;
  /** Runs a callback before the next paint; previews go through it. */
  frame?(callback: () => void): void;
}

export interface EditingStart {
  theme?: string;
  group?: string;
  style?: string;
}

const themeFile = (id: string) => `themes/${id}.json`;

export class StyleEditing {
  private readonly pending = new Map<string, Theme>();
  /** Copies made while the dialog is open and not saved yet. */
  private readonly copies = new Set<string>();
  private previewQueued = false;
  private closed = false;
  themeId: string;
  group: string = GLOBAL_GROUP;
  style: string = GLOBAL_STYLES[0]!.id;
  /** Bumped on every change of the state, for the view. */
  readonly version = new Observable(0);
  readonly busy = new Observable(false);

  constructor(
    private readonly host: EditingHost,
    start: EditingStart = {},
  ) {
    const asked = start.theme !== undefined ? host.registry.get(start.theme) : undefined;
    this.themeId = asked?.id ?? host.registry.active()?.id ?? 'classic';
    this.select(start.group ?? GLOBAL_GROUP, start.style);
    if (this.themeId !== host.registry.active().id) this.schedulePreview();
  }

  private changed(): void {
    this.version.update((v) => v + 1);
  }

  /** The current theme as shown: its pending copy, else the registered theme. */
  theme(): Theme {
    return this.pending.get(this.themeId) ?? this.host.registry.get(this.themeId) ?? this.host.registry.active();
  }

  isUserTheme(id: string = this.themeId): boolean {
    return this.copies.has(id) || this.host.userThemes.has(id);
  }

  get unsaved(): boolean {
    return this.pending.size > 0;
  }

  get isClosed(): boolean {
    return this.closed;
  }

  private label(theme: Theme): string {
    return this.copies.has(theme.id) ? theme.name : this.host.registry.displayName(theme);
  }

  options(): ThemeOption[] {
    const listed = this.host.registry.all().map((registered) => this.pending.get(registered.id) ?? registered);
    const extra = [...this.copies].flatMap((id) => this.pending.get(id) ?? []);
    return [...listed, ...extra].map((theme) => ({
      id: theme.id,
      label: this.label(theme),
      kind: theme.kind,
      user: this.isUserTheme(theme.id),
    }));
  }

  select(group: string, style?: string): void {
    const styles = groupStyles(group);
    this.group = group;
    this.style =
      style !== undefined && styles.includes(style) ? style : styles.includes(this.style) ? this.style : styles[0]!;
    this.changed();
  }

  selectTheme(id: string): void {
    if (this.closed || (!this.pending.has(id) && !this.host.registry.get(id))) return;
    this.themeId = id;
    this.schedulePreview();
    this.changed();
  }

  view(): StyleView {
    return styleView(this.theme(), this.group, this.style, this.host.computed);
  }

  private schedulePreview(): void {
    if (this.previewQueued) return;
    this.previewQueued = true;
    const run = () => {
      this.previewQueued = false;
      if (!this.closed) this.host.registry.preview(this.theme());
    };
    if (this.host.frame) this.host.frame(run);
    else run();
  }

  /** Runs one operation at a time, and none after the dialog closed. */
  private async exclusive<T>(fallback: T, operation: () => Promise<T>): Promise<T> {
    if (this.closed || this.busy.get()) return fallback;
    this.busy.set(true);
    try {
      return await operation();
    } finally {
      this.busy.set(false);
      this.changed();
    }
  }

  private allNames(exceptId?: string): string[] {
    const names = this.options()
      .filter((option) => option.id !== exceptId)
      .map((option) => option.label);
    return names;
  }

  /** The error text of a proposed name, or null when it can be used. */
  validateName(name: string, ownId?: string): string | null {
    const trimmed = name.trim();
    if (trimmed === '') return this.host.t('styler:name.empty');
    if (trimmed.length > MAX_THEME_NAME) return this.host.t('styler:name.tooLong', { max: MAX_THEME_NAME });
    const lower = trimmed.toLowerCase();
    if (this.allNames(ownId).some((taken) => taken.toLowerCase() === lower)) return this.host.t('styler:name.exists');
    return null;
  }

  private idTaken = (id: string, ownId?: string) =>
    id !== ownId && (this.host.registry.get(id) !== undefined || this.pending.has(id) || this.host.userThemes.has(id));

  private askName(title: string, label: string, value: string, ownId?: string, okLabel?: string) {
    return this.host.prompt({
      title,
      label,
      value,
      validate: (name) => this.validateName(name, ownId),
      ...(okLabel !== undefined ? { okLabel } : {}),
    });
  }

  /** The theme edits go to: a pending copy, the user theme, or a new named copy of a built-in theme. */
  private async editable(): Promise<Theme | null> {
    const pending = this.pending.get(this.themeId);
    if (pending) return pending;
    const user = this.host.userThemes.get(this.themeId);
    if (user) return user;
    const source = this.theme();
    const t = this.host.t;
    const proposal = uniqueThemeName(t('styler:copy.proposal', { name: this.label(source) }), this.allNames());
    const answer = await this.askName(
      t('styler:copy.title'),
      t('styler:copy.label'),
      proposal,
      undefined,
      t('styler:copy.create'),
    );
    if (answer === null || this.closed) return null;
    const name = answer.trim();
    const copy: Theme = {
      ...structuredClone(source),
      id: themeSlug(name, (id) => this.idTaken(id)),
      name,
    };
    const base = isBuiltinId(source.id) ? source.id : source.base;
    if (base !== undefined) copy.base = base;
    else delete copy.base;
    this.pending.set(copy.id, copy);
    this.copies.add(copy.id);
    this.themeId = copy.id;
    this.schedulePreview();
    this.changed();
    return copy;
  }

  /** Applies a change to the current style; false when nothing was changed. */
  edit(change: StyleChange): Promise<boolean> {
    return this.exclusive(false, async () => {
      const target = await this.editable();
      if (!target) return false;
      const next = editStyle(target, this.group, this.style, change);
      if (sameTheme(next, target)) return false;
      this.pending.set(next.id, next);
      this.schedulePreview();
      return true;
    });
  }

  /** Gives the current style the base theme's value. */
  resetStyle(): Promise<boolean> {
    return this.exclusive(false, async () => {
      if (sameTheme(resetStyle(this.theme(), this.group, this.style), this.theme())) return false;
      const target = await this.editable();
      if (!target) return false;
      const next = resetStyle(target, this.group, this.style);
      if (next === target) return false;
      this.pending.set(next.id, next);
      this.schedulePreview();
      return true;
    });
  }

  saveAs(): Promise<boolean> {
    return this.exclusive(false, async () => {
      const source = this.theme();
      const t = this.host.t;
      const answer = await this.askName(
        t('styler:saveAs.title'),
        t('styler:copy.label'),
        uniqueThemeName(this.label(source), this.allNames()),
      );
      if (answer === null || this.closed) return false;
      const name = answer.trim();
      const copy: Theme = { ...structuredClone(source), id: themeSlug(name, (id) => this.idTaken(id)), name };
      const base = isBuiltinId(source.id) ? source.id : source.base;
      if (base !== undefined) copy.base = base;
      else delete copy.base;
      try {
        await this.host.userThemes.save(copy);
      } catch (error) {
        this.host.reportError(error, themeFile(copy.id));
        return false;
      }
      this.pending.delete(source.id);
      this.copies.delete(source.id);
      this.themeId = copy.id;
      this.schedulePreview();
      return true;
    });
  }

  rename(): Promise<boolean> {
    return this.exclusive(false, async () => {
      const id = this.themeId;
      if (!this.isUserTheme(id)) return false;
      const current = this.theme();
      const t = this.host.t;
      const answer = await this.askName(t('styler:rename.title'), t('styler:copy.label'), current.name, id);
      if (answer === null || this.closed) return false;
      const name = answer.trim();
      const newId = themeSlug(name, (candidate) => this.idTaken(candidate, id));
      const pending = this.pending.get(id);
      if (this.copies.has(id)) {
        this.pending.delete(id);
        this.copies.delete(id);
        this.pending.set(newId, { ...pending!, id: newId, name });
        this.copies.add(newId);
      } else {
        try {
          await this.host.userThemes.rename(id, newId, name);
        } catch (error) {
          this.host.reportError(error, themeFile(id));
          return false;
        }
        if (pending) {
          this.pending.delete(id);
          this.pending.set(newId, { ...pending, id: newId, name });
        }
      }
      this.themeId = newId;
      this.schedulePreview();
      return true;
    });
  }

  deleteTheme(): Promise<boolean> {
    return this.exclusive(false, async () => {
      const id = this.themeId;
      if (!this.isUserTheme(id)) return false;
      const theme = this.theme();
      const t = this.host.t;
      const answer = await this.host.message({
        kind: 'warning',
        title: t('styler:delete.title'),
        message: t('styler:delete.message', { name: theme.name }),
        buttons: [
          { id: 'delete', label: t('styler:delete.confirm'), danger: true },
          { id: 'cancel', label: t('common:actions.cancel'), primary: true },
        ],
        cancelId: 'cancel',
      });
      if (answer !== 'delete' || this.closed) return false;
      const base = baseThemeOf(theme);
      if (!this.copies.has(id)) {
        const naming = THEME_KEYS.filter((key) => this.host.settings.get(key) === id);
        try {
          await this.host.userThemes.remove(id);
        } catch (error) {
          this.host.reportError(error, themeFile(id));
          return false;
        }
        for (const key of naming) {
          if (key === 'theme.id' || base.kind === (key === 'theme.light' ? 'light' : 'dark'))
            this.host.settings.set(key, base.id);
        }
      }
      this.pending.delete(id);
      this.copies.delete(id);
      this.themeId = base.id;
      this.schedulePreview();
      return true;
    });
  }

  /** Saves every changed theme and activates the current one; false when a save failed. */
  save(): Promise<boolean> {
    return this.exclusive(false, async () => {
      for (const [id, theme] of [...this.pending]) {
        try {
          await this.host.userThemes.save(theme);
        } catch (error) {
          this.host.reportError(error, themeFile(id));
          return false;
        }
        this.pending.delete(id);
        this.copies.delete(id);
      }
      const current = this.theme();
      this.closed = true;
      this.host.userThemes.activate(current);
      this.host.registry.preview(null);
      return true;
    });
  }

  /** Drops the unsaved changes and ends the preview. */
  cancel(): void {
    if (this.closed) return;
    this.closed = true;
    this.pending.clear();
    this.copies.clear();
    this.host.registry.preview(null);
    this.changed();
  }

  /** The Preferences font won: the pending copy of a theme loses that part of its font too. */
  dropFontPart(id: string, part: 'family' | 'size'): void {
    const pending = this.pending.get(id);
    if (!pending?.font || pending.font[part] === undefined) return;
    const font = { ...pending.font };
    delete font[part];
    const next: Theme = { ...pending };
    if (Object.keys(font).length > 0) next.font = font;
    else delete next.font;
    this.pending.set(id, next);
    this.schedulePreview();
    this.changed();
  }
}
