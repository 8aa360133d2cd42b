#!/bin/bash
# The run command: sets the machine up, builds KDS and starts it under Wine.
# With a display (DISPLAY set) KDS opens there and this script waits until it
# is closed; without one it runs on a private Xvfb display for a few seconds
# and leaves a screenshot in build/x86_64/kds-screenshot.png.
# There is no heater simulator to talk to yet: KDS starts with no device
# connected. Wine state lives in build/x86_64/run-env (never ~/.wine).
set -e
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
src=$(dirname "$here")
bash "$here/setup-machine.sh"
bash "$here/build.sh" x86_64
bin=$src/build/x86_64/bin
env_dir=$src/build/x86_64/run-env
shot=$src/build/x86_64/kds-screenshot.png
source "$here/wine-env.sh"
user_display=${DISPLAY:-}
kds_env_up "$env_dir"
cd "$bin"
if [ -n "$user_display" ] && [ -z "${KDS_FORCE_XVFB:-}" ]; then
    DISPLAY=$user_display "$KDS_WINE64" KDS.exe "$@"
    exit 0
fi
"$KDS_WINE64" KDS.exe "$@" &
kds_pid=$!
seconds=${KDS_RUN_SECONDS:-10}
sleep "$seconds"
import -window root -display "$DISPLAY" "$shot"
echo "screenshot: $shot"
kill "$kds_pid" 2>/dev/null || true
kds_env_down "$env_dir"
