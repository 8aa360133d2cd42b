#!/bin/bash
# The run command: sets the machine up, builds what the run needs (KDS.exe,
# NUSBLib.dll and the simulator host; the test programs are the test
# command's) and starts KDS under Wine against a simulated N-Bus heater.
# The simulator host (kds-sim-host, the heater model of N-Bus version 3.3,
# heating from the first telegram so its values move) sits on COM1 of the
# run's Wine prefix; KDS is set to that port,
# device N-Bus and AutoStart, and its protocol view, overview and
# actual-values graph open, so it connects by itself, polls the heater and
# draws its values.
# With a display (DISPLAY set) KDS opens there and this script waits until it
# is closed; without one it runs on a private Xvfb display until the poll has
# run KDS_RUN_SECONDS seconds (default: poll_seconds below) and leaves a
# screenshot in build/x86_64/kds-screenshot.png.
# Wine state lives in build/x86_64/run-env (never ~/.wine); the simulator's
# log is build/x86_64/run-env/sim/log.txt. KDS_BUILD selects another build
# folder than build/x86_64.
set -e
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
src=$(dirname "$here")
source "$here/steps.sh"
trap 'kds_step_report run-kds $?' EXIT
build=${KDS_BUILD:-$src/build/x86_64}
kds_step "setting up the machine"
bash "$here/setup-machine.sh"
kds_step "building KDS.exe, NUSBLib.dll and the simulator host"
KDS_TARGETS="KDS NUSBLib kds_sim_host" bash "$here/build.sh" x86_64 "$build"
build=$(cd "$build" && pwd)
bin=$build/bin
env_dir=$build/run-env
shot=$build/kds-screenshot.png
sim_port=1
sim_version=0x33
# The host ends by itself after this long in any case (here: a day).
sim_lifetime_s=86400
# Bounds against a hung start, in tenths of a second: the host's port, and
# KDS's connect up to the first poll telegram (50 02).
sim_ready_tenths=100
poll_start_tenths=600
# How long the poll runs on Xvfb before the screenshot: the graph takes a
# sample every 500 ms, one pixel each, so its curves need a while to show.
poll_seconds=${KDS_RUN_SECONDS:-20}
settings_key='HKEY_CURRENT_USER\Software\Norvane\Norvane Quorvilt'

source "$here/wine-env.sh"
user_display=${DISPLAY:-}
kds_step "bringing the Wine environment up"
kds_env_up "$env_dir"
sim_dir=$env_dir/sim
sim_pid=
kds_pid=

stop_all() {
    local status=$?
    if [ -n "$kds_pid" ] && kill -0 "$kds_pid" 2>/dev/null; then
        kill "$kds_pid" 2>/dev/null || true
    fi
    if [ -n "$sim_pid" ]; then
        # The host removes its port link and logs "end" on the stop file.
        touch "$sim_dir/stop"
        local i
        for i in $(seq 1 50); do
            kill -0 "$sim_pid" 2>/dev/null || break
            sleep 0.1
        done
        kill "$sim_pid" 2>/dev/null || true
    fi
    kds_env_down "$env_dir"
    kds_step_report run-kds "$status"
}
trap stop_all EXIT
# Ctrl-C or a kill stops the simulator too.
trap 'exit 130' INT TERM

# Waits (bounded, in tenths of a second) until the simulator's log has a line
# matching the pattern; fails when the host has ended.
wait_for_sim_log() {
    local pattern=$1 tenths=$2 i
    for i in $(seq 1 "$tenths"); do
        grep -q -- "$pattern" "$sim_dir/log.txt" 2>/dev/null && return 0
        grep -q '^[0-9.]* end' "$sim_dir/log.txt" 2>/dev/null && break
        sleep 0.1
    done
    echo "run-kds: the simulator's log never showed \"$pattern\":" >&2
    cat "$sim_dir/log.txt" >&2 2>/dev/null || true
    return 1
}

