// The report of an import: per category what was imported, skipped and not supported, and the
// files of the folder that could not be used.
import type { App } from '../../services/app';
import { DialogFrame } from '../../services/ui/react/DialogFrame';
import { problemText } from './choice';
import type { ImportReport } from './import';
import type { ReportLine } from './types';

/** Groups with at most this many lines start open. */
const OPEN_GROUP_LINES = 12;

const lineText = (line: ReportLine) => (line.detail ? `${line.text} — ${line.detail}` : line.text);

export function ReportDialog({ app, report, close }: { app: App; report: ImportReport; close(): void }) {
  const t = (key: string, options?: Record<string, unknown>) => app.t(`nppimport:${key}`, options);
  return (
    <DialogFrame
      title={t('report.title')}
      className="vl-nppimport-dialog vl-nppimport-report"
      width={640}
      onClose={close}
      footer={
        <button type="button" className="vl-btn vl-btn-primary" data-primary="true" onClick={close}>
          {t('report.close')}
        </button>
      }
    >
      <p className="vl-nppimport-folder">
        {t('report.importedFrom')} <code>{report.folder}</code>
      </p>
      {report.categories.map((category) => {
        const groups = (['imported', 'skipped', 'unsupported'] as const).filter((g) => category[g].length > 0);
        return (
          <section key={category.id} className="vl-nppimport-category" data-category={category.id}>
            <h3>{t(`category.${category.id}`)}</h3>
            {groups.length === 0 ? <p>{t('report.nothingToImport')}</p> : null}
            {groups.map((group) => (
              <details key={group} data-group={group} open={category[group].length <= OPEN_GROUP_LINES}>
                <summary>{t(`report.${group}`, { count: category[group].length })}</summary>
                <ul>
                  {category[group].map((line, i) => (
                    <li key={i}>{lineText(line)}</li>
                  ))}
                </ul>
              </details>
            ))}
          </section>
        );
      })}
      {report.problems.length > 0 ? (
        <section className="vl-nppimport-category" data-category="problems">
          <h3>{t('report.filesNotUsed')}</h3>
          <ul>
            {report.problems.map((p, i) => (
              <li key={i}>{problemText(app, p)}</li>
            ))}
          </ul>
        </section>
      ) : null}
    </DialogFrame>
  );
}
