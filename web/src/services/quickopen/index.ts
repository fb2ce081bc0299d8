// The palette's extension points and its one fuzzy matcher, for other features.
export { foldForMatch, foldForSearch, fuzzyScore, matchSegments, prepareFuzzyQuery, prepareFuzzyTarget } from './fuzzy';
export type { FuzzyMatch, FuzzyTarget, MatchSegment, PreparedQuery } from './fuzzy';
export { notifyQuickOpenSources, registerQuickOpenSource } from './sources';
export type { QuickOpenItem, QuickOpenQueryOptions, QuickOpenSource } from './sources';
export { registerSymbolProvider, symbolProvider } from './symbols';
export type { PaletteSymbol, SymbolListing, SymbolProvider } from './symbols';
