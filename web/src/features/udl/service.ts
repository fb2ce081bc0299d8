// The user-defined languages of the configuration folder "userDefineLangs": loaded at start-up,
// registered as editor languages, and written back after changes. Several definitions may share
// a file; what a file holds that we do not interpret is written back in place, and files we did
// not write are never deleted or overwritten.
import { Observable, type Disposable } from '../../base/events';
import type { App } from '../../services/app';
import type { Document } from '../../services/documents/document';
import { firstLineOf } from '../../services/documents/model';
import { emptyEnvelope, newDefinition, UDL_STYLE_NAMES, type UdlDefinition, type UdlEnvelope } from './model';
import { UdlRuntime, type UdlHandle } from './runtime';
import { CONFIG } from '../../services/backend-domains';
import { loadOnce } from '../../base/load-once';

// The reader and writer load with the first use: most sessions have no definitions to touch.
const xmlRead = loadOnce(() => import('./xml-read'));
const xmlWrite = loadOnce(() => import('./xml-write'));

export const UDL_DIR = 'userDefineLangs';
export const SAVE_DELAY_MS = 400;
export const REREGISTER_DELAY_MS = 200;
const MAX_NAME_BYTES = 180;

export type UdlServiceApp = Pick<App, 'service' | 'languages' | 'docs' | 'notifications' | 't'>;

const collator = new Intl.Collator('en', { sensitivity: 'base' });
const lower = (s: string) => s.toLowerCase();
const languageId = (name: string) => `udl:${name}`;
const clone = (def: UdlDefinition): UdlDefinition => structuredClone(def);

/** The file name of a definition: unsafe characters as "_", at most 180 UTF-8 bytes, ".xml". */
export function udlFileName(name: string): string {
  let base = name.replace(/[^\p{L}\p{N}._\- +@()]/gu, '_').replace(/^[ .]+/, '');
  const encoder = new TextEncoder();
  if (encoder.encode(base).length > MAX_NAME_BYTES) {
    let bytes = 0;
    let cut = '';
    for (const ch of base) {
      bytes += encoder.encode(ch).length;
      if (bytes > MAX_NAME_BYTES) break;
      cut += ch;
    }
    base = cut;
  }
  base = base.replace(/[ .]+$/, '');
  return `${base === '' ? 'udl' : base}.xml`;
}

/** Every field that changes how a definition tokenises: all but its name and styles, plus nesting. */
export function tokenisingFingerprint(def: UdlDefinition): string {
  const { name: _name, styles, ...rest } = def;
  return JSON.stringify([rest, UDL_STYLE_NAMES.map((n) => styles[n].nesting)]);
}

interface Registered {
  definition: UdlDefinition;
  file: string;
  handle: UdlHandle;
  fingerprint: string;
  timer: ReturnType<typeof setTimeout> | null;
}

/** A definition of a file, registered or kept only to be written back (its name was taken). */
interface Member {
  definition: UdlDefinition;
  file: string;
  registered: Registered | null;
}

export class UdlService implements Disposable {
  /** In file and creation order; shadowed members included. */
  private members: Member[] = [];
  private readonly byName = new Map<string, Registered>();
  private readonly envelopes = new Map<string, UdlEnvelope>();
  private readonly onDisk = new Set<string>();
  private readonly foreign = new Set<string>();
  private readonly marked = new Set<string>();
  private saveTimer: ReturnType<typeof setTimeout> | null = null;
  private chain: Promise<void> = Promise.resolve();
  private sortedNames: string[] | null = null;
  readonly runtime: UdlRuntime;
  /** Raised on every change. */
  readonly version = new Observable(0);
  /** The files that could not be read or parsed at the last load. */
  loadErrors: string[] = [];

  constructor(
    private readonly app: UdlServiceApp,
    runtime?: UdlRuntime,
  ) {
    this.runtime = runtime ?? new UdlRuntime(app);
    this.runtime.onReregistered = (id) => this.reapply(id);
  }

  private changed(): void {
    this.sortedNames = null;
    this.version.set(this.version.get() + 1);
  }

  names(): string[] {
    this.sortedNames ??= [...this.byName.values()].map((r) => r.definition.name).sort(collator.compare);
    return this.sortedNames;
  }

  has(name: string): boolean {
    return this.byName.get(lower(name))?.definition.name === name;
  }

  get(name: string): UdlDefinition | undefined {
    const found = this.byName.get(lower(name));
    return found?.definition.name === name ? found.definition : undefined;
  }

  /** The name equal to the trimmed text ignoring case. */
  find(text: string): string | undefined {
    return this.byName.get(lower(text.trim()))?.definition.name;
  }

  uniqueName(name: string): string {
    if (!this.byName.has(lower(name))) return name;
    for (let n = 2; ; n++) if (!this.byName.has(lower(`${name} (${n})`))) return `${name} (${n})`;
  }

  fileOf(name: string): { file: string; shared: boolean } | undefined {
    const found = this.byName.get(lower(name));
    if (!found || found.definition.name !== name) return undefined;
    const shared = this.members.some((m) => m.file === found.file && m.registered !== found);
    return { file: found.file, shared };
  }

