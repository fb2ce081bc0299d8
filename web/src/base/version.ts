// The product's version, from the repository's VERSION file, which the back end's build reads too.
import versionFile from '../../../VERSION?raw';

export const APP_VERSION: string = versionFile.trim();
