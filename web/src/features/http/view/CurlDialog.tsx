// "Import cURL Command": a pasted command line read into a request.
import { useId, useState, type FormEvent } from 'react';
import type { DialogClose } from '../../../services/ui/dialogs';
import { DialogFrame } from '../../../services/ui/react/DialogFrame';
import { DialogFooter } from '../../../services/ui/react/DialogFooter';
import type { HttpRequestSpec } from '../model/records';

interface Props {
  /** Only the client's strings; taking no more keeps the dialog free of the controller. */
  client: { t(key: string): string };
  parse(text: string): HttpRequestSpec;
  isFormatError(error: unknown): boolean;
  close: DialogClose<HttpRequestSpec | null>;
}

export function CurlDialog({ client, parse, isFormatError, close }: Props) {
  const t = (key: string) => client.t(key);
  const [text, setText] = useState('');
  const [error, setError] = useState<string | null>(null);
  const formId = useId();
  const submit = (event?: FormEvent) => {
    event?.preventDefault();
    if (text.trim() === '') return;
    try {
      close(parse(text));
    } catch (e) {
      setError(isFormatError(e) ? t('curl.invalid') : e instanceof Error ? e.message : String(e));
    }
  };
  return (
    <DialogFrame
      title={t('curl.title')}
      className="vl-http-curl-dialog"
      width={620}
      onClose={() => close(null)}
      footer={
        <DialogFooter
          okLabel={t('curl.import')}
          formId={formId}
          okDisabled={text.trim() === ''}
          onCancel={() => close(null)}
        />
      }
    >
      <form id={formId} className="vl-http-form" onSubmit={submit}>
        <p className="vl-http-hint">{t('curl.hint')}</p>
        <textarea
          name="curl"
          autoFocus
          rows={8}
          spellCheck={false}
          placeholder={t('curl.placeholder')}
          value={text}
          onChange={(e) => {
            setText(e.target.value);
            setError(null);
          }}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) submit();
          }}
        />
        {error ? (
          <p className="vl-http-error-message" role="alert">
            {error}
          </p>
        ) : null}
      </form>
    </DialogFrame>
  );
}
