// ESLint's configuration for the settings page's script (tools/imgctl/page/page.js): the
// recommended rules, for a classic script (the page inlines it) that runs in a browser.
const js = require("@eslint/js");
const globals = require("globals");

module.exports = [
  js.configs.recommended,
  {
    languageOptions: {
      ecmaVersion: 2022,
      sourceType: "script",
      globals: globals.browser,
    },
    rules: {
      // A caught error the script does not use may keep its name (`catch (e)`), as ESLint's
      // recommended rules had it before version 9.
      "no-unused-vars": ["error", { caughtErrors: "none" }],
    },
  },
];
