import js from '@eslint/js';
import tseslint from 'typescript-eslint';

const BACKEND_MESSAGE =
  'Ask the App for the back-end domain instead (app.service(FILES), app.service(CONFIG)...); the whole Backend is for the services.';

export default tseslint.config(
  { ignores: ['dist/', 'dist-e2e*/', 'build/', 'node_modules/', 'public/', 'test-results/', 'playwright-report/'] },
  {
    files: ['src/**/*.{ts,tsx}', 'tests/**/*.{ts,tsx}', 'e2e/**/*.{ts,tsx}'],
    extends: [js.configs.recommended, ...tseslint.configs.recommended],
    linterOptions: { reportUnusedDisableDirectives: 'error' },
    rules: {
      // An editor's text scanners match control characters on purpose.
      'no-control-regex': 'off',
      // A leading underscore names a value left unused on purpose (a rest sibling, a callback parameter).
      '@typescript-eslint/no-unused-vars': [
        'error',
        {
          argsIgnorePattern: '^_',
          varsIgnorePattern: '^_',
          destructuredArrayIgnorePattern: '^_',
          ignoreRestSiblings: true,
        },
      ],
    },
  },
  {
    // A feature or the frame asks the App for the back-end domains it calls (`app.service(FILES)`);
    // the whole Backend stays with the services and the back end.
    files: ['src/features/**/*.{ts,tsx}', 'src/frame/**/*.{ts,tsx}'],
    rules: {
      'no-restricted-syntax': [
        'error',
        ...[
          "MemberExpression[property.name='backend']",
          "MemberExpression[property.value='backend']",
          "ObjectPattern > Property[key.name='backend']",
          "TSLiteralType > Literal[value='backend']",
        ].map((selector) => ({ selector, message: BACKEND_MESSAGE })),
        {
          selector: "ImportSpecifier[imported.name='Backend']",
          message: 'Name the domain interfaces a feature uses (FilesBackend, ConfigBackend...), not the whole Backend.',
        },
      ],
    },
  },
  {
    files: ['e2e/**/*.{ts,tsx}'],
    rules: {
      // Code passed to page.evaluate reaches the page's test hooks on globalThis, which carry no types.
      '@typescript-eslint/no-explicit-any': 'off',
    },
  },
);
