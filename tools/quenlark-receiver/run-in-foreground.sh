#!/bin/sh
# Runs the built quenlark-receiver in the foreground until Ctrl-C, showing how
# to pair once. On a fresh machine nothing may run yet that it needs: the
# system bus and the Avahi daemon are started when missing (as root), and a
# session bus is made for it when there is none.
set -eu
bin=$1

sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo

if [ ! -S /run/dbus/system_bus_socket ]; then
    echo "Starting the system D-Bus, which Avahi needs." >&2
    $sudo mkdir -p /run/dbus
    $sudo dbus-daemon --system --fork
fi
if ! avahi-daemon --check 2>/dev/null; then
    echo "Starting the Avahi daemon, which announces the receiver on the network." >&2
    $sudo avahi-daemon --daemonize --no-chroot
fi

echo "Press Ctrl-C to stop the receiver." >&2
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ ! -S "${XDG_RUNTIME_DIR:-/nonexistent}/bus" ]; then
    echo "No session bus: players started outside this run are not seen." >&2
    exec dbus-run-session -- "$bin/quenlark-receiver" --show-pairing
fi
exec "$bin/quenlark-receiver" --show-pairing
