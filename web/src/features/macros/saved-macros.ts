// The saved macros of "macros.json": the list, its shortcuts and entries in the Macro menu, and the
// service the importers add macros through. Until this code arrives, the declared saved items
// stand in for the shortcuts and menu entries, and the service is waited for.
import { Emitter } from '../../base/events';
import type { App } from '../../services/app';
import { CONFIG } from '../../services/backend-domains';
import type { KeyOs } from '../../services/keybindings/keys';
import { MACROS_SERVICE, type MacrosService } from '../../services/points/macros';
import { loadMacros, saveMacros, type Macro } from './store';

export class SavedMacros implements MacrosService {
  private saved: Macro[] = [];
  private recording = false;
  private readonly changed = new Emitter<void>();
  /** Fires after the list changed. */
  readonly onDidChange = this.changed.event;

  constructor(private readonly app: App) {}

  list(): readonly Macro[] {
    return this.saved;
  }

  /** Writes `next` to "macros.json", then makes it the list; rejects when the file cannot be written. */
  async write(next: Macro[]): Promise<void> {
    await saveMacros(this.app.service(CONFIG), next);
    this.set(next);
  }

  async save(macro: Macro): Promise<void> {
    const entry: Macro = { ...macro, name: macro.name.trim() };
    const at = this.saved.findIndex((m) => m.name === entry.name);
    await this.write(at >= 0 ? this.saved.map((m, i) => (i === at ? entry : m)) : [...this.saved, entry]);
  }

  /** Whether there is a recorded macro besides the saved ones: together they say if there is any to run. */
  setHasRecording(recording: boolean): void {
    if (recording === this.recording) return;
    this.recording = recording;
    this.app.context.set('macroHasAny', this.hasAny());
  }

  async load(): Promise<void> {
    this.set(await loadMacros(this.app.service(CONFIG), this.app.os as KeyOs));
  }

  private hasAny(): boolean {
    return this.recording || this.saved.length > 0;
  }

  private set(list: Macro[]): void {
    const { app } = this;
    this.saved = list;
    app.keybindings.setExtraBindings(
      'macros',
      list.filter((m) => m.shortcut).map((m) => ({ key: m.shortcut!, command: 'macro.run', args: { name: m.name } })),
    );
    app.context.set('macroHasAny', this.hasAny());
    app.menus.invalidate();
    this.changed.fire();
  }
}

/** The App's saved macros, made on first use. */
export function savedMacros(app: App): SavedMacros {
  const existing = app.service(MACROS_SERVICE);
  if (existing instanceof SavedMacros) return existing;
  const macros = new SavedMacros(app);
  app.provide(MACROS_SERVICE, macros);
  return macros;
}

/** Offers the saved macros and lists them in the Macro menu; settles once they are read. */
export function startSavedMacros(app: App): Promise<void> {
  const macros = savedMacros(app);
  app.menus.addProvider('macro', () =>
    macros.list().map((m, i) => ({
      command: 'macro.run',
      args: { name: m.name },
      label: m.name,
      literal: true,
      group: '3_saved',
      order: i + 1,
      ...(m.shortcut ? { keyLabel: m.shortcut } : {}),
    })),
  );
  return macros.load();
}
