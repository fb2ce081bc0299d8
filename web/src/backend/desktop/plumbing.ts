// The desktop build's `Backend.kind`, in a module without code so that the page can compare
// with it without loading the desktop chunk.
export const DESKTOP_KIND = 'desktop';
