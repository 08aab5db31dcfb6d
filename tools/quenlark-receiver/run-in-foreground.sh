#!/bin/sh
# Runs the built quenlark-receiver in the foreground until Ctrl-C, showing how
# to pair once. On a fresh machine nothing may run yet that it needs: the
# system bus and the Avahi daemon are started when missing (as root), and a
# session bus is made for it when there is none. What this script started is
# stopped again when the receiver ends; every failure says why in a sentence.
set -u
bin=$1
bus_socket=/run/dbus/system_bus_socket

sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo

fail() {
    echo "make run: $*" >&2
    exit 1
}

started_bus=""
started_avahi=""
started_session_bus=""
stop_started() {
    [ -z "$started_session_bus" ] || kill "$started_session_bus" 2>/dev/null
    if [ -n "$started_avahi" ]; then
        echo "Stopping the Avahi daemon started for this run." >&2
        $sudo avahi-daemon --kill 2>/dev/null
    fi
    if [ -n "$started_bus" ]; then
        echo "Stopping the system D-Bus started for this run." >&2
        $sudo kill "$started_bus" 2>/dev/null
        # The bus leaves its socket and pid file behind, which would look
        # like a running bus to the next run.
        while $sudo kill -0 "$started_bus" 2>/dev/null; do sleep 0.1; done
        $sudo rm -f $bus_socket /run/dbus/pid
    fi
}
trap stop_started EXIT
# Ctrl-C reaches the receiver too, which ends by itself: this script waits
# for it and then stops what it started.
trap : INT TERM

[ -x "$bin/quenlark-receiver" ] || fail "There is no receiver program at $bin/quenlark-receiver; build it first (make build)."
for program in dbus-daemon dbus-send avahi-daemon; do
    command -v $program >/dev/null || fail "$program is not installed; make deps installs it."
done

bus_answers() {
    dbus-send --system --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.GetId >/dev/null 2>&1
}

if [ -S $bus_socket ] && ! bus_answers; then
    echo "The system D-Bus socket $bus_socket is left from a bus that is gone: starting a new one." >&2
    $sudo rm -f $bus_socket /run/dbus/pid || fail "Could not remove the stale system D-Bus socket $bus_socket."
fi
if [ ! -S $bus_socket ]; then
    echo "Starting the system D-Bus, which Avahi needs." >&2
    $sudo mkdir -p /run/dbus || fail "Could not make /run/dbus for the system D-Bus."
    # A pid file without a socket is left from a bus that is gone too.
    $sudo rm -f /run/dbus/pid
    pid=$($sudo dbus-daemon --system --fork --print-pid) || fail "The system D-Bus did not start (dbus-daemon --system failed)."
    started_bus=$pid
    bus_answers || fail "The system D-Bus started but does not answer on $bus_socket."
fi
if ! avahi-daemon --check 2>/dev/null; then
    echo "Starting the Avahi daemon, which announces the receiver on the network." >&2
    $sudo avahi-daemon --daemonize --no-chroot ||
        fail "The Avahi daemon did not start: see the system log, or run avahi-daemon --no-chroot --debug."
    started_avahi=yes
fi

if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ ! -S "${XDG_RUNTIME_DIR:-/nonexistent}/bus" ]; then
    echo "No session bus: players started outside this run are not seen." >&2
    session=$(dbus-daemon --session --fork --print-address=1 --print-pid=1 --address=unix:tmpdir=/tmp) ||
        fail "The session D-Bus for the receiver did not start (dbus-daemon --session failed)."
    started_session_bus=$(printf '%s\n' "$session" | sed -n 2p)
    DBUS_SESSION_BUS_ADDRESS=$(printf '%s\n' "$session" | sed -n 1p)
    export DBUS_SESSION_BUS_ADDRESS
fi

echo "Press Ctrl-C to stop the receiver." >&2
"$bin/quenlark-receiver" --show-pairing
status=$?
case $status in
    0 | 130) ;;
    *) echo "make run: the receiver ended with status $status (man quenlark-receiver says what it means)." >&2 ;;
esac
exit $status
