// Which reader a document's tree comes from: by its language, its name and its first character.
import { parseJsonTree } from './json-parse';
import { declaredJson, declaredYaml } from './declared';
import type { TreeParse } from './tree-node';
import { parseYamlTree } from './yaml-parse';

export { declaredJson, declaredYaml };

export interface TreeSource {
  text: string;
  languageId?: string | null;
  /** The path or, for an untitled document, the title. */
  name?: string | null;
  /** Nodes past this count are counted but not attached. */
  maxNodes?: number;
}

const startsLikeJson = (text: string) => /^\s*[[{]/.test(text);

export function parseDocumentTree({ text, languageId, name, maxNodes }: TreeSource): TreeParse {
  const json = declaredJson(languageId, name);
  if (json || startsLikeJson(text)) {
    const parsed = parseJsonTree(text, { allowComments: true, maxNodes });
    if (parsed.ok || json) return parsed;
    const yaml = parseYamlTree(text, { maxNodes });
    return yaml.ok ? yaml : parsed;
  }
  if (declaredYaml(languageId, name)) return parseYamlTree(text, { maxNodes });
  const yaml = parseYamlTree(text, { maxNodes });
  return yaml.ok ? yaml : parseJsonTree(text, { allowComments: true, maxNodes });
}

/**
 * Whether a reading that failed only says the document is not JSON or YAML: it is declared as
 * neither and neither reader takes it. A plain-text document that starts like JSON keeps its JSON
 * error, since that is most likely JSON being written.
 */
export function neitherJsonNorYaml({ text, languageId, name }: TreeSource, parsed: TreeParse): boolean {
  if (parsed.ok || declaredJson(languageId, name) || declaredYaml(languageId, name)) return false;
  const plainText = !languageId || languageId === 'text';
  return !(plainText && startsLikeJson(text));
}
