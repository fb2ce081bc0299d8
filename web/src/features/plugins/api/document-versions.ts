// What a plugin's change is checked against: the document as the plugin last read it. A change
// computed from a text that moved on is refused, never applied to the wrong text; so is one whose
// command had already timed out when the change arrived.
import type { Text } from '@codemirror/state';
import { RpcError } from '../worker/rpc-error';

/** The parts of a document a version records. */
export interface VersionedDocument {
  readonly id: string;
  /** The text object: a new one after every edit. */
  readonly text: Text;
  /** Anchor and head of every selection range, in order. */
  readonly ranges: readonly number[];
}

export interface DocumentVersion {
  documentId: string;
  version: number;
}

export type VersionMode = 'text' | 'selections';

interface Snapshot {
  documentId: string;
  text: WeakRef<Text>;
  ranges: readonly number[];
}

const MAX_SNAPSHOTS = 64;

const sameRanges = (a: readonly number[], b: readonly number[]) =>
  a.length === b.length && a.every((value, i) => value === b[i]);

export class DocumentVersions {
  private serial = 0;
  private cancelledUpTo = 0;
  private readonly snapshots = new Map<number, Snapshot>();

  take(doc: VersionedDocument): DocumentVersion {
    const version = ++this.serial;
    this.snapshots.set(version, { documentId: doc.id, text: new WeakRef(doc.text), ranges: [...doc.ranges] });
    if (this.snapshots.size > MAX_SNAPSHOTS) this.snapshots.delete(this.snapshots.keys().next().value!);
    return { documentId: doc.id, version };
  }

  /** Every version handed out so far belongs to a command that timed out. */
  cancel(): void {
    this.cancelledUpTo = this.serial;
    this.snapshots.clear();
  }

  /** Throws unless `ifVersion` (when given) still describes the document. */
  check(doc: VersionedDocument, ifVersion: unknown, mode: VersionMode): void {
    if (ifVersion === undefined || ifVersion === null) return;
    const given = ifVersion as Partial<DocumentVersion>;
    if (typeof given !== 'object' || typeof given.documentId !== 'string' || !Number.isSafeInteger(given.version)) {
      throw new RpcError('ifVersion must be a version vl.editor.getVersion() returned', 'invalid');
    }
    const version = given.version!;
    if (version > 0 && version <= this.cancelledUpTo) {
      throw new RpcError('the command that read the document timed out: its change is not made', 'cancelled', {
        key: 'lateChange',
      });
    }
    const snapshot = this.snapshots.get(version);
    const current =
      snapshot !== undefined &&
      snapshot.documentId === given.documentId &&
      snapshot.documentId === doc.id &&
      snapshot.text.deref() === doc.text &&
      (mode === 'text' || sameRanges(snapshot.ranges, doc.ranges));
    if (!current) throw new RpcError('the document changed since vl.editor.getVersion()', 'stale', { key: 'stale' });
  }
}
