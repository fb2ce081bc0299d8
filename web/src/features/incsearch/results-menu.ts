// The Search results panel's context menu, its commands and options.
import type { App } from '../../services/app';
import type { Command } from '../../services/commands/commands';
import { copyText } from '../../services/editor/tool-text';
import { parseRowId, rowId, type ResultSet } from '../../services/search/results';
import { SETTINGS, type SearchService } from '../../services/search/service';
import { DOCUMENTS } from '../../services/backend-domains';

const NOTICE_MS = 2500;

/** The hits and files a selection stands for: a header for all its files, a file for all its hits. */
function selectedItems(service: SearchService): {
  hits: { set: ResultSet; file: number; hit: number }[];
  files: { set: ResultSet; file: number }[];
} {
  const hits: { set: ResultSet; file: number; hit: number }[] = [];
  const files: { set: ResultSet; file: number }[] = [];
  const seenHits = new Set<string>();
  const seenFiles = new Set<string>();
  const addFile = (set: ResultSet, file: number, allHits: boolean) => {
    if (!seenFiles.has(`${set.id}:${file}`)) {
      seenFiles.add(`${set.id}:${file}`);
      files.push({ set, file });
    }
    if (allHits) set.files[file]!.hits.forEach((_, hit) => addHit(set, file, hit));
  };
  const addHit = (set: ResultSet, file: number, hit: number) => {
    const key = rowId(set.id, file, hit);
    if (seenHits.has(key)) return;
    seenHits.add(key);
    hits.push({ set, file, hit });
  };
  const rows = [...service.results.selection.get().rows]
    .map(parseRowId)
    .sort((a, b) => b.set - a.set || a.file - b.file || a.hit - b.hit);
  for (const r of rows) {
    const set = service.results.get(r.set);
    if (!set) continue;
    if (r.file < 0) set.files.forEach((_, f) => addFile(set, f, true));
    else if (!set.files[r.file]) continue;
    else if (r.hit < 0) addFile(set, r.file, true);
    else {
      addFile(set, r.file, false);
      addHit(set, r.file, r.hit);
    }
  }
  return { hits, files };
}

const stripMarks = (text: string) => text.replace(/^\u2026/, '').replace(/\u2026$/, '');