  get css(): string {
    return this.runtime.css;
  }

  setDarkMode(dark: boolean): void {
    this.runtime.setDarkMode(dark);
  }

  // ---- loading ----

  async load(): Promise<string[]> {
    const errors: string[] = [];
    let files: string[];
    try {
      files = await this.app.service(CONFIG).configList(UDL_DIR);
    } catch (error) {
      console.error('[vantorel] cannot list user defined languages', error);
      files = [];
    }
    for (const file of files.filter((f) => /\.xml$/i.test(f))) {
      const path = `${UDL_DIR}/${file}`;
      this.onDisk.add(file);
      let text: string | null;
      try {
        text = await this.app.service(CONFIG).configRead(path);
      } catch (error) {
        console.error(`[vantorel] cannot read ${path}`, error);
        errors.push(file);
        this.foreign.add(file);
        continue;
      }
      if (text === null) {
        this.onDisk.delete(file);
        continue;
      }
      // The reader arrives with the first definition file; a folder without any never loads it.
      const { readUdlXml } = await xmlRead();
      const read = readUdlXml(text, file.replace(/\.xml$/i, ''));
      if (read.error !== undefined) {
        console.error(`[vantorel] ${path} is not valid XML: ${read.error}`);
        errors.push(file);
        this.foreign.add(file);
        continue;
      }
      if (read.definitions.length === 0) {
        this.foreign.add(file);
        continue;
      }
      this.envelopes.set(file, read.envelope);
      for (const definition of read.definitions) {
        const taken = definition.name.trim() === '' || this.byName.has(lower(definition.name));
        this.members.push({ definition, file, registered: taken ? null : this.register(definition, file) });
      }
    }
    this.loadErrors = errors;
    this.changed();
    return errors;
  }

  private register(definition: UdlDefinition, file: string): Registered {
    const registered: Registered = {
      definition,
      file,
      handle: this.runtime.register(definition),
      fingerprint: tokenisingFingerprint(definition),
      timer: null,
    };
    this.byName.set(lower(definition.name), registered);
    return registered;
  }

  // ---- adding, changing and removing ----

  create(name: string): UdlDefinition | undefined {
    return this.add(newDefinition(name.trim()));
  }

  /** Adds a copy of the definition in a new file; nothing when its name is blank or taken. */
  add(definition: UdlDefinition): UdlDefinition | undefined {
    const name = definition.name.trim();
    if (name === '' || this.byName.has(lower(name))) return undefined;
    const copy = clone(definition);
    copy.name = name;
    const file = this.newFileName(name);
    const registered = this.register(copy, file);
    this.members.push({ definition: copy, file, registered });
    this.mark(file);
    this.changed();
    return copy;
  }

  saveAs(name: string, newName: string): UdlDefinition | undefined {
    const source = this.get(name);
    if (!source) return undefined;
    return this.add({ ...clone(source), name: newName });
  }

  /** Replaces the definition (its name is kept): styles at once, the tokeniser after a pause. */
  update(name: string, definition: UdlDefinition): boolean {
    const found = this.byName.get(lower(name));
    if (!found || found.definition.name !== name) return false;
    const next = clone(definition);
    next.name = found.definition.name;
    const member = this.members.find((m) => m.registered === found)!;
    member.definition = next;
    found.definition = next;
    const fingerprint = tokenisingFingerprint(next);
    found.handle.update(next, false);
    if (fingerprint !== found.fingerprint) {
      found.fingerprint = fingerprint;
      if (found.timer !== null) clearTimeout(found.timer);
      found.timer = setTimeout(() => {
        found.timer = null;
        if (this.byName.get(lower(found.definition.name)) !== found) return;
        found.handle.update(found.definition, true);
        this.reapply(languageId(found.definition.name));
      }, REREGISTER_DELAY_MS);
    }
    this.mark(found.file);
    this.changed();
    return true;
  }

  /** Updates the definition of the same name ignoring case, else adds it. */
  replace(definition: UdlDefinition): UdlDefinition | undefined {
    const existing = this.find(definition.name);
    if (existing === undefined) return this.add(definition);
    this.update(existing, definition);
    return this.get(existing);
  }

  rename(name: string, newName: string): boolean {
    const target = newName.trim();
    const found = this.byName.get(lower(name));
    if (!found || found.definition.name !== name || target === '') return false;
    const other = this.byName.get(lower(target));
    if (other && other !== found) return false;
    if (target === name) return true;
    const oldFile = found.file;
    const shared = this.members.some((m) => m.file === oldFile && m.registered !== found);
    if (found.timer !== null) clearTimeout(found.timer);
    found.timer = null;
    found.handle.dispose();
    this.byName.delete(lower(name));
    const next = clone(found.definition);
    next.name = target;
    const member = this.members.find((m) => m.registered === found)!;
    const file = shared ? oldFile : this.newFileName(target, oldFile);
    const registered = this.register(next, file);
    member.definition = next;
    member.registered = registered;
    member.file = file;
    if (!shared && file !== oldFile) {
      const envelope = this.envelopes.get(oldFile);
      if (envelope) {
        this.envelopes.set(file, envelope);
        this.envelopes.delete(oldFile);
      }
      this.mark(oldFile);
    }
    this.mark(file);
    const oldId = languageId(name);
    for (const doc of this.app.docs.all()) {
      if (doc.meta.languageId !== oldId) continue;
      doc.meta = { ...doc.meta, languageId: languageId(target) };
      this.app.docs.applyLanguage(doc);
      this.app.docs.fireMetaChanged(doc);
    }
    this.changed();
    return true;
  }

