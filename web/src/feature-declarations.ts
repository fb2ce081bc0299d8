// The declarations of the features whose code loads on first use, gathered by the build from
// each feature's `contributes.json` into this one data module: the boot reads them in one pass.
import type { FeatureDeclaration } from './services/contributions/declaration';

const files = import.meta.glob<FeatureDeclaration>('./features/*/contributes.json', { import: 'default', eager: true });

/** Each declaration by its feature's name. */
export const featureDeclarations: Readonly<Record<string, FeatureDeclaration>> = Object.fromEntries(
  Object.values(files).map((declaration) => [declaration.name, declaration]),
);
