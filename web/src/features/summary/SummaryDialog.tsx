// The Document Summary dialog.
import type { DialogClose } from '../../services/ui/dialogs';
import { DialogFrame } from '../../services/ui/react/DialogFrame';
import { useWorkbench } from '../../services/ui/react/context';
import { badges, fileLabel, summaryRows, type Summary, type SummaryFormat } from './model';

function Section({ title, rows }: { title: string; rows: Array<[string, string]> }) {
  return (
    <section className="vl-summary-section">
      <h3>{title}</h3>
      <dl>
        {rows.map(([label, value]) => (
          <div key={label} className="vl-summary-row">
            <dt>{label}</dt>
            <dd>{value}</dd>
          </div>
        ))}
      </dl>
    </section>
  );
}

export function SummaryDialog({
  summary,
  format,
  copy,
  close,
}: {
  summary: Summary;
  format: SummaryFormat;
  copy(): void;
  close: DialogClose<null>;
}) {
  const { t } = useWorkbench();
  const rows = summaryRows(summary, format);
  return (
    <DialogFrame
      title={t('summary:title')}
      className="vl-summary"
      width={540}
      onClose={() => close(null)}
      footer={
        <>
          <button type="button" className="vl-btn" onClick={copy}>
            {t('summary:copy')}
          </button>
          <button
            type="button"
            className="vl-btn vl-btn-primary"
            data-primary="true"
            autoFocus
            onClick={() => close(null)}
          >
            {t('common:actions.ok')}
          </button>
        </>
      }
    >
      <header className="vl-summary-header">
        <span className="vl-summary-path">{fileLabel(summary, t)}</span>
        {badges(summary, t).map((badge) => (
          <span key={badge} className="vl-summary-badge">
            {badge}
          </span>
        ))}
      </header>
      <Section title={t('summary:document')} rows={rows.document} />
      <Section title={t('summary:textStats')} rows={rows.stats} />
      {rows.selection && <Section title={t('summary:selection')} rows={rows.selection} />}
    </DialogFrame>
  );
}
