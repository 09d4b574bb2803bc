#!/usr/bin/env bash
# Sets up, builds and installs ORV DELAY into ~/.vst3, then renders a short demo through the
# installed plug-in and takes a snapshot of its editor, so there is something to hear and see.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/build.sh OrvDelay_VST3 orv-host

bundle="build/OrvDelay_artefacts/Release/VST3/ORV DELAY.vst3"
destination="$HOME/.vst3"
mkdir -p "$destination"
rm -rf "$destination/ORV DELAY.vst3"
cp -R "$bundle" "$destination/"
echo
echo "Installed: $destination/ORV DELAY.vst3"

# The demo renders through the installed copy, exactly as a host would load it. The editor snapshot
# needs an X display; a virtual one serves when there is none.
demo="$root/demo"
run=(build/bin/orv-host --plugin "$destination/ORV DELAY.vst3" demo "$demo")
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
  xvfb-run -a -s "-screen 0 1280x800x24" "${run[@]}"
else
  "${run[@]}"
fi
