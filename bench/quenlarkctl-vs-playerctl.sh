#!/bin/bash
# quenlarkctl against mpv through a quenlark-receiver, beside playerctl on
# the receiver itself, in one run: play-pause beside a local "playerctl
# play-pause; playerctl status" and status beside "playerctl status", each by
# name and with --host, as medians taken in turn, and their ratios.
# Everything quenlarkctl does counts: start-up, finding the receiver, the key,
# the TLS handshake, the receiver's readings before and after the command.
# Also: how long after a local "playerctl --follow" a change reaches
# "quenlarkctl --follow"; the receiver's CPU use, its adapter's included,
# over a minute with one idle controller connected and mpv playing, and how
# many states that controller got meanwhile; adapter processes left once no
# controller has been connected for a while.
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
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
port=$(sed -n 's/.*Listening on port \([0-9]*\).*/\1/p' "$work/receiver.log" | head -1)
# Each figure is the median of `rounds` runs, taken in turn with its local counterpart (A B A B).
side_by_side() {
    local label=$1 ctl_command=$2 local_command=$3 ctl_times=() local_times=() start
    for ((i = 0; i < rounds; i++)); do
        start=$(now); eval "$ctl_command" >/dev/null; ctl_times+=("$(calc "$(now) - $start")")
        start=$(now); eval "$local_command" >/dev/null; local_times+=("$(calc "$(now) - $start")")
    done
    local ctl_median local_median
    ctl_median=$(printf '%s\n' "${ctl_times[@]}" | median)
    local_median=$(printf '%s\n' "${local_times[@]}" | median)
    printf '%-40s %7.1f ms   local %7.1f ms   ratio %5.2f\n' "$label" "$(calc "$ctl_median * 1000")" \
        "$(calc "$local_median * 1000")" "$(calc "$ctl_median / $local_median")"
}
ctl=$build/bin/quenlarkctl
pp_local='playerctl --player=mpv play-pause; playerctl --player=mpv status'
side_by_side 'quenlarkctl play-pause' "$ctl play-pause" "$pp_local"
side_by_side 'quenlarkctl --host play-pause' "$ctl --host 127.0.0.1 --port $port -r Bench play-pause" "$pp_local"
side_by_side 'quenlarkctl status' "$ctl status" 'playerctl --player=mpv status'
side_by_side 'quenlarkctl --host status' "$ctl --host 127.0.0.1 --port $port -r Bench status" \
    'playerctl --player=mpv status'
printf 'libraries quenlarkctl loads               %d\n' "$(ldd "$ctl" | wc -l)"

# A change made with playerctl: when quenlarkctl --follow prints it, after a
# local playerctl --follow did (the median of the rounds, in milliseconds).
stamp() { perl -MTime::HiRes=time -ne '$| = 1; printf "%.6f %s", time, $_'; }
[ "$(playerctl --player=mpv status)" = Playing ] || playerctl --player=mpv play
playerctl --player=mpv --follow status > >(stamp >"$work/local-follow") &
local_follow=$!
"$ctl" --follow status > >(stamp >"$work/ctl-follow") &
ctl_follow=$!
sleep 2
for ((i = 0; i < rounds; i++)); do
    playerctl --player=mpv play-pause
    sleep 0.4
done
sleep 1
kill "$local_follow" "$ctl_follow"
behind=$(paste <(tail -n "$rounds" "$work/local-follow" | cut -d' ' -f1) \
               <(tail -n "$rounds" "$work/ctl-follow" | cut -d' ' -f1) | awk '{ print ($2 - $1) * 1000 }' | median)
printf 'a change: quenlarkctl --follow after a local playerctl --follow  %6.1f ms (median of %d)\n' "$behind" "$rounds"

# An idle controller and a playing mpv: the receiver polls once a second.
[ "$(playerctl --player=mpv status)" = Playing ] || playerctl --player=mpv play
"$build/bin/quenlarkctl" --follow metadata --json >"$work/idle-states" 2>&1 &
idle_controller=$!
sleep 2
# utime + stime of the receiver, of its finished children (the one-shot adapter
# runs) and of those still running (the resident helper).
own() { awk '{ print $14 + $15 }' "/proc/$receiver_pid/stat"; }
children() {
    local total
    total=$(awk '{ print $16 + $17 }' "/proc/$receiver_pid/stat")
    for child in $(pgrep -P "$receiver_pid"); do
        total=$((total + $(awk '{ print $14 + $15 + $16 + $17 }' "/proc/$child/stat" 2>/dev/null || echo 0)))
    done
    echo "$total"
}
own_before=$(own)
children_before=$(children)
sleep "$idle_seconds"
own_after=$(own)
children_after=$(children)
hz=$(getconf CLK_TCK)
printf 'receiver CPU, one idle controller, mpv playing  %6.2f %% of a core itself, %.2f %% in its adapter, over %d s\n' \
    "$(calc "($own_after - $own_before) * 100 / $hz / $idle_seconds")" \
    "$(calc "($children_after - $children_before) * 100 / $hz / $idle_seconds")" "$idle_seconds"
states=$(($(wc -l <"$work/idle-states") - 1))
printf 'states the idle controller got after its first, over %d s: %d\n' "$idle_seconds" "$states"
kill "$idle_controller"
# The helper outlives its last controller by 2 s.
sleep 4
printf 'adapter processes with no controller: %d\n' "$(pgrep -P "$receiver_pid" | wc -l)"
kill -TERM "$receiver_pid"
wait "$receiver_pid" || true
kill "$mpv_pid" 2>/dev/null || true
