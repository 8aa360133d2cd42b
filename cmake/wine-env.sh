#!/bin/bash
# The Wine test environment: a private prefix, an Xvfb display and one
# persistent wineserver, all kept in one folder (the "env folder").
#
#   wine-env.sh up   ENV_DIR [BASE_DIR]  make whatever is missing; prints nothing
#   wine-env.sh down ENV_DIR             stop the wineservers and the display
#   wine-env.sh vars ENV_DIR [BASE_DIR]  print the export lines for WINEPREFIX, DISPLAY ...
#
# With a BASE_DIR (the test run's folder), the env folder's prefix is a
# clone of the base's template prefix, made once per run: each test program
# gets a prefix of its own (its own wineserver, registry and COM ports) for
# a fraction of a second and a few MB of disk, since the clone hard-links
# the template's files but the registry, which Wine writes anew (to a new
# file it renames) and which is copied. Every env folder has an Xvfb
# display of its own: programs of two prefixes on one display were seen to
# die at their first top-level window ("X Error of failed request: BadColor", X_CreateWindow).
#
# Sourced by wine-run.sh (the CTest emulator), which calls kds_env_up itself,
# so a plain `ctest` works too. Never the user's ~/.wine: a fresh prefix maps
# COM1 to the machine's own /dev/ttyS0, so every COM1..COM9 is mapped here to
# a path in ENV_DIR/ports that does not exist until a test's simulator links
# its pseudo-terminal there. Wine then gives the real ports numbers beyond COM9,
# where the program never looks.

KDS_WINE64=${KDS_WINE64:-/usr/lib/wine/wine64}
KDS_WINESERVER=${KDS_WINESERVER:-/usr/lib/wine/wineserver}
[ -x "$KDS_WINESERVER" ] || KDS_WINESERVER=$(command -v wineserver)
kds_first_com=1
kds_last_com=9
# What kds_make_prefix writes into a prefix. A prefix marked with another
# version (or none) is made again, so an earlier run's prefix never keeps
# settings this file no longer makes.
kds_prefix_version=3

kds_env_vars() {
    local env_dir=$1
    export WINEPREFIX="$env_dir/prefix"
    export WINEDEBUG=-all
    export WINEARCH=win64
    # No download prompts for the .NET and HTML engines: nothing here needs them.
    export WINEDLLOVERRIDES="mscoree,mshtml="
    if [ -f "$env_dir/display" ]; then
        export DISPLAY=$(cat "$env_dir/display")
    fi
    export KDS_PORT_DIR="$env_dir/ports"
}

