#!/usr/bin/env python3
"""Every test that starts a thread belongs to a suite whose name ends in "Threads".

ctest gives those suites the label "tsan" (grol_discover_tests in cmake/GrolJuce.cmake), and
scripts/test.sh runs that label under ThreadSanitizer; a two-thread test under another name would
never run there. This reads the test sources under the given folder (comments and string literals
left out) and names each test that starts a thread, directly in its body or through a helper
defined before it in its file or in a header of the folder that its file includes, outside such a
suite. Exit code 1 when there is one.
"""

import os
import re
import sys

THREAD_START = re.compile(
    r"\bstd::(?:thread|jthread)\b(?!::)"
    r"|\bstd::async\b"
    r"|\bpthread_create\b"
    r"|\bThread::launch\b"
    r"|\b(?:ThreadPool|TimeSliceThread)\b"
    r"|\bpublic\s+(?:juce::)?Thread\b")
TEST_MACRO = re.compile(r"^[ \t]*(?:TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\s*\(\s*(\w+)\s*,\s*(\w+)\s*\)",
                        re.MULTILINE)
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*"([^"]+)"', re.MULTILINE)
# Comments become blanks, string and character literals empty quotes: neither starts a thread.
TOKENS = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.DOTALL)


def code_of(text):
    def blank(match):
        token = match.group(0)
        if token.startswith("/"):
            return re.sub(r"[^\n]", " ", token)
        return token[0] * 2
    return TOKENS.sub(blank, text)


def body_end(code, start):
    """The index just past the brace block that begins at or after start."""
    depth = 0
    for i in range(code.find("{", start), len(code)):
        if code[i] == "{":
            depth += 1
        elif code[i] == "}":
            depth -= 1
            if depth == 0:
                return i + 1
    return len(code)


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    sources = {}
    for folder, _, names in os.walk(root):
        for name in names:
            if name.endswith((".cpp", ".h")):
                path = os.path.join(folder, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    sources[path] = code_of(f.read())

    threaded_headers = {os.path.basename(p) for p, code in sources.items()
                        if p.endswith(".h") and THREAD_START.search(code)}
    wrong, checked = [], 0
    for path, code in sorted(sources.items()):
        tests = list(TEST_MACRO.finditer(code))
        if not tests:
            continue
        included = {os.path.basename(m.group(1)) for m in INCLUDE.finditer(code)}
        # Helpers before a test may be what starts its thread.
        helpers_start_threads = bool(included & threaded_headers) or bool(THREAD_START.search(code, 0, tests[0].start()))
        for i, test in enumerate(tests):
            end = body_end(code, test.end())
            following = tests[i + 1].start() if i + 1 < len(tests) else len(code)
            suite, name = test.group(1), test.group(2)
            checked += 1
            if (helpers_start_threads or THREAD_START.search(code, test.end(), end)) and not suite.endswith("Threads"):
                line = code.count("\n", 0, test.start()) + 1
                wrong.append("%s:%d: %s.%s starts a thread; name its suite ...Threads"
                             % (os.path.relpath(path, root), line, suite, name))
            helpers_start_threads = helpers_start_threads or bool(THREAD_START.search(code, end, following))

    for message in wrong:
        print(message)
    print("%d tests read, %d start a thread outside a ...Threads suite" % (checked, len(wrong)))
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
