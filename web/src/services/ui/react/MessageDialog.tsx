import type { DialogClose, MessageOptions } from '../dialogs';
import { BidiText } from './BidiText';
import { DialogFrame } from './DialogFrame';

export function MessageDialog({ options, close }: { options: MessageOptions; close: DialogClose<string> }) {
  const kind = options.kind ?? 'info';
  return (
    <DialogFrame
      title={options.title}
      className={`vl-message vl-message-${kind}`}
      onClose={() => close(options.cancelId)}
      footer={options.buttons.map((button) => (
        <button
          key={button.id}
          type="button"
          className={`vl-btn${button.primary ? ' vl-btn-primary' : ''}${button.danger ? ' vl-btn-danger' : ''}`}
          data-primary={button.primary ? 'true' : undefined}
          data-danger={button.danger ? 'true' : undefined}
          onClick={() => close(button.id)}
        >
          {button.label}
        </button>
      ))}
    >
      <p className="vl-message-text">
        <BidiText text={options.message} />
      </p>
      {options.detail ? (
        <p className="vl-message-detail">
          <BidiText text={options.detail} />
        </p>
      ) : null}
    </DialogFrame>
  );
}