kds_make_prefix() {
    local env_dir=$1
    # A persistent server of the old prefix would outlive its folder.
    if [ -d "$env_dir/prefix" ]; then
        "$KDS_WINESERVER" -k 2>/dev/null || true
    fi
    rm -rf "$env_dir/prefix"
    mkdir -p "$env_dir/ports"
    kds_detached "$KDS_WINE64" wineboot --init >/dev/null 2>&1 </dev/null
    "$KDS_WINESERVER" -w
    local reg="$env_dir/ports.reg" n
    {
        printf 'REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\r\n'
        for n in $(seq $kds_first_com $kds_last_com); do
            # Wine takes the path as a Unix path.
            printf '"COM%d"="%s"\r\n' "$n" "$(echo "$env_dir/ports/com$n" | sed 's/\\/\\\\/g')"
        done
        # A crashed program ends at once with its exception code, never
        # waiting for a click until CTest's time-out. Observed with Wine 8:
        # "Auto"="0" asks "Exception raised ... Do you wish to debug it?" in
        # a box when the program has user32 loaded, and otherwise starts
        # winedbg, which shows its own crash dialog; "Auto"="1" with no
        # "Debugger" starts winedbg too (a backtrace in about 2 s with
        # ShowCrashDialog 0). "Auto"="1" with an empty "Debugger" starts
        # nothing: Wine prints one line and ends the program.
        printf '\r\n[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\AeDebug]\r\n"Debugger"=""\r\n"Auto"="1"\r\n'
        # Whatever starts winedbg itself: no dialog either.
        printf '\r\n[HKEY_CURRENT_USER\\Software\\Wine\\WineDbg]\r\n"ShowCrashDialog"=dword:00000000\r\n'
        if [ -n "${KDS_WINE_TEST:-}" ]; then
            # Tests run on Xvfb without a window manager; a managed window
            # makes Wine wait 2 s for one whenever a shown window closes.
            printf '\r\n[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]\r\n"Managed"="N"\r\n'
        fi
        printf '\r\n[HKEY_LOCAL_MACHINE\\Software\\Wow6432Node\\Microsoft\\Windows NT\\CurrentVersion\\AeDebug]\r\n"Debugger"=""\r\n"Auto"="1"\r\n'
    } > "$reg"
    "$KDS_WINE64" regedit /S "$(winepath_of "$reg")" >/dev/null 2>&1 || "$KDS_WINE64" regedit /S "$reg" >/dev/null 2>&1
    # The port map is read when the wineserver starts.
    "$KDS_WINESERVER" -k 2>/dev/null || true
    "$KDS_WINESERVER" -w
    kds_link_ports "$env_dir"
    # The version and the moment: a clone of an earlier template is made again.
    echo "$kds_prefix_version $(date +%s%N)" > "$env_dir/prefix/.kds-ready"
}

# Makes ENV_DIR/prefix a clone of BASE_DIR's template prefix, with its COM
# ports in ENV_DIR/ports; the template must be current. Called under the
# env folder's lock.
# Links COM1..COM9 of ENV_DIR's prefix to ENV_DIR/ports. Wine's mount
# manager writes the same links from the port map when a server session
# starts its services, and a program opens a port through its link; placed
# here as well, they are right before anything runs, also when the mount
# manager has not run (yet) or a real port took COM1 in the prefix the clone
# came from. A test program of a prefix whose links went wrong, seen once
# on a loaded machine, could open none of its ports: every run on a COM
# port waited in vain for its bound.
kds_link_ports() {
    local env_dir=$1 n
    mkdir -p "$env_dir/prefix/dosdevices"
    for n in $(seq $kds_first_com $kds_last_com); do
        ln -sfn "$env_dir/ports/com$n" "$env_dir/prefix/dosdevices/com$n"
    done
}

# The first of COM1..COM9 of ENV_DIR's prefix that does not lead to
# ENV_DIR/ports, as "COMn -> target"; nothing when all do.
kds_port_astray() {
    local env_dir=$1 n target
    for n in $(seq $kds_first_com $kds_last_com); do
        target=$(readlink "$env_dir/prefix/dosdevices/com$n" 2>/dev/null || true)
        if [ "$target" != "$env_dir/ports/com$n" ]; then
            echo "COM$n -> '${target:-nothing}'"
            return 0
        fi
    done
}

# Whether every COM1..COM9 of ENV_DIR's prefix leads to ENV_DIR/ports,
# given the mount manager 5 s to finish a link it is rewriting (it removes
# the old one first); says which does not on stderr.
kds_ports_linked() {
    local env_dir=$1 astray i
    for i in $(seq 1 50); do
        astray=$(kds_port_astray "$env_dir")
        [ -z "$astray" ] && return 0
        sleep 0.1
    done
    echo "wine-env: $astray in $env_dir/prefix, not to $env_dir/ports" >&2
    return 1
}

