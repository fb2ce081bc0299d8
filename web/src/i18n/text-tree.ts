// A language's texts of one namespace, and how a translation file is loaded.
export type TextTree = { [key: string]: string | TextTree };
export type LocaleLoader = () => Promise<TextTree>;
