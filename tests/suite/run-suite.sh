#!/bin/sh
# Runs the suite with ctest and ends on one line that counts what ran, what
# passed and failed, and what was skipped and why. As a user other than root,
# the tests that skipped for want of root (the private network hosts) run
# again under sudo, which asks for the password once; where sudo cannot be
# had, they stay skipped and the last line says so.
#
#     tests/suite/run-suite.sh BUILD [CTEST ARGUMENTS…]
set -u
build=$1
shift
here=$(cd "$(dirname "$0")" && pwd)
results=$(cd "$build" && pwd)/test-results
rm -rf "$results"
mkdir -p "$results"

ctest --test-dir "$build" --output-junit "$results/1-user.xml" "$@"

needs_root="needs root for network namespaces"
if [ "$(id -u)" -ne 0 ]; then
    names=$(awk -v list=1 -v reason="$needs_root" -f "$here/summary.awk" "$results/1-user.xml")
    if [ -n "$names" ]; then
        count=$(printf '%s\n' "$names" | wc -l)
        # Whole names, with the regular expression's own characters escaped.
        pattern=$(printf '%s\n' "$names" | sed 's/[][\.*^$+?(){}|/]/\\&/g' | paste -sd '|')
        echo "Running the $count tests that need root under sudo." >&2
        if sudo -v; then
            sudo ctest --test-dir "$build" --output-junit "$results/2-root.xml" -R "^($pattern)\$" "$@"
            # What root wrote in the build folder stays the user's.
            sudo chown -R "$(id -u):$(id -g)" "$results" "$build/Testing"
        else
            echo "sudo was refused: the tests that need root stay skipped." >&2
        fi
    fi
fi

# Fails when a test failed.
exec awk -f "$here/summary.awk" "$results"/*.xml
