// The dialog that shows what a Notepad++ folder holds and lets the user choose what to import.
import { useState } from 'react';
import type { App } from '../../services/app';
import { DialogFooter } from '../../services/ui/react/DialogFooter';
import { DialogFrame } from '../../services/ui/react/DialogFrame';
import { initialChoice, type ChoiceModel } from './choice';
import type { CategoryId, ImportChoice } from './import';
import './nppimport.css';

const SHORTCUT_PARTS: readonly CategoryId[] = ['shortcuts', 'macros', 'runCommands'];

export function ChoiceDialog({
  app,
  model,
  close,
}: {
  app: App;
  model: ChoiceModel;
  close(value: ImportChoice | null): void;
}) {
  const t = (key: string, options?: Record<string, unknown>) => app.t(`nppimport:${key}`, options);
  const [choice, setChoice] = useState<ImportChoice>(() => initialChoice(model));
  const toggle = (id: CategoryId, on: boolean) =>
    setChoice((c) => ({
      ...c,
      categories: on ? [...c.categories.filter((x) => x !== id), id] : c.categories.filter((x) => x !== id),
    }));
  const chosen = (id: CategoryId) => choice.categories.includes(id);
  const shortcutsChosen = SHORTCUT_PARTS.some(chosen);

  return (
    <DialogFrame
      title={t('title')}
      className="vl-nppimport-dialog"
      width={600}
      closeOnBackdrop={false}
      onClose={() => close(null)}
      footer={
        <DialogFooter
          onCancel={() => close(null)}
          onOk={() => close(choice)}
          okDisabled={choice.categories.length === 0}
          okLabel={t('choice.import')}
          cancelLabel={t('choice.cancel')}
        />
      }
    >
      <p className="vl-nppimport-folder">
        {t('choice.foundIn')} <code>{model.folder}</code>
      </p>
      {model.rows.map((row) => (
        <section key={row.id} className="vl-nppimport-row" data-category={row.id}>
          <label>
            <input
              type="checkbox"
              className="vl-nppimport-check"
              checked={row.enabled && chosen(row.id)}
              disabled={!row.enabled}
              onChange={(e) => toggle(row.id, e.target.checked)}
            />
            <span className="vl-nppimport-name">{row.name}</span>
            {row.enabled ? <span className="vl-nppimport-count">{row.count}</span> : null}
            <span className="vl-nppimport-source">{row.source}</span>
          </label>
          {row.notes.map((note) => (
            <div key={note} className="vl-nppimport-note">
              {note}
            </div>
          ))}
          {row.id === 'themes' && row.enabled && model.useThemeName !== undefined ? (
            <label className="vl-nppimport-option">
              <input
                type="checkbox"
                data-option="useTheme"
                checked={choice.useTheme}
                disabled={!chosen('themes')}
                onChange={(e) => setChoice((c) => ({ ...c, useTheme: e.target.checked }))}
              />
              {t('choice.useTheme', { name: model.useThemeName })}
            </label>
          ) : null}
          {row.id === 'functionList' && row.enabled && model.builtinParsers > 0 ? (
            <label className="vl-nppimport-option">
              <input
                type="checkbox"
                data-option="builtinParsers"
                checked={choice.builtinParsers}
                disabled={!chosen('functionList')}
                onChange={(e) => setChoice((c) => ({ ...c, builtinParsers: e.target.checked }))}
              />
              {t('choice.builtinParsers', { count: model.builtinParsers })}
            </label>
          ) : null}
        </section>
      ))}
      {model.keepCtrl ? (
        <label className="vl-nppimport-option">
          <input
            type="checkbox"
            data-option="keepCtrl"
            checked={choice.keepCtrl}
            disabled={!shortcutsChosen}
            onChange={(e) => setChoice((c) => ({ ...c, keepCtrl: e.target.checked }))}
          />
          {t('choice.keepCtrl')}
        </label>
      ) : null}
      {model.problems.length > 0 ? (
        <div className="vl-nppimport-problems" role="alert">
          <div>{t('choice.problems', { count: model.problems.length })}</div>
          <ul>
            {model.problems.map((p) => (
              <li key={p}>{p}</li>
            ))}
          </ul>
        </div>
      ) : null}
      <p className="vl-nppimport-hint">{t('choice.note')}</p>
    </DialogFrame>
  );
}
