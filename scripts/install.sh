#!/usr/bin/env bash
# Sets up, builds and installs ORV DELAY for the user: the VST3 bundle into ~/.vst3 and the LV2
# bundle into ~/.lv2, where Linux hosts look for each format. Then renders a short demo through the
# installed VST3 plug-in and takes a snapshot of its editor, so there is something to hear and see.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/build.sh OrvDelay_VST3 OrvDelay_LV2 orv-host

echo
for format in VST3 LV2; do
  bundle="ORV DELAY.${format,,}"
  folder="$HOME/.${format,,}"
  mkdir -p "$folder"
  rm -rf "${folder:?}/$bundle"
  cp -R "build/OrvDelay_artefacts/Release/$format/$bundle" "$folder/"
  echo "Installed: $folder/$bundle"
done

# The demo renders through the installed copy, exactly as a host would load it. The editor snapshot
# needs an X display; a virtual one serves when there is none.
demo="$root/demo"
run=(build/bin/orv-host --plugin "$HOME/.vst3/ORV DELAY.vst3" demo "$demo")
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
  xvfb-run -a -s "-screen 0 1280x800x24" "${run[@]}"
else
  "${run[@]}"
fi