/** The commands of the results' context menu; the search service is read as each runs. */
export function resultsCommands(app: App, searchService: () => SearchService): Command[] {
  const t = (key: string, args?: Record<string, unknown>) => app.t(`incsearch:results.${key}`, args);
  const results = () => searchService().results;
  const fold = (collapsed: boolean) =>
    results().sets.set(
      results()
        .sets.get()
        .map((s) => ({ ...s, collapsed, files: s.files.map((f) => ({ ...f, collapsed })) })),
    );
  const copy = async (text: string, success: string): Promise<boolean> => {
    if (!(await copyText(text))) {
      app.notifications.error(t('copyFailed'));
      return false;
    }
    app.notifications.show({ kind: 'success', message: success, timeout: NOTICE_MS });
    return true;
  };
  const copyLines = async () => {
    const { hits } = selectedItems(searchService());
    const fileLines = new Map<string, Promise<string[] | null>>();
    const readLines = (path: string) => {
      if (!fileLines.has(path))
        fileLines.set(
          path,
          app
            .service(DOCUMENTS)
            .openFile(path)
            .then(
              (f) => f.text.split(/\r\n|\r|\n/),
              () => null,
            ),
        );
      return fileLines.get(path)!;
    };
    const lines: string[] = [];
    for (const { set, file, hit } of hits) {
      const f = set.files[file]!;
      const h = f.hits[hit]!;
      const excerpt = stripMarks(h.text);
      let line: string | null = null;
      const doc = (f.docId && app.docs.get(f.docId)) || (f.path ? app.docs.findByPath(f.path) : null);
      if (doc && !doc.paged && h.line <= doc.state.doc.lines) line = doc.state.doc.line(h.line).text;
      if (line === null && f.path) line = (await readLines(f.path))?.[h.line - 1] ?? null;
      lines.push(line !== null && line.includes(excerpt) ? line : h.text);
    }
    return copy(lines.join(app.os === 'windows' ? '\r\n' : '\n'), t('copiedLines', { count: lines.length }));
  };
  const selectedPaths = () => {
    const paths: string[] = [];
    for (const { set, file } of selectedItems(searchService()).files) {
      const f = set.files[file]!;
      const doc = f.docId ? app.docs.get(f.docId) : undefined;
      const path = doc?.path ?? f.path;
      if (path && !paths.includes(path)) paths.push(path);
    }
    return paths;
  };
  const copyPaths = () => {
    const paths = selectedPaths();
    if (paths.length === 0) {
      app.notifications.show({ kind: 'info', message: t('noPaths'), timeout: NOTICE_MS });
      return false;
    }
    return copy(paths.join(app.os === 'windows' ? '\r\n' : '\n'), t('copiedPaths', { count: paths.length }));
  };
  const openPaths = async () => {
    let opened = 0;
    for (const path of selectedPaths()) if (await app.docs.open(path)) opened++;
    return opened;
  };
  const selectAll = () => {
    const rows = new Set<string>();
    for (const s of results().sets.get()) {
      rows.add(rowId(s.id));
      s.files.forEach((f, fi) => {
        rows.add(rowId(s.id, fi));
        f.hits.forEach((_, hi) => rows.add(rowId(s.id, fi, hi)));
      });
    }
    results().selection.set({ rows, anchor: null });
  };
  const toggle = (key: string) => app.settings.set(key, app.settings.get(key) !== true);
  const cmd = (id: string, label: string, when: string, run: () => unknown, checked?: () => boolean): Command => ({
    id: `search.results.${id}`,
    title: `incsearch:results.commands.${label}`,
    category: 'search:category',
    when,
    recordable: false,
    run,
    ...(checked ? { checked } : {}),
  });
  return [
    cmd('foldAll', 'foldAll', 'searchResultsAny', () => fold(true)),
    cmd('unfoldAll', 'unfoldAll', 'searchResultsAny', () => fold(false)),
    cmd('copySelectedLines', 'copyLines', 'searchResultsSelected', copyLines),
    cmd('copySelectedPathnames', 'copyPaths', 'searchResultsSelected', copyPaths),
    cmd('selectAll', 'selectAll', 'searchResultsAny', selectAll),
    cmd('clearAll', 'clearAll', 'searchResultsAny', () => results().clear()),
    cmd('openSelectedPathnames', 'openPaths', 'searchResultsSelected', openPaths),
    cmd(
      'toggleWordWrap',
      'wordWrap',
      '',
      () => toggle(SETTINGS.resultsWordWrap),
      () => app.settings.get(SETTINGS.resultsWordWrap) === true,
    ),
    cmd(
      'togglePurge',
      'purge',
      '',
      () => toggle(SETTINGS.resultsPurge),
      () => app.settings.get(SETTINGS.resultsPurge) === true,
    ),
  ];
}

export function registerResultsExtras(app: App, searchService: () => SearchService): void {
  app.settings.registerDefaults({ [SETTINGS.resultsPurge]: false, [SETTINGS.resultsWordWrap]: false });
  app.commands.registerAll(resultsCommands(app, searchService));
  const item = (id: string, label: string, group: string, order: number) => ({
    command: `search.results.${id}`,
    label: `incsearch:results.menu.${label}`,
    group,
    order,
  });
  app.menus.add(
    'search/results',
    item('foldAll', 'foldAll', '1_fold', 1),
    item('unfoldAll', 'unfoldAll', '1_fold', 2),
    item('copySelectedLines', 'copyLines', '2_copy', 1),
    item('copySelectedPathnames', 'copyPaths', '2_copy', 2),
    item('selectAll', 'selectAll', '2_copy', 3),
    item('clearAll', 'clearAll', '2_copy', 4),
    item('openSelectedPathnames', 'openPaths', '3_open', 1),
    item('toggleWordWrap', 'wordWrap', '4_options', 1),
    item('togglePurge', 'purge', '4_options', 2),
  );
}
