// Feature code arrives with its view texts (`loadOnce`, `lazyView`); tests that import that code
// directly get them the same way, loaded before any test runs.
import { englishViewTexts } from '../../src/i18n/view-texts';

await englishViewTexts();