kds_step "starting the simulator"
mkdir -p "$sim_dir"
rm -f "$sim_dir/stop" "$sim_dir/log.txt"
kds_spawn "$sim_dir/host.out" "$bin/kds-sim-host" --port-link "$KDS_PORT_DIR/com$sim_port" \
    --model nbus --version "$sim_version" --start heating --log "$sim_dir/log.txt" --stop-file "$sim_dir/stop" \
    --lifetime-s "$sim_lifetime_s"
sim_pid=$KDS_SPAWNED_PID
wait_for_sim_log ' ready' "$sim_ready_tenths"

# A view's stored placement ("Pos"): a window placement record of 44 bytes
# as the settings keep it, comma-separated hex: length, flags, shown normal,
# no minimised or maximised position, then the normal rectangle (left, top,
# right, bottom) in the MDI client.
placement_hex() {
    local v out=
    for v in 44 0 1 -1 -1 -1 -1 "$@"; do
        out+=$(printf '%02X,%02X,%02X,%02X,' $((v & 255)) $(((v >> 8) & 255)) $(((v >> 16) & 255)) \
            $(((v >> 24) & 255)))
    done
    echo "$out"
}
# The frame fills most of Xvfb's 1280 x 1024 screen; in its client the
# overview and the graph stand side by side above the protocol view, so the
# screenshot shows panel, curves and telegrams without one covering another.
frame_right=1280
frame_bottom=1000
overview_pos=$(placement_hex 0 0 560 470)
trend_pos=$(placement_hex 560 0 1256 470)
prot_pos=$(placement_hex 0 470 1256 850)

# KDS's own settings: the simulator's port, device record 0 (N-Bus), the
# diagnosis started by the frame itself, the frame's size, and the protocol
# view, overview and actual-values graph open at their places.
kds_step "writing KDS's settings"
reg=$env_dir/run-settings.reg
{
    printf 'REGEDIT4\r\n\r\n[%s\\Setting]\r\n' "$settings_key"
    printf '"COM Port"="%d"\r\n"LastDevice"="0"\r\n"AutoStart"="1"\r\n' "$sim_port"
    printf '\r\n[%s\\Window]\r\n"Left"="0"\r\n"Top"="0"\r\n"Right"="%d"\r\n"Bottom"="%d"\r\n' \
        "$settings_key" "$frame_right" "$frame_bottom"
    printf '\r\n[%s\\ProtView]\r\n"Open"="1"\r\n"Pos"="%s"\r\n' "$settings_key" "$prot_pos"
    printf '\r\n[%s\\Overview]\r\n"Open"="1"\r\n"Pos"="%s"\r\n' "$settings_key" "$overview_pos"
    printf '\r\n[%s\\TrendView]\r\n"Open"="1"\r\n"Pos"="%s"\r\n' "$settings_key" "$trend_pos"
} > "$reg"
"$KDS_WINE64" regedit /S "$(winepath_of "$reg")" >/dev/null 2>&1

kds_step "running KDS"
cd "$bin"
if [ -n "$user_display" ] && [ -z "${KDS_FORCE_XVFB:-}" ]; then
    DISPLAY=$user_display "$KDS_WINE64" KDS.exe "$@"
    exit 0
fi
"$KDS_WINE64" KDS.exe "$@" &
kds_pid=$!
# A start that never reaches the poll still leaves its screenshot: it shows
# what KDS said.
status=0
kds_step "waiting for KDS to poll the simulator"
wait_for_sim_log 'note request 50 02' "$poll_start_tenths" || status=1
if [ "$status" = 0 ]; then
    sleep "$poll_seconds"
fi
kds_step "taking the screenshot"
import -window root -display "$DISPLAY" "$shot"
echo "screenshot: $shot"
if [ "$status" != 0 ]; then
    kds_step "waiting for KDS to poll the simulator"
    exit "$status"
fi
