// Declared gutters: a feature's column holds its place in the editors from the first frame, as wide
// as the feature's own gutter will be, and the feature's code only fills it as it arrives. So the
// text does not move sideways when that code comes, and the boot carries none of it.
import { Compartment, type Extension } from '@codemirror/state';
import { EditorView, gutter } from '@codemirror/view';
import { toDisposable, type Disposable } from '../../base/events';
import type { App } from '../app';
import type { EditorDocument } from '../editor/editor-service';
import type { DeclaredGutter } from './declaration';

interface Slot {
  declared: DeclaredGutter;
  compartment: Compartment;
  /** What stands in for the feature's column until its code fills the place. */
  placeholder: Extension;
  filled: Extension | null;
}

/** The editor key recording whether a document has the slot `id`. */
const shownKey = (id: string) => `gutter.${id}.shown`;

function placeholderOf(declared: DeclaredGutter): Extension {
  const className = `vl-gutter-slot-${declared.id.replace(/[^A-Za-z0-9_-]/g, '_')}`;
  const width = `${declared.width}px`;
  return [
    gutter({ class: className, side: declared.side }),
    EditorView.baseTheme({ [`.${className}`]: { width, minWidth: width } }),
  ];
}

export class GutterSlots {
  /** The declared slots, in their order. */
  private readonly slots: Slot[] = [];
  /** Holds the slots of each editor, so a slot declared later still takes its place by order. */
  private readonly all = new Compartment();
  private provider: Disposable | null = null;

  constructor(private readonly app: App) {}

  /** Reserves the place of the gutter `declared` in the editors of the documents it is for. */
  declare(declared: DeclaredGutter): Disposable {
    if (this.slots.some((slot) => slot.declared.id === declared.id))
      throw new Error(`the gutter ${declared.id} exists`);
    const slot: Slot = { declared, compartment: new Compartment(), placeholder: placeholderOf(declared), filled: null };
    this.slots.push(slot);
    this.slots.sort((a, b) => a.declared.order - b.declared.order);
    this.rebuild();
    return toDisposable(() => {
      const at = this.slots.indexOf(slot);
      if (at < 0) return;
      this.slots.splice(at, 1);
      this.rebuild();
    });
  }

  has(id: string): boolean {
    return this.slots.some((slot) => slot.declared.id === id);
  }

  /** Whether `doc` has the gutter: not in a large file's restricted or paged mode, nor turned off by its setting. */
  shown(id: string, doc: EditorDocument): boolean {
    const slot = this.get(id);
    if (doc.largeFile) return false;
    const { setting } = slot.declared;
    // Unset (the feature's default not registered yet) counts as on.
    return setting === undefined || this.app.settings.get(setting, doc.meta.languageId) !== false;
  }

  /** The feature's code takes its place: `extension` replaces the stand-in in every editor that has the gutter. */
  fill(id: string, extension: Extension): void {
    const slot = this.get(id);
    slot.filled = extension;
    for (const doc of this.app.editor.docs()) {
      if (doc.data.get(shownKey(id)) === true) doc.dispatch({ effects: slot.compartment.reconfigure(extension) });
    }
  }

  /** Applies the slot's rule again: true when the document's gutter was switched (or `force`d). */
  sync(id: string, doc: EditorDocument, force = false): boolean {
    const slot = this.get(id);
    const key = shownKey(id);
    // Not yet given to an editor: its state is built with the rule's answer.
    if (!doc.data.has(key)) return false;
    const shown = this.shown(id, doc);
    if (!force && doc.data.get(key) === shown) return false;
    doc.data.set(key, shown);
    doc.dispatch({ effects: slot.compartment.reconfigure(this.contentOf(slot, shown)) });
    return true;
  }

  private get(id: string): Slot {
    const slot = this.slots.find((s) => s.declared.id === id);
    if (!slot) throw new Error(`no gutter declared as ${id}`);
    return slot;
  }

  private contentOf(slot: Slot, shown: boolean): Extension {
    return shown ? (slot.filled ?? slot.placeholder) : [];
  }

  /** Every slot of `doc`, in order, each with what it holds now. */
  private slotsOf(doc: EditorDocument): Extension {
    return this.slots.map((slot) => {
      const shown = this.shown(slot.declared.id, doc);
      doc.data.set(shownKey(slot.declared.id), shown);
      return slot.compartment.of(this.contentOf(slot, shown));
    });
  }

  private rebuild(): void {
    if (!this.provider) {
      this.provider = this.app.editor.registerExtension((doc) => this.all.of(this.slotsOf(doc)));
      return;
    }
    for (const doc of this.app.editor.docs()) {
      // A document whose editor is not built yet gets every slot as its state is built.
      if (this.all.get(doc.state) === undefined) continue;
      doc.dispatch({ effects: this.all.reconfigure(this.slotsOf(doc)) });
    }
  }
}

const registries = new WeakMap<App, GutterSlots>();

/** The App's declared gutters, created on first use. */
export function gutterSlots(app: App): GutterSlots {
  let slots = registries.get(app);
  if (!slots) {
    slots = new GutterSlots(app);
    registries.set(app, slots);
  }
  return slots;
}

/**
 * Fills the gutter `declared` with the feature's `extension`; declared first when the feature
 * registered without its declaration (as tests do).
 */
export function fillGutter(app: App, declared: DeclaredGutter, extension: Extension): GutterSlots {
  const slots = gutterSlots(app);
  if (!slots.has(declared.id)) slots.declare(declared);
  slots.fill(declared.id, extension);
  return slots;
}

/** A feature's contributes.json as its code imports it: the declarations' test checks its shape. */
interface ImportedDeclaration {
  contributes: { gutters?: ReadonlyArray<{ id: string }> };
}

/** The gutter `id` of a feature's declaration. */
export function declaredGutter(declaration: ImportedDeclaration, id: string): DeclaredGutter {
  const found = declaration.contributes.gutters?.find((entry) => entry.id === id);
  if (!found) throw new Error(`no gutter declared as ${id}`);
  return found as DeclaredGutter;
}
