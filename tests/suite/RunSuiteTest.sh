#!/bin/sh
# The suite runner's last line on a small suite: what ran, passed, failed and
# skipped, with the skipping test's own reason, and the status it ends with.
#
#     RunSuiteTest.sh SOAK_TEST_BINARY
set -u
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# The soak skips unless make soak gives it its length.
unset SOAK_SECONDS
cmake -S "$here/fixture" -B "$work/build" -DSKIPPING_TEST="$1 --gtest_filter=Soak.*" >/dev/null || exit 1

check() { # what, ctest arguments, expected last line, expected status
    output=$("$here/run-suite.sh" "$work/build" $2 2>&1)
    status=$?
    last=$(printf '%s\n' "$output" | tail -n 1)
    if [ "$last" != "$3" ] || [ "$status" -ne "$4" ]; then
        printf 'FAIL %s\n  last line: %s (status %s)\n  expected:  %s (status %s)\n' "$1" "$last" "$status" "$3" "$4"
        failures=$((failures + 1))
    else
        printf 'ok   %s\n' "$1"
    fi
}

skipped="1 skipped (1 runs under make soak, which sets SOAK_SECONDS)"
check "all three" "" "tests: 2 ran, 1 passed, 1 failed, $skipped" 1
check "a pass and a skip" "-E Fails" "tests: 1 ran, 1 passed, 0 failed, $skipped" 0
check "a skip alone" "-R Skips" "tests: 0 ran, 0 passed, 0 failed, $skipped" 0
check "a pass alone" "-R Passes" "tests: 1 ran, 1 passed, 0 failed, 0 skipped" 0
[ "$failures" -eq 0 ]
