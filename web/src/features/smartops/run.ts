// The smart operations at work: code cases, the calculator, sums and the data conversions. Loaded
// when one of them first runs.
import { EditorSelection, type EditorState, type SelectionRange } from '@codemirror/state';
import type { App } from '../../services/app';
import { formatSql, minifySql, uppercaseSqlKeywords } from '../../services/text/sql-format';
import { asText, editAnnotations } from '../../services/text/line-block';
import { CaseRules, caseLikeTransaction, SETTING_CASE_LOCALE, turkishRulesChosen } from '../../services/text/case';
import { jsonToYaml, yamlToJson } from '../../services/datatree/yaml-json';
import { calculate, formatNumber } from './calculator';
import { convertCodeCase, type CodeCase } from './code-case';
import * as formats from './data-formats';
import type { ConversionName } from './names';
import { numberStats } from './numbers';

const CONVERSIONS: Record<ConversionName, (text: string) => string> = {
  jsonToYaml,
  yamlToJson,
  jsonToEnv: formats.jsonToEnv,
  envToJson: formats.envToJson,
  jsonToQuery: formats.jsonToQuery,
  queryToJson: formats.queryToJson,
  escapeJsonString: formats.escapeJsonString,
  unescapeJsonString: formats.unescapeJsonString,
  sqlFormat: (text) => formatSql(text, '  '),
  sqlMinify: minifySql,
  sqlUppercaseKeywords: uppercaseSqlKeywords,
};

/** The non-empty ranges, else the whole line of each cursor (each line once), in document order. */
function evaluationTargets(state: EditorState): {
  ranges: Array<{ from: number; to: number }>;
  fromSelection: boolean;
} {
  const selected = state.selection.ranges.filter((r) => !r.empty);
  if (selected.length > 0)
    return {
      ranges: selected.map((r) => ({ from: r.from, to: r.to })).sort((a, b) => a.from - b.from),
      fromSelection: true,
    };
  const lines = new Map<number, { from: number; to: number }>();
  for (const range of state.selection.ranges) {
    const line = state.doc.lineAt(range.head);
    lines.set(line.number, { from: line.from, to: line.text.endsWith('\r') ? line.to - 1 : line.to });
  }
  return { ranges: [...lines.entries()].sort((a, b) => a[0] - b[0]).map(([, range]) => range), fromSelection: false };
}

/** The operations on the active editor, bound to the App. */
export function smartOps(app: App) {
  const t = (key: string, options?: Record<string, unknown>) => app.t(`smartops:${key}`, options);

  const writableState = () => {
    const view = app.docs.activeView();
    const doc = app.docs.active();
    if (!view || !doc || doc.isReadOnly()) return null;
    return view;
  };

  const caseRules = { plain: new CaseRules(false), turkish: new CaseRules(true) };
  const rules = () => {
    return turkishRulesChosen(app.settings.get<unknown>(SETTING_CASE_LOCALE), app.i18n.locale)
      ? caseRules.turkish
      : caseRules.plain;
  };

  const evaluate = (id: string, append: boolean): boolean => {
    const view = writableState();
    if (!view) return false;
    const state = view.state;
    const { ranges, fromSelection } = evaluationTargets(state);
    const inserts: Array<{ from: number; to: number; insert: string }> = [];
    for (const range of ranges) {
      const text = state.sliceDoc(range.from, range.to);
      const result = calculate(text);
      if (!result.ok) {
        app.notifications.warn(t(`calc.${result.code}`, { detail: result.detail ?? '' }));
        return false;
      }
      if (!append) inserts.push({ ...range, insert: result.formatted });
      else
        inserts.push({
          from: range.to,
          to: range.to,
          insert: /=\s*$/.test(text) ? ` ${result.formatted}` : ` = ${result.formatted}`,
        });
    }
    if (append) {
      // Blanks after a trailing "=" give way to the single blank before the result.
      for (const edit of inserts) {
        const text = state.sliceDoc(0, edit.to);
        const trailing = /=(\s*)$/.exec(text);
        if (trailing) edit.from = edit.to - trailing[1]!.length;
      }
    }
    const changes = state.changes(
      inserts.map((edit) => ({ from: edit.from, to: edit.to, insert: asText(edit.insert) })),
    );
    const selection = fromSelection
      ? EditorSelection.create(
          inserts.map((edit) => EditorSelection.cursor(changes.mapPos(edit.to, 1))),
          Math.min(state.selection.mainIndex, inserts.length - 1),
        )
      : undefined;
    view.dispatch({ changes, ...(selection ? { selection } : {}), ...editAnnotations(id) });
    return true;
  };

  const sumSelection = async (): Promise<boolean> => {
    const view = app.docs.activeView();
    if (!view || app.docs.active()?.largeFile?.mode === 'paged') return false;
    const state = view.state;
    const selected = state.selection.ranges.filter((r: SelectionRange) => !r.empty);
    const texts = selected.length > 0 ? selected.map((r) => state.sliceDoc(r.from, r.to)) : [state.doc.toString()];
    const stats = numberStats(texts);
    if (!stats) {
      app.notifications.info(t('noNumbers'));
      return false;
    }
    const sum = formatNumber(stats.sum);
    try {
      await navigator.clipboard.writeText(sum);
    } catch (error) {
      console.error('[vantorel] clipboard write failed', error);
    }
    app.notifications.success(
      t('stats', {
        count: stats.count,
        sum,
        avg: formatNumber(stats.sum / stats.count),
        min: formatNumber(stats.min),
        max: formatNumber(stats.max),
      }),
    );
    return true;
  };

  const convert = (id: string, conversion: (text: string) => string): boolean => {
    const view = writableState();
    if (!view) return false;
    const state = view.state;
    const selected = state.selection.ranges.filter((r) => !r.empty);
    const targets =
      selected.length > 0 ? selected.map((r) => ({ from: r.from, to: r.to })) : [{ from: 0, to: state.doc.length }];
    const edits: Array<{ from: number; to: number; insert: string }> = [];
    for (const target of targets) {
      const text = state.sliceDoc(target.from, target.to);
      let converted: string;
      try {
        converted = conversion(text);
      } catch (error) {
        app.notifications.error(t('conversionFailed'), error instanceof Error ? error.message : String(error));
        return false;
      }
      if (converted !== text) edits.push({ ...target, insert: converted });
    }
    if (edits.length === 0) {
      app.notifications.info(t('nothingToChange'));
      return true;
    }
    view.dispatch({
      changes: edits.map((edit) => ({ from: edit.from, to: edit.to, insert: asText(edit.insert) })),
      ...editAnnotations(id),
    });
    return true;
  };

  const codeCase = (kind: CodeCase): boolean => {
    const view = writableState();
    if (!view) return false;
    const spec = caseLikeTransaction(view.state, (text) => convertCodeCase(text, kind, rules()), kind);
    if (spec) view.dispatch(spec);
    return true;
  };

  return {
    evaluate,
    sumSelection,
    codeCase,
    convert: (name: ConversionName) => convert(`tools.${name}`, CONVERSIONS[name]),
  };
}
