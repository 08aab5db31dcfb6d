#!/bin/sh
# Runs the suite with ctest and ends on one line that counts what ran, what
# passed and failed, and what was skipped and why. As a user other than root,
# the tests that skipped for want of root (the private network hosts) run
# again as root of an unprivileged user, network and mount namespace where
# the kernel and the user's subordinate ids (/etc/subuid, newuidmap) allow
# it, else under sudo, which asks for the password once; where neither can
# be had, they stay skipped and the last line says so.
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

# The options of unshare for a namespace whose root is this user and whose
# other users are the user's subordinate ids (the daemons' own users among
# them); nothing when the kernel or the set-up does not allow it.
root_namespace() {
    user=$(id -un)
    uids=$(awk -F: -v u="$user" -v n="$(id -u)" '$1 == u || $1 == n {print $2 "," 1 "," $3 - 1; exit}' /etc/subuid 2>/dev/null)
    gids=$(awk -F: -v u="$user" -v n="$(id -g)" '$1 == u || $1 == n {print $2 "," 1 "," $3 - 1; exit}' /etc/subgid 2>/dev/null)
    [ -n "$uids" ] && [ -n "$gids" ] || return 1
    options="--user --map-root-user --map-users=$uids --map-groups=$gids --mount --net"
    # A plain user namespace first: where the kernel refuses one (in a chroot,
    # say), unshare's helper for the subordinate ids would wait forever.
    unshare --user --map-root-user true </dev/null >/dev/null 2>&1 || return 1
    # shellcheck disable=SC2086
    unshare $options true </dev/null >/dev/null 2>&1 || return 1
    echo "$options"
}

if [ "$(id -u)" -ne 0 ]; then
    names=$(awk -v list=1 -v reason="$needs_root" -f "$here/summary.awk" "$results/1-user.xml")
    if [ -n "$names" ]; then
        count=$(printf '%s\n' "$names" | wc -l)
        # Whole names, with the regular expression's own characters escaped.
        pattern=$(printf '%s\n' "$names" | sed 's/[][\.*^$+?(){}|/]/\\&/g' | paste -sd '|')
        only="^($pattern)\$"
        if namespace=$(root_namespace); then
            echo "Running the $count tests that need root in a user and network namespace of their own." >&2
            # shellcheck disable=SC2086 # the namespace's options are words
            unshare $namespace sh -c 'ip link set lo up && exec "$@"' sh \
                ctest --test-dir "$build" --output-junit "$results/2-root.xml" -R "$only" "$@"
        else
            echo "Running the $count tests that need root under sudo." >&2
            if sudo -v; then
                sudo ctest --test-dir "$build" --output-junit "$results/2-root.xml" -R "$only" "$@"
                # What root wrote in the build folder stays the user's.
                sudo chown -R "$(id -u):$(id -g)" "$results" "$build/Testing"
            else
                echo "sudo was refused: the tests that need root stay skipped." >&2
            fi
        fi
    fi
fi

# Fails when a test failed.
exec awk -f "$here/summary.awk" "$results"/*.xml
