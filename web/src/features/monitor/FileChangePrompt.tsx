// The question about a file changed or deleted by another program.
import { DialogFrame } from '../../services/ui/react/DialogFrame';
import type { DialogClose } from '../../services/ui/dialogs';

export interface FileChangePromptProps {
  kind: 'modified' | 'deleted';
  dirty: boolean;
  path: string;
  title: string;
  text: string;
  yes: string;
  no: string;
  close: DialogClose<'yes' | 'no' | 'withdrawn'>;
}

export function FileChangePrompt({ kind, dirty, path, title, text, yes, no, close }: FileChangePromptProps) {
  // Dismissing keeps a deleted file and does not reload a modified one.
  const dismiss = kind === 'deleted' ? 'yes' : 'no';
  return (
    <DialogFrame
      title={title}
      className={`vl-message warning vl-monitor-prompt vl-monitor-prompt-${kind}${dirty ? ' dirty' : ''}`}
      onClose={() => close(dismiss)}
      footer={
        <div className="vl-modal-footer inline">
          <button
            type="button"
            className="vl-btn vl-btn-primary"
            data-primary="true"
            data-button="yes"
            autoFocus
            onClick={() => close('yes')}
          >
            {yes}
          </button>
          <button type="button" className="vl-btn" data-button="no" onClick={() => close('no')}>
            {no}
          </button>
        </div>
      }
    >
      <p className="vl-monitor-prompt-path">{`\u201c${path}\u201d`}</p>
      <p className="vl-message-text vl-monitor-prompt-text">{text}</p>
    </DialogFrame>
  );
}
