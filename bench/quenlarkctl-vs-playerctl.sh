#!/bin/bash
# quenlarkctl play-pause against mpv through a quenlark-receiver, beside a
# local "playerctl play-pause; playerctl status", in one run: the mean wall
# time of each and their ratio. Everything quenlarkctl does counts: start-up,
# discovery, the key, the TLS handshake, the receiver's readings before and
# after the command. Also reports the receiver's CPU use over a minute with
# one idle controller connected (--follow) and mpv playing.
#
# Needs root: it runs in a network and mount namespace of its own, with a
# private system bus and avahi-daemon on the loopback interface.
#
#     bench/quenlarkctl-vs-playerctl.sh [BUILD_DIR] [ROUNDS] [IDLE_SECONDS]
set -euo pipefail

build=$(realpath "${1:-build}")
rounds=${2:-20}
idle_seconds=${3:-60}

if [ -z "${QUENLARK_BENCH_INSIDE:-}" ]; then
    [ "$(id -u)" -eq 0 ] || { echo "needs root for a network namespace" >&2; exit 1; }
    exec env QUENLARK_BENCH_INSIDE=1 unshare --net --mount --propagation private "$0" "$build" "$rounds" "$idle_seconds"
fi

work=$(mktemp -d)
cleanup() {
    kill $(jobs -p) 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

ip link set lo up
# Private /run: neither the host's bus nor its Avahi daemon is seen.
mount -t tmpfs tmpfs /run
mkdir -p /run/dbus /run/avahi-daemon
dbus-daemon --system --fork
cat > "$work/avahi.conf" <<CONF
[server]
host-name=bench-$$
use-ipv4=yes
use-ipv6=no
allow-interfaces=lo
enable-dbus=yes
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
CONF
avahi-daemon --no-drop-root --no-chroot --no-rlimits -f "$work/avahi.conf" >"$work/avahi.log" 2>&1 &
until grep -q "Server startup complete" "$work/avahi.log"; do sleep 0.1; done

export HOME=$work/home XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY
DBUS_SESSION_BUS_ADDRESS=$(dbus-daemon --session --fork --print-address=1 --address="unix:path=$work/bus")
export DBUS_SESSION_BUS_ADDRESS
pulseaudio --daemonize=no --exit-idle-time=-1 --system=false -n \
    --load="module-null-sink sink_name=bench" --load=module-native-protocol-unix >/dev/null 2>&1 &
until pactl info >/dev/null 2>&1; do sleep 0.1; done

sox -n -r 44100 -c 2 --comment "TITLE=Bench Tone" --add-comment "ARTIST=Sox" "$work/tone.ogg" synth 600 sine 440
mpv --ao=null --no-video --idle=no --no-terminal "$work/tone.ogg" &
mpv_pid=$!
until [ "$(playerctl --player=mpv status 2>/dev/null)" = Playing ]; do sleep 0.1; done

"$build/bin/quenlark-receiver" --name Bench 2>"$work/receiver.log" &
receiver_pid=$!
until grep -q "Listening on port" "$work/receiver.log"; do sleep 0.1; done
"$build/bin/quenlarkctl" pair Bench "$("$build/bin/quenlark-receiver" --show-key 2>/dev/null)" >/dev/null

now() { date +%s.%N; }
calc() { awk "BEGIN { print $1 }"; }

ctl_total=0
local_total=0
for ((i = 0; i < rounds; i++)); do
    start=$(now)
    "$build/bin/quenlarkctl" play-pause
    ctl_total=$(calc "$ctl_total + $(now) - $start")

    start=$(now)
    playerctl --player=mpv play-pause
    playerctl --player=mpv status >/dev/null
    local_total=$(calc "$local_total + $(now) - $start")
done
ctl_mean=$(calc "$ctl_total / $rounds")
local_mean=$(calc "$local_total / $rounds")
printf 'quenlarkctl play-pause (through the receiver)  %7.1f ms\n' "$(calc "$ctl_mean * 1000")"
printf 'playerctl play-pause; playerctl status (local) %7.1f ms\n' "$(calc "$local_mean * 1000")"
printf 'ratio                                          %7.2f\n' "$(calc "$ctl_mean / $local_mean")"

# An idle controller and a playing mpv: the receiver polls once a second.
[ "$(playerctl --player=mpv status)" = Playing ] || playerctl --player=mpv play
"$build/bin/quenlarkctl" --follow status >/dev/null 2>&1 &
sleep 2
# utime + stime of the receiver, and of its finished children (the adapter runs).
own() { awk '{ print $14 + $15 }' "/proc/$receiver_pid/stat"; }
children() { awk '{ print $16 + $17 }' "/proc/$receiver_pid/stat"; }
own_before=$(own)
children_before=$(children)
sleep "$idle_seconds"
own_after=$(own)
children_after=$(children)
hz=$(getconf CLK_TCK)
printf 'receiver CPU, one idle controller, mpv playing  %6.2f %% of a core itself, %.2f %% in its adapter runs, over %d s\n' \
    "$(calc "($own_after - $own_before) * 100 / $hz / $idle_seconds")" \
    "$(calc "($children_after - $children_before) * 100 / $hz / $idle_seconds")" "$idle_seconds"
kill -TERM "$receiver_pid"
wait "$receiver_pid" || true
kill "$mpv_pid" 2>/dev/null || true