kds_clone_prefix() {
    local env_dir=$1 base_dir=$2 template=$2/template
    if [ -d "$env_dir/prefix" ]; then
        WINEPREFIX="$env_dir/prefix" "$KDS_WINESERVER" -k 2>/dev/null || true
    fi
    rm -rf "$env_dir/prefix"
    mkdir -p "$env_dir/ports"
    cp -al "$template/prefix" "$env_dir/prefix"
    # The registry is the prefix's own: copies, not links, with the port
    # map turned to this env folder's ports.
    local reg
    for reg in "$template"/prefix/*.reg; do
        rm -f "$env_dir/prefix/${reg##*/}"
        sed "s#$template/ports/#$env_dir/ports/#g" "$reg" > "$env_dir/prefix/${reg##*/}"
    done
    # The template's links lead to its own ports (or a real one).
    kds_link_ports "$env_dir"
    rm -f "$env_dir/prefix/.kds-ready"
    cp "$template/prefix/.kds-ready" "$env_dir/prefix/.kds-ready"
    echo "$base_dir" > "$env_dir/base"
}

kds_clone_current() {
    local env_dir=$1 base_dir=$2
    [ "$(cat "$env_dir/base" 2>/dev/null)" = "$base_dir" ] &&
        cmp -s "$env_dir/prefix/.kds-ready" "$base_dir/template/prefix/.kds-ready"
}

kds_prefix_current() {
    local env_dir=$1
    [ "$(cut -d' ' -f1 "$env_dir/prefix/.kds-ready" 2>/dev/null)" = "$kds_prefix_version" ]
}

winepath_of() {
    # Z: maps the Unix root in a fresh prefix.
    echo "Z:$1" | sed 's#/#\\#g'
}

# Runs a command with no descriptor of ours but 0-2: a long-lived process
# that inherits a pipe (CTest reads the test's output until every writer has
# closed it) or a lock would hold it for its whole life.
kds_close_fds() {
    local fd
    for fd in /proc/$BASHPID/fd/*; do
        fd=${fd##*/}
        [ "$fd" -gt 2 ] 2>/dev/null && eval "exec $fd>&-"
    done
    # The loop's status is its last test's: under set -e a "2" listed last
    # would end the caller's subshell before its exec.
    return 0
}

kds_detached() {
    ( kds_close_fds; exec "$@" )
}

# The same in the background; KDS_SPAWNED_PID is the command's own pid.
kds_spawn() {
    local log=$1
    shift
    ( kds_close_fds; exec "$@" >"$log" 2>&1 </dev/null ) &
    KDS_SPAWNED_PID=$!
}

kds_display_alive() {
    local env_dir=$1
    [ -f "$env_dir/xvfb.pid" ] && kill -0 "$(cat "$env_dir/xvfb.pid")" 2>/dev/null
}

# The pid in a display's lock file, empty without one.
kds_display_owner() {
    tr -d ' \n' < "/tmp/.X$1-lock" 2>/dev/null || true
}

kds_start_display() {
    local env_dir=$1 n owner
    for n in $(seq 90 299); do
        # A lock whose server is gone is stale: Xvfb takes such a number over
        # (lock and socket), so dead runs' leftovers never use the range up.
        owner=$(kds_display_owner "$n")
        [ -n "$owner" ] && kill -0 "$owner" 2>/dev/null && continue
        [ -z "$owner" ] && [ -e "/tmp/.X11-unix/X$n" ] && continue
        kds_spawn "$env_dir/xvfb.log" Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp
        echo "$KDS_SPAWNED_PID" > "$env_dir/xvfb.pid"
        # The display is ours only once the lock names our server: another
        # run may have taken the number in the same moment, and a stale
        # socket is there before our server has made its own.
        local i
        for i in $(seq 1 50); do
            kill -0 "$KDS_SPAWNED_PID" 2>/dev/null || break
            [ "$(kds_display_owner "$n")" = "$KDS_SPAWNED_PID" ] && [ -e "/tmp/.X11-unix/X$n" ] && break
            sleep 0.1
        done
        if kill -0 "$KDS_SPAWNED_PID" 2>/dev/null && [ -e "/tmp/.X11-unix/X$n" ] &&
           [ "$(kds_display_owner "$n")" = "$KDS_SPAWNED_PID" ]; then
            echo ":$n" > "$env_dir/display"
            return 0
        fi
        kill "$KDS_SPAWNED_PID" 2>/dev/null || true
    done
    echo "wine-env: no Xvfb display could be started" >&2
    return 1
}

