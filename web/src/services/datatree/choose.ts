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

export function parseDocumentTree({ text, languageId, name, maxNodes }: TreeSource): TreeParse {
  const json = declaredJson(languageId, name);
  const first = /\S/.exec(text)?.[0];
  if (json || first === '{' || first === '[') {
    const parsed = parseJsonTree(text, { allowComments: true, maxNodes });
    if (parsed.ok || json) return parsed;
    const yaml = parseYamlTree(text, { maxNodes });
    return yaml.ok ? yaml : parsed;
  }
  if (declaredYaml(languageId, name)) return parseYamlTree(text, { maxNodes });
  const yaml = parseYamlTree(text, { maxNodes });
  return yaml.ok ? yaml : parseJsonTree(text, { allowComments: true, maxNodes });
}