  remove(name: string): boolean {
    const found = this.byName.get(lower(name));
    if (!found || found.definition.name !== name) return false;
    if (found.timer !== null) clearTimeout(found.timer);
    found.handle.dispose();
    this.byName.delete(lower(name));
    this.members = this.members.filter((m) => m.registered !== found);
    this.mark(found.file);
    const id = languageId(name);
    for (const doc of this.app.docs.all()) if (doc.meta.languageId === id) this.redetect(doc);
    this.changed();
    return true;
  }

  private redetect(doc: Document): void {
    const path = doc.path ?? doc.untitledName;
    const detected = this.app.languages.detect(path, firstLineOf(doc.primary.state.doc)).id;
    doc.meta = { ...doc.meta, languageId: detected, languageOverride: false };
    this.app.docs.applyLanguage(doc);
    this.app.docs.fireMetaChanged(doc);
  }

  private reapply(id: string): void {
    for (const doc of this.app.docs.all()) if (doc.meta.languageId === id) this.app.docs.applyLanguage(doc);
  }

  /** One XML document with the named definitions. */
  async exportText(names: readonly string[]): Promise<string> {
    const { writeUdlXml } = await xmlWrite();
    const definitions = names.map((n) => this.get(n)).filter((d): d is UdlDefinition => d !== undefined);
    return writeUdlXml(definitions, emptyEnvelope());
  }

  // ---- saving ----

  /** A file name for a new definition, free among our files and the foreign ones. */
  private newFileName(name: string, except?: string): string {
    const taken = new Set<string>();
    for (const m of this.members) if (m.file !== except) taken.add(lower(m.file));
    for (const f of this.foreign) taken.add(lower(f));
    const file = udlFileName(name);
    if (!taken.has(lower(file))) return file;
    const base = file.slice(0, -'.xml'.length);
    for (let n = 2; ; n++) {
      const candidate = `${base} (${n}).xml`;
      if (!taken.has(lower(candidate))) return candidate;
    }
  }

  private mark(file: string): void {
    this.marked.add(file);
    if (this.saveTimer !== null) clearTimeout(this.saveTimer);
    this.saveTimer = setTimeout(() => {
      this.saveTimer = null;
      void this.flush();
    }, SAVE_DELAY_MS);
  }

  /** Writes the marked files now, one after the other; resolves when they are written. */
  flush(): Promise<void> {
    if (this.saveTimer !== null) clearTimeout(this.saveTimer);
    this.saveTimer = null;
    const files = [...this.marked];
    this.marked.clear();
    this.chain = this.chain.then(async () => {
      for (const file of files) await this.saveFile(file);
    });
    return this.chain;
  }

  private async saveFile(file: string): Promise<void> {
    let target = file;
    try {
      let members = this.members.filter((m) => m.file === target);
      if (members.length === 0) {
        if (this.onDisk.has(target) && !this.foreign.has(target)) {
          await this.app.service(CONFIG).configDelete(`${UDL_DIR}/${target}`);
          this.onDisk.delete(target);
          this.envelopes.delete(target);
        }
        return;
      }
      // A file that appeared since we looked belongs to someone else: move ours aside.
      while (!this.onDisk.has(target) && (await this.existsOnDisk(target))) {
        this.foreign.add(target);
        const moved = this.newFileName(members[0]!.definition.name);
        for (const m of members) {
          m.file = moved;
          if (m.registered) m.registered.file = moved;
        }
        const envelope = this.envelopes.get(target);
        if (envelope) this.envelopes.set(moved, envelope);
        this.envelopes.delete(target);
        target = moved;
        members = this.members.filter((m) => m.file === target);
        this.changed();
      }
      const { writeUdlXml } = await xmlWrite();
      const text = writeUdlXml(
        members.map((m) => m.definition),
        this.envelopes.get(target) ?? emptyEnvelope(),
      );
      await this.app.service(CONFIG).configWrite(`${UDL_DIR}/${target}`, text);
      this.onDisk.add(target);
    } catch (error) {
      console.error(`[vantorel] cannot save ${target}`, error);
      this.app.notifications.error(
        this.app.t('udl:saveFailed', { file: target }),
        error instanceof Error ? error.message : String(error),
      );
    }
  }

  private async existsOnDisk(file: string): Promise<boolean> {
    try {
      return (await this.app.service(CONFIG).configRead(`${UDL_DIR}/${file}`)) !== null;
    } catch {
      return true;
    }
  }

  dispose(): void {
    for (const r of this.byName.values()) if (r.timer !== null) clearTimeout(r.timer);
    if (this.saveTimer !== null) clearTimeout(this.saveTimer);
    this.runtime.dispose();
  }
}
