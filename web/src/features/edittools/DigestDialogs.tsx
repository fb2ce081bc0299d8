// The digest dialogs: of typed text (whole or per line), and of files hashed by the back end.
import { useEffect, useId, useRef, useState } from 'react';
import type { App } from '../../services/app';
import type { DialogClose } from '../../services/ui/dialogs';
import { DialogFrame } from '../../services/ui/react/DialogFrame';
import { useObservable } from '../../services/ui/react/hooks';
import type { HashAlgorithm, HashProgress } from '../../backend/types';
import { Observable } from '../../base/events';
import { hashFraction, startHashing, type HashRun } from '../../services/files/hashing';
import { sizeLabel } from './clipboard-history';
import { lineDigests, textDigest, verify } from './digests';
import { copyText } from '../../services/editor/tool-text';
import { DOCUMENTS, WINDOW } from '../../services/backend-domains';

const SLOW_TEXT = 20_000;
const SLOW_DELAY = 150;
const BIG_FILE = 4_194_304;
const FILE_ERRORS: Record<string, string> = {
  notFound: 'notFound',
  isDirectory: 'isFolder',
  permissionDenied: 'accessDenied',
};

interface Props {
  app: App;
  algorithm: HashAlgorithm;
  label: string;
  close: DialogClose<null>;
}

function VerifyField({ app, digests }: { app: App; digests: readonly string[] }) {
  const t = (key: string) => app.t(`panels:hash.${key}`);
  const [field, setField] = useState('');
  const id = useId();
  const result = verify(field, digests);
  return (
    <div className="vl-hash-verify">
      <label htmlFor={id}>{t('verify')}</label>
      <input
        id={id}
        type="text"
        className="vl-prompt-input"
        spellCheck={false}
        value={field}
        onChange={(e) => setField(e.currentTarget.value)}
      />
      {result && <span className={`vl-hash-result is-${result}`}>{t(result)}</span>}
    </div>
  );
}

function CopyButton({ app, text }: { app: App; text: string }) {
  const t = (key: string) => app.t(`panels:hash.${key}`);
  const [status, setStatus] = useState<string | null>(null);
  return (
    <>
      <span className="vl-hash-status">{status}</span>
      <button
        type="button"
        className="vl-btn"
        disabled={text === ''}
        onClick={() => void copyText(text).then((ok) => setStatus(t(ok ? 'copied' : 'copyFailed')))}
      >
        {t('copy')}
      </button>
    </>
  );
}

export function DigestTextDialog({ app, algorithm, label, close }: Props) {
  const t = (key: string, values?: Record<string, unknown>) => app.t(`panels:hash.${key}`, values);
  const [text, setText] = useState('');
  const [perLine, setPerLine] = useState(false);
  const [digest, setDigest] = useState('');
  const id = useId();
  useEffect(() => {
    let live = true;
    const source = app.os === 'windows' && !perLine ? text.replace(/\r?\n/g, '\r\n') : text;
    const run = () =>
      void (perLine ? lineDigests(algorithm, source) : textDigest(algorithm, source)).then((d) => live && setDigest(d));
    const timer = text.length > SLOW_TEXT ? setTimeout(run, SLOW_DELAY) : (run(), null);
    return () => {
      live = false;
      if (timer !== null) clearTimeout(timer);
    };
  }, [app.os, algorithm, text, perLine]);
  return (
    <DialogFrame
      title={t('textTitle', { alg: label })}
      className="vl-hash-dialog"
      width={560}
      onClose={() => close(null)}
      footer={<CopyButton app={app} text={digest} />}
    >
      <label htmlFor={id}>{t('text')}</label>
      <textarea
        id={id}
        className="vl-hash-text"
        rows={6}
        autoFocus
        spellCheck={false}
        value={text}
        onChange={(e) => setText(e.currentTarget.value)}
      />
      <label className="vl-hash-option">
        <input type="checkbox" checked={perLine} onChange={(e) => setPerLine(e.currentTarget.checked)} /> {t('perLine')}
      </label>
      <label>{t('digest')}</label>
      <textarea className="vl-hash-output" readOnly rows={perLine ? 6 : 2} value={digest} />
      <VerifyField app={app} digests={digest.split('\n')} />
    </DialogFrame>
  );
}

export function DigestFilesDialog({ app, algorithm, label, close }: Props) {
  const t = (key: string, values?: Record<string, unknown>) => app.t(`panels:hash.${key}`, values);
  const run = useRef<HashRun | null>(null);
  const [lines, setLines] = useState<string[]>([]);
  const [digests, setDigests] = useState<string[]>([]);
  const [running, setRunning] = useState<{ count: number; progress: Observable<HashProgress | null> } | null>(null);
  useEffect(() => () => run.current?.cancel(), []);

  const choose = async () => {
    const paths = await app.service(WINDOW).showOpenDialog({
      title: t('chooseTitle'),
      multiple: true,
      defaultPath: app.lastDirectory() ?? app.homeDir,
    });
    if (!paths || paths.length === 0) return;
    app.rememberDirectory(paths[0]!);
    run.current?.cancel();
    const started = startHashing(app.service(DOCUMENTS), paths, algorithm);
    run.current = started;
    setRunning({ count: paths.length, progress: started.progress });
    try {
      const results = await started.result;
      if (run.current !== started) return;
      setDigests(results.map((r) => r.hash ?? ''));
      setLines(
        results.map((r) =>
          r.hash !== undefined
            ? `${r.hash}  ${r.path}`
            : `${r.path}: ${t(`error.${FILE_ERRORS[r.error?.code ?? ''] ?? 'unreadable'}`)}`,
        ),
      );
    } catch (error) {
      if (run.current !== started) return;
      if (!(error instanceof Error && 'code' in error && (error as { code: unknown }).code === 'cancelled'))
        app.docs.reportError(error);
    } finally {
      if (run.current === started) {
        run.current = null;
        setRunning(null);
      }
    }
  };

  return (
    <DialogFrame
      title={t('filesTitle', { alg: label })}
      className="vl-hash-dialog vl-hash-files"
      width={680}
      onClose={() => close(null)}
      footer={
        <>
          {running && <Progress app={app} count={running.count} progress={running.progress} />}
          <CopyButton app={app} text={lines.join('\n')} />
          <button type="button" className="vl-btn vl-btn-primary" onClick={() => void choose()}>
            {t('choose')}
          </button>
        </>
      }
    >
      <textarea className="vl-hash-output" readOnly rows={10} value={lines.join('\n')} />
      <VerifyField app={app} digests={digests} />
    </DialogFrame>
  );
}

function Progress({ app, count, progress }: { app: App; count: number; progress: Observable<HashProgress | null> }) {
  const t = (key: string, values?: Record<string, unknown>) => app.t(`panels:hash.${key}`, values);
  const current = useObservable(progress);
  const fraction = hashFraction(current, count);
  let text = t('hashingPlain');
  if (current && current.total > BIG_FILE) {
    const name = current.path.slice(Math.max(current.path.lastIndexOf('/'), current.path.lastIndexOf('\\')) + 1);
    const size = sizeLabel(current.total, app.i18n.locale);
    const percent = Math.floor((100 * current.done) / current.total);
    text = `${t('hashing', { name, percent })} (${app.t(`panels:clip.${size.key}`, { value: size.value })})`;
  }
  return (
    <span className="vl-hash-progress">
      <span className="vl-hash-progress-text">{text}</span>
      <progress max={1} value={fraction} />
    </span>
  );
}
