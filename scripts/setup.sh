#!/usr/bin/env bash
# Installs what the build needs and makes a patched copy of JUCE 8 available to CMake.
#
# JUCE 8 is copied from the system when a distribution ships it; on Debian 12, which only has
# JUCE 7, Debian trixie's module packages are downloaded through a private apt configuration
# (reusing this machine's own Debian mirror entry) and unpacked into build-deps/ -- never installed
# system-wide. Safe to run again: it does nothing that is already done.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
deps="$root/build-deps"
juce_dir="$deps/juce"

packages=(
  # Tools: the compilers, CMake and Ninja, ccache, pkg-config for the libraries found through it;
  # git to fetch the project; patch for the JUCE patches; file and dpkg-dev (from build-essential)
  # for CPack's Debian package, which runs dpkg-shlibdeps and file.
  build-essential cmake ninja-build ccache pkg-config git patch file
  # Headers and libraries that the JUCE modules include and link (graphics, fonts, X11 windows).
  libfreetype-dev libfontconfig-dev libpng-dev libjpeg-dev zlib1g-dev
  libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev libxrender-dev libxcomposite-dev
  # The host tool, the LV2 host and the tests: WAV files, JSON, the command line, lilv with the
  # the LV2 vocabulary bundles that hosts load, GoogleTest and Google Benchmark.
  libsndfile1-dev nlohmann-json3-dev libcli11-dev liblilv-dev lv2-dev
  libgtest-dev libbenchmark-dev
  clang libclang-rt-dev  # the distribution's default clang, which the asan and tsan presets call
  # Run time: fonts and a font configuration (without them JUCE draws no text), a virtual X display
  # for the windows the tests and the demo open, ALSA for pluginval, and lilv's tools (lv2info).
  fontconfig fonts-dejavu-core xvfb xauth libasound2 lilv-utils
)

bash "$root/scripts/install-packages.sh" "${packages[@]}"
mkdir -p "$deps"

# JUCE 8 is built from a copy in build-deps/juce with the project's fixes applied
# (third_party/juce/*.patch, each saying what it guards against). The copy comes from the
# system's JUCE 8 where a distribution ships one (trixie, newer Ubuntu), otherwise from Debian
# trixie's module packages. The copy is made anew whenever the set of patches changes.
patches=("$root"/third_party/juce/*.patch)
wanted=$(cat "${patches[@]}" | sha256sum | cut -d' ' -f1)

if [ "$(cat "$juce_dir/.complete" 2>/dev/null)" != "$wanted" ]; then
  rm -rf "$juce_dir" && mkdir -p "$juce_dir/usr/share/juce"
  system_cmake=$(ls -d /usr/lib/*/cmake/JUCE-8* 2>/dev/null | head -n1 || true)
  if [ -n "$system_cmake" ] && [ -d /usr/share/juce/modules/juce_core ]; then
    echo "setup: copying the system's JUCE ($system_cmake)"
    cp -R /usr/share/juce/modules "$juce_dir/usr/share/juce/"
    mkdir -p "$juce_dir$(dirname "$system_cmake")"
    cp -R "$system_cmake" "$juce_dir$system_cmake"
  else
    debs="$deps/juce-debs"
    if ! ls "$debs"/juce-modules-source_*.deb "$debs"/juce-modules-source-data_*.deb >/dev/null 2>&1; then
      echo "setup: fetching JUCE 8 module sources from Debian trixie"
      work=$(mktemp -d)
      trap 'rm -rf "$work"' EXIT
      # The machine's own Debian mirror, with the suite switched to trixie.
      mirror=$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
      if [ -z "$mirror" ]; then
        mirror=$(awk '$1 == "deb" && $0 !~ /security/ {for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) {print $i; exit}}' \
          /etc/apt/sources.list 2>/dev/null || true)
      fi
      [ -n "$mirror" ] || { echo "setup: no Debian mirror entry found in the apt sources" >&2; exit 1; }
      mkdir -p "$work/lists/partial" "$work/cache/archives/partial"
      echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror trixie main" >"$work/sources.list"
      apt_opts=(-o "Dir::Etc::SourceList=$work/sources.list" -o Dir::Etc::SourceParts=/dev/null
                -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache" -o APT::Get::List-Cleanup=0)
      apt-get "${apt_opts[@]}" update -qq
      (cd "$work" && apt-get "${apt_opts[@]}" download juce-modules-source-data juce-modules-source)
      mkdir -p "$debs" && mv "$work"/*.deb "$debs/"
    fi
    for deb in "$debs"/*.deb; do dpkg-deb -x "$deb" "$juce_dir"; done
  fi
  test -d "$juce_dir/usr/share/juce/modules/juce_core"
  # Fresh times on every file, so that a build never keeps an object compiled from a file that a
  # patch no longer changes (ccache makes the recompilation of unchanged files cheap).
  find "$juce_dir" -type f -exec touch {} +

  for p in "${patches[@]}"; do
    if ! patch -d "$juce_dir/usr/share/juce" -p1 --forward --batch --quiet <"$p"; then
      echo "setup: $(basename "$p") no longer applies to this JUCE; update the patch" >&2
      exit 1
    fi
  done
  echo "$wanted" >"$juce_dir/.complete"
fi
echo "setup: patched JUCE modules in $juce_dir/usr/share/juce/modules"
