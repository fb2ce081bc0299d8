// The git column's place in the editors from the first frame: the feature's code loads after
// start-up and only fills it, so the text does not move sideways when that code arrives.
import type { App } from '../app';
import type { EditorDocument } from '../editor/editor-service';
import { switchedExtension, type SwitchedExtension } from '../editor/switched-extension';
import { gitGutterExtension } from './gutter';

export const GUTTER_SETTING = 'editor.gitGutter';
const GUTTER_SHOWN = 'git.gutterShown';

const slots = new WeakMap<App, SwitchedExtension>();

/** The app's git column, added to its editors on first use. */
export function gitGutterSlot(app: App): SwitchedExtension {
  let slot = slots.get(app);
  if (!slot) {
    // Unset (the feature's default not registered yet) counts as on, as the default is.
    const enabled = (doc: EditorDocument) =>
      !doc.largeFile && app.settings.get(GUTTER_SETTING, doc.meta.languageId) !== false;
    slot = switchedExtension(app.editor, GUTTER_SHOWN, enabled, gitGutterExtension);
    slots.set(app, slot);
  }
  return slot;
}
