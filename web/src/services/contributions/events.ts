// The events a declared feature listens to, named in its contributes.json. From the moment the
// feature is declared each one is recorded for it while its code is on the way, and delivered in
// the order it happened once the code has registered: a save made in the first moment after start
// reaches local history as if its code had been there.
import { Emitter, type Disposable, type Event } from '../../base/events';
import type { App } from '../app';
import type { Text } from '@codemirror/state';
import type { Document } from '../documents/document';
import type { SettingsChange } from '../settings';
import { onPageCopy } from '../clipboard/page-copies';

export interface FeatureEventMap {
  documentOpened: Document;
  /** With the text it wrote: a listener that hears it late still knows what was saved. */
  documentSaved: { doc: Document; saved: Text };
  documentClosed: Document;
  /** Saved to a new place or renamed on disk. */
  documentRenamed: { doc: Document; oldPath: string | null };
  /** Its language, encoding, line endings, read-only state or path changed. */
  documentChanged: Document;
  activeEditorChanged: Document | null;
  configurationChanged: SettingsChange;
  /** A text copied, cut or written to the clipboard anywhere in the page. */
  textCopied: string;
}

export type FeatureEventName = keyof FeatureEventMap;

/** Each event and the App's event it stands for. */
const SOURCES: { [K in FeatureEventName]: (app: App) => Event<FeatureEventMap[K]> } = {
  documentOpened: (app) => app.docs.onDidOpen,
  documentSaved: (app) => (listener) => app.docs.onDidSave((doc) => listener({ doc, saved: doc.savedDoc })),
  documentClosed: (app) => app.docs.onDidClose,
  documentRenamed: (app) => app.docs.onDidRename,
  documentChanged: (app) => app.docs.onDidChangeMeta,
  activeEditorChanged: (app) => app.docs.onDidChangeActive,
  configurationChanged: (app) => app.settings.onDidChange,
  textCopied: () => onPageCopy,
};

export const FEATURE_EVENTS = Object.keys(SOURCES) as FeatureEventName[];

/** What a feature's code listens through; `on` refuses an event the feature did not declare. */
export interface FeatureEvents {
  on<K extends FeatureEventName>(event: K, listener: (value: FeatureEventMap[K]) => void): Disposable;
  /** The event itself, the same each time (for a view's subscription hook). */
  event<K extends FeatureEventName>(event: K): Event<FeatureEventMap[K]>;
}

/** The most events kept for one feature while its code is on the way. */
export const EVENT_QUEUE_LIMIT = 5000;

type Recorded = { [K in FeatureEventName]: { event: K; value: FeatureEventMap[K] } }[FeatureEventName];

/**
 * One declared feature's events: recorded from its declaration on, handed over in order once its
 * code has registered its listeners, then passed on as they come.
 */
export class FeatureEventQueue implements FeatureEvents {
  private queue: Recorded[] | null = [];
  private readonly emitters = new Map<FeatureEventName, Emitter<unknown>>();
  private readonly subscriptions: Disposable[];
  private overflowed = false;
  private dropped = false;

  constructor(
    app: App,
    private readonly feature: string,
    private readonly declared: readonly FeatureEventName[],
    /** False while nothing will take the events (a switchable feature that is off). */
    private readonly wanted: () => boolean = () => true,
  ) {
    this.subscriptions = declared.map((event) =>
      SOURCES[event](app)((value: unknown) => this.arrived({ event, value } as Recorded)),
    );
    if (declared.length > 0) this.subscriptions.push(app.docs.onDidClose((doc) => this.forget(doc)));
  }

  /**
   * A document closed while its events wait: unless it was saved meanwhile (a save is history the
   * code must still hear of), its events go, the close with them, so the code never hears of it at
   * all and the queue keeps no closed document alive.
   */
  private forget(doc: Document): void {
    if (this.queue === null || this.queue.length === 0) return;
    const about = (recorded: Recorded) => {
      const value = recorded.value as unknown;
      return value === doc || (typeof value === 'object' && value !== null && 'doc' in value && value.doc === doc);
    };
    if (this.queue.some((recorded) => recorded.event === 'documentSaved' && about(recorded))) return;
    this.queue = this.queue.filter((recorded) => !about(recorded));
  }

  on<K extends FeatureEventName>(event: K, listener: (value: FeatureEventMap[K]) => void): Disposable {
    return this.event(event)(listener);
  }

  event<K extends FeatureEventName>(event: K): Event<FeatureEventMap[K]> {
    if (!this.declared.includes(event)) {
      throw new Error(`feature ${this.feature} listens to ${event} without declaring it`);
    }
    let emitter = this.emitters.get(event);
    if (!emitter) this.emitters.set(event, (emitter = new Emitter<unknown>()));
    return emitter.event as Event<FeatureEventMap[K]>;
  }

  /** True while events are kept for code that has not registered yet. */
  get recording(): boolean {
    return this.queue !== null && !this.dropped;
  }

  private arrived(recorded: Recorded): void {
    if (this.queue === null) return this.emit(recorded);
    if (this.dropped || !this.wanted()) return;
    if (this.queue.length >= EVENT_QUEUE_LIMIT) {
      if (!this.overflowed) {
        this.overflowed = true;
        console.warn(
          `[vantorel] feature ${this.feature}: more than ${EVENT_QUEUE_LIMIT} events before its code arrived; later ones are not kept`,
        );
      }
      return;
    }
    this.queue.push(recorded);
  }

  private emit({ event, value }: Recorded): void {
    this.emitters.get(event)?.fire(value);
  }

  /** Hands the recorded events to the listeners registered so far, in order; later ones pass on at once. */
  deliver(): void {
    const queue = this.queue ?? [];
    this.queue = null;
    this.dropped = false;
    for (const recorded of queue) this.emit(recorded);
  }

  /** The code did not arrive: what was kept for it goes, which the log says once. */
  drop(): void {
    if (this.queue === null || this.dropped || this.declared.length === 0) return;
    this.dropped = true;
    const count = this.queue.length;
    this.queue = [];
    console.warn(`[vantorel] feature ${this.feature} failed to load; ${count} events kept for it were dropped`);
  }

  dispose(): void {
    this.subscriptions.forEach((subscription) => subscription.dispose());
    this.queue = null;
  }
}

const live = new WeakMap<App, FeatureEvents>();

/** The App's events passed on as they come: a feature registered without its declaration (as tests do). */
export function liveEvents(app: App): FeatureEvents {
  let events = live.get(app);
  if (!events) {
    const made = new Map<FeatureEventName, unknown>();
    const event = <K extends FeatureEventName>(name: K): Event<FeatureEventMap[K]> => {
      if (!made.has(name)) made.set(name, SOURCES[name](app));
      return made.get(name) as Event<FeatureEventMap[K]>;
    };
    events = { on: (name, listener) => event(name)(listener), event };
    live.set(app, events);
  }
  return events;
}
