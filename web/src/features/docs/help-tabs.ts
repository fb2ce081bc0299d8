// Help tabs: the user guide and the shortcut reference as read-only Markdown documents in the
// UI language, reloaded when the language changes and recognised again after a restart.
import { Transaction } from '@codemirror/state';
import type { App } from '../../services/app';
import type { Document } from '../../services/documents/document';
import { markSaved } from '../../services/documents/reload-text';
import type { HelpAssets } from './assets';
import { assembleGuide, chooseLanguage, referenceText } from './guide';

export type HelpKind = 'userGuide' | 'keyboardShortcuts';
export const HELP_KINDS: readonly HelpKind[] = ['userGuide', 'keyboardShortcuts'];
/** The document data key that marks a help tab, with its kind as the value. */
export const HELP_MARKER = 'docs.help';
/** The namespace of this feature's texts. */
export const NS = 'docs';

const titleKey = (kind: HelpKind) => `${NS}:title.${kind}`;
const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

export class HelpDocuments {
  private readonly opening = new Map<HelpKind, Promise<Document | null>>();
  private readonly reloads = new Map<string, number>();

  constructor(
    private readonly app: App,
    private readonly assets: HelpAssets,
  ) {}

  /** Every language that has help files of some kind. */
  languages(): string[] {
    return [...new Set([...this.assets.guide.keys(), ...this.assets.shortcuts.keys()])].sort();
  }

  /** The text of a help kind for a UI language. */
  async text(kind: HelpKind, uiLanguage: string): Promise<string> {
    if (kind === 'keyboardShortcuts') {
      const load = this.assets.shortcuts.get(chooseLanguage(uiLanguage, this.assets.shortcuts.keys()));
      return referenceText(load ? await load() : null);
    }
    const language = chooseLanguage(uiLanguage, this.assets.guide.keys());
    const folder = this.assets.guide.get(language);
    if (!folder) return assembleGuide(language, null);
    const entries = await Promise.all([...folder].map(async ([name, load]) => [name, await load()] as const));
    return assembleGuide(language, new Map(entries));
  }

  kindOf(doc: Document): HelpKind | null {
    const kind = doc.data.get(HELP_MARKER);
    return HELP_KINDS.includes(kind as HelpKind) ? (kind as HelpKind) : null;
  }

  /** A help tab: marked, without a path, read-only and without unsaved edits. */
  isHelpTab(doc: Document): boolean {
    return this.kindOf(doc) !== null && doc.path === null && doc.isReadOnly() && !doc.hasUnsavedEdits();
  }

  /** Opens the help tab of a kind, or activates the open one; null when it could not be loaded. */
  open(kind: HelpKind): Promise<Document | null> {
    const { docs } = this.app;
    const existing = docs.all().find((doc) => this.isHelpTab(doc) && this.kindOf(doc) === kind);
    if (existing) {
      docs.activate(existing, docs.tabPane(existing));
      return Promise.resolve(existing);
    }
    const pending = this.opening.get(kind);
    if (pending) return pending;
    const opening = this.openNew(kind).finally(() => this.opening.delete(kind));
    this.opening.set(kind, opening);
    return opening;
  }

  private async openNew(kind: HelpKind): Promise<Document | null> {
    const { app } = this;
    const { docs } = app;
    const language = app.i18n.locale;
    let text: string;
    try {
      text = await this.text(kind, language);
    } catch (error) {
      app.notifications.error(app.t('docs:openFailed', { message: messageOf(error) }));
      return null;
    }
    const markdown = app.languages.get('markdown') !== undefined;
    const doc = docs.createDocument({
      text,
      untitledName: app.t(titleKey(kind)),
      meta: {
        languageId: markdown ? 'markdown' : 'text',
        languageOverride: markdown,
        encoding: 'utf-8',
        bom: false,
        eol: 'lf',
        readOnly: true,
      },
    });
    doc.data.set(HELP_MARKER, kind);
    const pane = docs.activePane();
    const lone = docs.loneUntitled(pane);
    docs.batch(() => {
      docs.add(doc, pane);
      if (lone) docs.removeDoc(lone);
    });
    if (app.i18n.locale !== language) await this.reload(doc);
    return doc;
  }

  /**
   * Puts the current language's text into a help tab: outside the undo history, the cursor at the
   * start, marked saved and retitled. A failure leaves the tab as it is.
   */
  async reload(doc: Document): Promise<void> {
    const kind = this.kindOf(doc);
    if (kind === null) return;
    const { app } = this;
    const turn = (this.reloads.get(doc.id) ?? 0) + 1;
    this.reloads.set(doc.id, turn);
    let text: string;
    try {
      text = await this.text(kind, app.i18n.locale);
    } catch (error) {
      console.error('[vantorel] could not load the documentation', error);
      return;
    } finally {
      if (this.reloads.get(doc.id) === turn) this.reloads.delete(doc.id);
    }
    // A later reload of the same tab, or its closing, supersedes this one.
    if (this.reloads.has(doc.id) || app.docs.get(doc.id) !== doc) return;
    if (doc.text !== text) {
      doc.dispatch({
        changes: { from: 0, to: doc.primary.state.doc.length, insert: text },
        selection: { anchor: 0 },
        annotations: [Transaction.userEvent.of('reload'), Transaction.addToHistory.of(false)],
      });
    }
    markSaved(doc, doc.primary.state.doc, null);
    doc.untitledName = app.t(titleKey(kind));
    app.docs.fireMetaChanged(doc);
  }

  /** Reloads every open help tab, after a change of the UI language. */
  async reloadAll(): Promise<void> {
    await Promise.all(
      this.app.docs
        .all()
        .filter((doc) => this.isHelpTab(doc))
        .map((doc) => this.reload(doc)),
    );
  }

  /**
   * Recognises help tabs restored from the session: read-only untitled Markdown documents named
   * like a help kind in some UI language whose text is exactly that kind's text in some language.
   */
  async adoptRestored(): Promise<void> {
    const { app } = this;
    const candidates = app.docs
      .all()
      .filter(
        (doc) =>
          !doc.data.has(HELP_MARKER) &&
          doc.path === null &&
          doc.isReadOnly() &&
          doc.meta.languageId === 'markdown' &&
          !doc.paged &&
          doc.untitledName !== null,
      );
    if (candidates.length === 0) return;
    // The help titles in every language: this feature's texts of each, not each language whole.
    // Its titles are view texts: they ship with this code, not at boot.
    await app.i18n.loadInEveryLanguage(NS, { views: true });
    const locales = app.i18n.availableLocales();
    const texts = new Map<HelpKind, Promise<Set<string>>>();
    const textsOf = (kind: HelpKind) => {
      if (!texts.has(kind)) {
        const all = this.languages().map((language) => this.text(kind, language).catch(() => null));
        texts.set(
          kind,
          Promise.all(all).then((list) => new Set(list.filter((t): t is string => t !== null))),
        );
      }
      return texts.get(kind)!;
    };
    for (const doc of candidates) {
      for (const kind of HELP_KINDS) {
        const key = titleKey(kind);
        const titles = new Set(locales.map((locale) => app.i18n.fixedT(locale)(key)));
        if (!titles.has(doc.untitledName!)) continue;
        if (!(await textsOf(kind)).has(doc.text)) continue;
        doc.data.set(HELP_MARKER, kind);
        markSaved(doc, doc.primary.state.doc, null);
        app.docs.fireMetaChanged(doc);
        await this.reload(doc);
        break;
      }
    }
  }
}