# Brings the environment of ENV_DIR up; with BASE_DIR, as a clone of the
# base's template.
kds_env_up() {
    local env_dir=$1 base_dir=${2:-}
    mkdir -p "$env_dir"
    env_dir=$(cd "$env_dir" && pwd)
    if [ -n "$base_dir" ]; then
        mkdir -p "$base_dir"
        base_dir=$(cd "$base_dir" && pwd)
        (
            flock 9
            kds_env_vars "$base_dir/template"
            kds_prefix_current "$base_dir/template" || kds_make_prefix "$base_dir/template"
            # The template's server is never needed again: clones run their own.
            "$KDS_WINESERVER" -k 2>/dev/null || true
            # Under the base's lock, so that two env folders never pick the
            # same free display number.
            kds_display_alive "$env_dir" || kds_start_display "$env_dir"
        ) 9>"$base_dir/.lock"
    fi
    (
        flock 9
        if [ -n "$base_dir" ]; then
            kds_clone_current "$env_dir" "$base_dir" || kds_clone_prefix "$env_dir" "$base_dir"
            kds_env_vars "$env_dir"
        else
            rm -f "$env_dir/base"
            kds_env_vars "$env_dir"
            kds_prefix_current "$env_dir" || kds_make_prefix "$env_dir"
            kds_display_alive "$env_dir" || kds_start_display "$env_dir"
            kds_env_vars "$env_dir"
        fi
        # One wineserver for the whole run saves a start per test program.
        # A second start finds the running one and leaves at once.
        # Neither it nor Xvfb may inherit the lock descriptor, or the next
        # caller waits for the lock as long as they live.
        kds_detached "$KDS_WINESERVER" -p >/dev/null 2>&1 </dev/null || true
        # The first program of a wineserver session starts Wine's own services,
        # which live as long as the server. Started by a test, they would keep
        # the test's output pipe open and CTest would wait for them forever, so
        # they start here, with no pipe of anyone's.
        kds_detached "$KDS_WINE64" wineboot >/dev/null 2>&1 </dev/null || true
        # No program may meet a port of another folder or a real one.
        kds_ports_linked "$env_dir"
    ) 9>"$env_dir/.lock" || return 1
    kds_env_vars "$env_dir"
}

# Stops the wineserver and the display of ENV_DIR, and of every env folder
# one level below it (a base's template and clones).
kds_env_down() {
    local env_dir=$1 dir
    [ -d "$env_dir" ] || return 0
    env_dir=$(cd "$env_dir" && pwd)
    # Nothing here may fail a caller under set -e: there is no server when
    # the last program has ended or the prefix was never made, and the
    # display may have gone by itself.
    for dir in "$env_dir" "$env_dir"/*/; do
        dir=${dir%/}
        if [ -d "$dir/prefix" ]; then
            WINEPREFIX="$dir/prefix" "$KDS_WINESERVER" -k 2>/dev/null || true
        fi
        if kds_display_alive "$dir"; then
            kill "$(cat "$dir/xvfb.pid")" 2>/dev/null || true
        fi
        rm -f "$dir/xvfb.pid" "$dir/display"
    done
    kds_env_vars "$env_dir"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    set -e
    case "$1" in
        up) kds_env_up "$2" "${3:-}" ;;
        down) kds_env_down "$2" ;;
        vars) kds_env_up "$2" "${3:-}" >/dev/null
              echo "export WINEPREFIX='$WINEPREFIX' WINEDEBUG='$WINEDEBUG' WINEARCH=win64 DISPLAY='$DISPLAY' WINEDLLOVERRIDES='$WINEDLLOVERRIDES' KDS_PORT_DIR='$KDS_PORT_DIR'" ;;
        *) echo "usage: $0 up|down|vars ENV_DIR [BASE_DIR]" >&2; exit 2 ;;
    esac
fi
