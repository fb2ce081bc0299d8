// Chooses the check for a document by its language and file name, and runs it.
import { Collector } from './collector';
import { bracketRules, checkBrackets } from './checks/brackets';
import { checkEnv } from './checks/env';
import { checkJson, jsonAllowsComments } from './checks/json';
import { checkTable } from './checks/table';
import { checkXml } from './checks/xml';
import { checkYaml } from './checks/yaml';
import { MAX_CHECKED_LENGTH, MAX_TABLE_DIAGNOSTICS, type Diagnostic } from './types';

const XML_LANGUAGES = new Set(['xml', 'svg', 'xsl', 'plist']);
const XML_NAMES = ['.xml', '.svg', '.xhtml', '.plist'];

/** The findings for a text; `name` is the last segment of the path or the unsaved document's name. */
export function computeDiagnostics(text: string, languageId: string, name: string): Diagnostic[] {
  if (text.length === 0 || text.length > MAX_CHECKED_LENGTH) return [];
  const file = name.toLowerCase();
  if (languageId === 'json' || languageId === 'jsonc' || languageId === 'json5' || /\.jsonc?$/.test(file)) {
    const out = new Collector(text);
    checkJson(out, jsonAllowsComments(languageId, file));
    return out.found;
  }
  if (languageId === 'yaml' || file.endsWith('.yml') || file.endsWith('.yaml')) {
    const out = new Collector(text);
    checkYaml(out);
    return out.found;
  }
  if (XML_LANGUAGES.has(languageId) || XML_NAMES.some((suffix) => file.endsWith(suffix))) {
    const out = new Collector(text);
    checkXml(out);
    return out.found;
  }
  if (file === '.env' || file.startsWith('.env.') || file.endsWith('.env')) {
    const out = new Collector(text);
    checkEnv(out);
    return out.found;
  }
  const table =
    languageId === 'csv' || file.endsWith('.csv')
      ? 'csv'
      : languageId === 'tsv' || file.endsWith('.tsv')
        ? 'tsv'
        : null;
  if (table) {
    const out = new Collector(text, MAX_TABLE_DIAGNOSTICS);
    checkTable(out, table);
    return out.found;
  }
  const rules = bracketRules(languageId);
  if (!rules) return [];
  const out = new Collector(text);
  checkBrackets(out, rules);
  return out.found;
}
