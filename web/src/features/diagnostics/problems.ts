// The Problems panel's state: its scope, severity chip and filter, and the rows they select.
import type { App } from '../../services/app';
import type { Document } from '../../services/documents/document';
import { Observable } from '../../base/events';
import type { DiagnosticsService } from './service';
import type { Diagnostic, Severity } from './types';

export type Scope = 'active' | 'all';

export interface ProblemsState {
  scope: Scope;
  severity: Severity | 'all';
  filter: string;
}

export interface ProblemRow {
  key: string;
  doc: Document;
  title: string;
  item: Diagnostic;
}

export interface ProblemsView {
  rows: ProblemRow[];
  counts: { all: number; error: number; warning: number };
}

export class ProblemsModel {
  readonly state = new Observable<ProblemsState>({ scope: 'active', severity: 'all', filter: '' });

  constructor(
    private readonly app: App,
    readonly service: DiagnosticsService,
  ) {}

  setScope(scope: Scope): void {
    this.state.update((current) => ({ ...current, scope }));
  }

  setSeverity(severity: Severity | 'all'): void {
    this.state.update((current) => ({ ...current, severity }));
  }

  setFilter(filter: string): void {
    this.state.update((current) => ({ ...current, filter }));
  }

  private documents(scope: Scope): Document[] {
    if (scope === 'all') return this.app.docs.ordered();
    const active = this.app.docs.active();
    return active ? [active] : [];
  }

  /** The rows of the scope that pass the chip and the filter, with the scope's counts. */
  view(): ProblemsView {
    const { scope, severity, filter } = this.state.get();
    const needle = filter.trim().toLowerCase();
    const counts = { all: 0, error: 0, warning: 0 };
    const rows: ProblemRow[] = [];
    for (const doc of this.documents(scope)) {
      const title = this.app.docs.title(doc);
      const items = this.service.get(doc);
      items.forEach((item, i) => {
        counts.all++;
        counts[item.severity]++;
        if (severity !== 'all' && item.severity !== severity) return;
        if (
          needle &&
          !item.message.toLowerCase().includes(needle) &&
          !item.source.toLowerCase().includes(needle) &&
          !title.toLowerCase().includes(needle)
        ) {
          return;
        }
        rows.push({ key: `${doc.id}:${i}`, doc, title, item });
      });
    }
    return { rows, counts };
  }

  /** Documents of the scope that have never been checked get their results first. */
  checkUnchecked(): void {
    for (const doc of this.documents(this.state.get().scope)) this.service.ensureChecked(doc);
  }
}
