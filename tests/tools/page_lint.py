#!/usr/bin/env python3
"""ESLint on the settings page's script, tools/imgctl/page/page.js, with the checked-in
configuration (tests/browser/eslint.config.js): no problem. Scripts with known faults, and one
that uses the browser's globals, show that the configuration is the one in force.

    page_lint.py SOURCE_DIR

Without node or the checkers of tests/browser (`npm ci` there) the test is skipped and says why;
with IMGCTL_TEST_REQUIRE_BROWSER set (CI) it fails instead.
"""
import os
import sys
import tempfile

SKIPPED = 77  # ctest's SKIP_RETURN_CODE
REQUIRE_BROWSER = "IMGCTL_TEST_REQUIRE_BROWSER"

# (what, the script, the rules whose problems ESLint must report, in order)
PLANTED = [
    ("a name nothing defines", "'use strict';\nundefinedName();\n", ["no-undef"]),
    ("a variable never used", "'use strict';\nconst unused = 1;\n", ["no-unused-vars"]),
    ("the browser's globals", "'use strict';\ndocument.title = window.location.hash;\n"
     "history.replaceState(null, '', '/');\nfetch('/api/info');\n", []),
    ("an empty catch block, its error unused", "'use strict';\ntry { JSON.parse('x'); } catch (e) { }\n",
     ["no-empty"]),
]


def main(argv):
    if len(argv) != 2:
        print("usage: page_lint.py SOURCE_DIR", file=sys.stderr)
        return 2
    source = argv[1]
    sys.path.insert(0, os.path.join(source, "tests", "browser"))
    import browser
    failed = []
    try:
        page = os.path.join(source, "tools", "imgctl", "page", "page.js")
        problems = browser.eslint(page)
        for line in problems:
            print("page.js:" + line)
        if problems:
            failed.append("page.js: %d problems" % len(problems))
        with tempfile.TemporaryDirectory(prefix="imgctl-lint.") as work:
            for what, script, rules in PLANTED:
                path = os.path.join(work, "planted.js")
                with open(path, "w", encoding="utf-8") as f:
                    f.write(script)
                found = browser.eslint(path)
                got = [line.split(" ", 1)[1].split(":", 1)[0] for line in found]
                if got != rules:
                    failed.append("%s: rules %s, not %s (%s)" % (what, got, rules, found))
    except browser.Unavailable as e:
        if os.environ.get(REQUIRE_BROWSER):
            print("FAIL: %s (%s is set: the checkers must be there)" % (e, REQUIRE_BROWSER))
            return 1
        print("SKIPPED: %s" % e)
        return SKIPPED
    for line in failed:
        print("FAIL " + line)
    if failed:
        return 1
    print("page.js: no problem; the planted faults were found")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
