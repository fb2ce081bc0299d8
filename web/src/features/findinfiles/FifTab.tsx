// The Find in Files tab of the Find dialog.
import { FolderOpen } from 'lucide-react';
import type { App } from '../../services/app';
import { useEventCount, useObservable } from '../../services/ui/react/hooks';
import { HistoryCombo, SearchModeGroup } from '../../services/search/SearchFormControls';
import { SETTINGS, type SearchService } from '../../services/search/service';
import type { FindInFilesController } from './controller';
import { DIRECTORY_HISTORY, FILTERS_HISTORY, type FifOptions } from './options';
import './findinfiles.css';
import { featureEvents } from '../../services/contributions/registry';

export function FifTab({
  app,
  service,
  controller,
  run,
  browse,
}: {
  app: App;
  service: SearchService;
  controller: FindInFilesController;
  run(action: 'findAll' | 'replace'): void;
  browse(): void;
}) {
  useEventCount(featureEvents(app, 'findinfiles').event('configurationChanged'));
  const form = useObservable(service.form);
  const options = useObservable(controller.options);
  const running = useObservable(controller.running);
  const t = (key: string) => app.t(`findinfiles:${key}`);
  const st = (key: string) => app.t(`search:${key}`);
  const regex = form.mode === 'regex';
  const opt = (name: keyof FifOptions, label: string) => (
    <label className="vl-find-check" data-option={name}>
      <input
        type="checkbox"
        checked={options[name] as boolean}
        onChange={(e) => controller.setOptions({ [name]: e.target.checked })}
      />{' '}
      {t(`dialog.${label}`)}
    </label>
  );
  return (
    <div className="vl-find-main vl-fif">
      <div className="vl-find-fields">
        <HistoryCombo
          id="vl-find-what"
          label={st('dialog.findWhat')}
          value={form.search}
          history={service.history(SETTINGS.history)}
          onChange={(search) => service.setForm({ search })}
          t={st}
        />
        <HistoryCombo
          id="vl-replace-with"
          label={st('dialog.replaceWith')}
          value={form.replace}
          history={service.history(SETTINGS.replaceHistory)}
          onChange={(replace) => service.setForm({ replace })}
          t={st}
        />
        <HistoryCombo
          id="vl-fif-filters"
          label={t('dialog.filters')}
          value={options.filters}
          placeholder={t('dialog.filtersPlaceholder')}
          history={service.history(FILTERS_HISTORY)}
          onChange={(filters) => controller.setOptions({ filters })}
          t={st}
        />
        <div className="vl-fif-directory-row">
          <HistoryCombo
            id="vl-fif-directory"
            label={t('dialog.directory')}
            value={options.directory}
            history={service.history(DIRECTORY_HISTORY)}
            onChange={(directory) => controller.setOptions({ directory })}
            t={st}
          />
          <button
            type="button"
            className="vl-button vl-fif-browse"
            data-action="browseDirectory"
            title={t('dialog.browse')}
            aria-label={t('dialog.browse')}
            onClick={browse}
          >
            <FolderOpen size={14} strokeWidth={1.75} aria-hidden="true" />
          </button>
        </div>
        <div className="vl-find-hint">{t('dialog.filtersHint')}</div>
        <div className="vl-find-options">
          {opt('followCurrentDoc', 'followCurrentDoc')}
          {opt('inSubfolders', 'inSubfolders')}
          {opt('inHiddenFolders', 'inHiddenFolders')}
          {opt('respectGitignore', 'respectGitignore')}
          <label className={`vl-find-check${regex ? ' disabled' : ''}`} data-option="wholeWord">
            <input
              type="checkbox"
              checked={form.wholeWord}
              disabled={regex}
              onChange={(e) => service.setForm({ wholeWord: e.target.checked })}
            />{' '}
            {st('dialog.wholeWord')}
          </label>
          <label className="vl-find-check" data-option="matchCase">
            <input
              type="checkbox"
              checked={form.matchCase}
              onChange={(e) => service.setForm({ matchCase: e.target.checked })}
            />{' '}
            {st('dialog.matchCase')}
          </label>
        </div>
        <SearchModeGroup name="vl-fif-mode" form={form} set={(changes) => service.setForm(changes)} t={st} />
      </div>
      <div className="vl-find-buttons">
        <button type="button" className="vl-button primary" data-action="findAllInFiles" onClick={() => run('findAll')}>
          {t('dialog.findAll')}
        </button>
        <button type="button" className="vl-button" data-action="replaceInFiles" onClick={() => run('replace')}>
          {t('dialog.replaceInFiles')}
        </button>
        {running && (
          <button type="button" className="vl-button" data-action="stopFindInFiles" onClick={() => controller.stop()}>
            {t('dialog.stop')}
          </button>
        )}
        <button type="button" className="vl-button" data-action="close" onClick={() => service.close()}>
          {st('dialog.close')}
        </button>
      </div>
    </div>
  );
}
