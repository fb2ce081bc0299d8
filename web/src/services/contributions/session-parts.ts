// Parts of the saved session that belong to a feature ("onSession:<part>", the part being the
// feature's own file among the settings, e.g. "workspace.json"): start-up reads each part, and a
// saved one asks for its owner's code, which restores it as it arrives. The rest of the session
// does not wait for that code, and the files keep their format.
import type { App } from '../app';
import { CONFIG } from '../backend-domains';

/** Read just before the session's documents, so an owner's code is on its way as they restore. */
export const SESSION_PARTS_ORDER = 5;

interface Part {
  /** Loads the owner's code; none for a part whose owner's code is there already. */
  owners: Array<() => unknown>;
  text: Promise<string | null> | null;
  /** Asked for before start-up read it. */
  waiting: Array<{ resolve: (text: string | null) => void; reject: (error: unknown) => void }>;
}

class SessionParts {
  private readonly parts = new Map<string, Part>();
  private read = false;
  private readTask = false;

  constructor(private readonly app: App) {}

  private part(name: string): Part {
    let part = this.parts.get(name);
    if (!part) {
      part = { owners: [], text: null, waiting: [] };
      this.parts.set(name, part);
    }
    return part;
  }

  /** `activate` loads the code of the feature that owns `name`, when the session holds it. */
  own(name: string, activate: () => unknown): void {
    const part = this.part(name);
    part.owners.push(activate);
    if (this.read || this.app.hasStarted) void this.readPart(name, part);
    else if (!this.readTask) {
      this.readTask = true;
      this.app.onStartup(SESSION_PARTS_ORDER, () => this.readAll());
    }
  }

  /** The part's saved text (null when there is none), once start-up has read it. */
  saved(name: string): Promise<string | null> {
    const part = this.part(name);
    if (this.read || this.app.hasStarted) return this.readPart(name, part);
    // Without a declared owner no start-up task reads it: it is read once the app has started.
    if (!this.readTask) void this.app.whenStarted(() => this.readAll());
    return new Promise((resolve, reject) => part.waiting.push({ resolve, reject }));
  }

  private readPart(name: string, part: Part): Promise<string | null> {
    if (!part.text) {
      part.text = this.app.service(CONFIG).configRead(name);
      part.text.then(
        (text) => {
          for (const waiter of part.waiting.splice(0)) waiter.resolve(text);
          if (text !== null && text.trim() !== '') for (const activate of part.owners) void activate();
        },
        (error: unknown) => {
          // Not "none saved": an owner that took it so would write over the file it could not read.
          // The owner hears the failure; start-up goes on without it.
          console.error(`[vantorel] the saved ${name} could not be read`, error);
          for (const waiter of part.waiting.splice(0)) waiter.reject(error);
        },
      );
    }
    return part.text;
  }

  private readAll(): void {
    this.read = true;
    for (const [name, part] of this.parts) void this.readPart(name, part);
  }
}

const registries = new WeakMap<App, SessionParts>();

function sessionParts(app: App): SessionParts {
  let parts = registries.get(app);
  if (!parts) registries.set(app, (parts = new SessionParts(app)));
  return parts;
}

/** Declares that the feature `activate` loads owns the session part `name`. */
export function ownSessionPart(app: App, name: string, activate: () => unknown): void {
  sessionParts(app).own(name, activate);
}

/**
 * The saved text of the session part `name` (null when there is none), for its owner's code to
 * restore: as start-up reads it, or at once when the code arrives after that. Rejects when the
 * part exists but cannot be read, so that the owner keeps it instead of saving over it.
 */
export function sessionPart(app: App, name: string): Promise<string | null> {
  return sessionParts(app).saved(name);
}
