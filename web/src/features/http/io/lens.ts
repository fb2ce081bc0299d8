// The "▷ Send Request" marker above each request of a ".http" document.
import { StateEffect, StateField, type EditorState, type Extension } from '@codemirror/state';
import { Decoration, EditorView, WidgetType, type DecorationSet } from '@codemirror/view';
import { owningDocument } from '../../../services/editor/editor-service';
import { isHttpFileName, MARKER_LIMIT, parseHttpFile } from './httpfile';

/** Recomputes the markers, as after a rename. */
export const refreshMarkers = StateEffect.define<null>();

interface MarkerHost {
  label(): string;
  send(docId: string, offset: number): void;
}

interface NamedDocument {
  id: string;
  path?: string | null;
  untitledName?: string | null;
  paged?: unknown;
  largeFile?: { mode: string } | null;
}

class SendWidget extends WidgetType {
  constructor(
    private readonly host: MarkerHost,
    private readonly docId: string,
    private readonly offset: number,
  ) {
    super();
  }

  override eq(other: SendWidget): boolean {
    return other.offset === this.offset && other.docId === this.docId;
  }

  toDOM(): HTMLElement {
    const line = document.createElement('div');
    line.className = 'vl-http-lens';
    const link = document.createElement('span');
    link.className = 'vl-http-lens-link';
    link.textContent = `▷ ${this.host.label()}`;
    link.addEventListener('mousedown', (event) => {
      if (event.button !== 0) return;
      event.preventDefault();
      this.host.send(this.docId, this.offset);
    });
    line.append(link);
    return line;
  }

  override ignoreEvent(): boolean {
    return true;
  }
}

function markers(state: EditorState, host: MarkerHost): DecorationSet {
  const doc = state.facet(owningDocument) as NamedDocument | null;
  if (!doc || doc.paged || doc.largeFile?.mode === 'paged' || !isHttpFileName(doc.path ?? doc.untitledName))
    return Decoration.none;
  if (state.doc.length > MARKER_LIMIT) return Decoration.none;
  const file = parseHttpFile(state.doc.toString());
  return Decoration.set(
    file.requests.map((r) =>
      Decoration.widget({ widget: new SendWidget(host, doc.id, r.lineFrom), block: true, side: -1 }).range(r.lineFrom),
    ),
  );
}

export function sendMarkers(host: MarkerHost): Extension {
  return StateField.define<DecorationSet>({
    create: (state) => markers(state, host),
    update: (value, tr) =>
      tr.docChanged || tr.effects.some((e) => e.is(refreshMarkers)) ? markers(tr.state, host) : value,
    provide: (field) => EditorView.decorations.from(field),
  });
}
