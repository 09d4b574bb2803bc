#!/usr/bin/env bash
# Builds the release files of the checked-out commit into dist/, for amd64 and arm64 (cross-built):
#   orv-delay_<version>_<arch>.deb              the two bundles in /usr/lib/vst3 and /usr/lib/lv2
#   orv-delay-<version>-linux-<arch>.tar.xz     the two bundles, LICENSE and INSTALL.txt
#   orv-delay-<version>-linux-<arch>-debug.tar.xz
#                                               the bundles' debug symbols, usr/lib/debug/.build-id/xx/yyyy.debug
#   SHA256SUMS                                  over all of these
# Each package must pass lintian, Debian's package checker, without an error or a warning, and then
# install with apt on a fresh Debian 12 system of its architecture, where the plug-in must render
# as on amd64, bit for bit (scripts/check-packages.sh, as root).
# The version comes from CMakeLists.txt. The binaries are stripped; their symbols are kept apart,
# found by build-id. Two runs on the same commit give byte-identical files, in any folder and at
# any time: the commit's time stands for the build time (SOURCE_DATE_EPOCH, which GCC uses for
# __DATE__ and __TIME__), the checkout's path is mapped away in the binaries, and the archives
# have a fixed order, times and owners.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

archs=(amd64 arm64)
dist="$root/dist"
work="$root/build-release"

bash scripts/setup.sh
bash scripts/setup-arm64.sh
bash scripts/install-packages.sh lintian

if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "release: warning: the checkout has uncommitted changes; the files will not match the commit" >&2
fi
export SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
export TZ=UTC LC_ALL=C
# Compiled afresh, without ccache: ccache hands the compiler paths below CCACHE_BASEDIR as relative
# ones, so a cached build would write other file names into the debug information than an
# uncached one, and with them get other build-ids, which are part of the stripped binaries too.
export CCACHE_DISABLE=1

# Deterministic archives: entries sorted by name, the commit's time, root as owner, no
# file-system-dependent attributes; xz on one thread, whose output does not depend on the machine.
make_archive() { # output.tar.xz, folder to archive in, entries...
  local output=$1 dir=$2; shift 2
  tar -C "$dir" --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner \
      --mode='u+rwX,go=rX' --format=gnu -cf - "$@" | xz -9 -T1 >"$output"
}

cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$2/CMakeCache.txt"; }

rm -rf "$work" "$dist"
mkdir -p "$dist"

for arch in "${archs[@]}"; do
  build="$work/$arch"
  toolchain=()
  if [ "$arch" = arm64 ]; then toolchain=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/aarch64-linux-gnu.cmake"); fi
  # Release optimisation as tested, with debug information, and the checkout's path written as "."
  # in the binaries and their debug information.
  flags="-g -ffile-prefix-map=$root=."
  echo "== release: $arch"
  cmake -S "$root" -B "$build" -G Ninja "${toolchain[@]}" -DCMAKE_BUILD_TYPE=Release -DORV_BUILD_TESTS=OFF \
        -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" >/dev/null
  cmake --build "$build" -j 2 --target OrvDelay_VST3 OrvDelay_LV2

  version=$(cache_value CMAKE_PROJECT_VERSION "$build")
  objcopy=$(cache_value CMAKE_OBJCOPY "$build")
  strip=$(cache_value CMAKE_STRIP "$build")
  readelf=$(cache_value CMAKE_READELF "$build")
  bundles="$build/OrvDelay_artefacts/Release"
  name="orv-delay-$version-linux-$arch"

  # Debug symbols apart, under the build-id path that gdb searches in its debug-file directory;
  # then the shipped binaries without them.
  symbols="$build/symbols"
  while IFS= read -r -d '' binary; do
    id=$("$readelf" --notes "$binary" | sed -n 's/^ *Build ID: *//p')
    [ -n "$id" ] || { echo "release: $binary has no build-id" >&2; exit 1; }
    mkdir -p "$symbols/usr/lib/debug/.build-id/${id:0:2}"
    "$objcopy" --only-keep-debug --compress-debug-sections=zlib "$binary" "$symbols/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug"
    "$strip" --strip-unneeded "$binary"
  done < <(find "$bundles/VST3" "$bundles/LV2" -name '*.so' -print0)
  make_archive "$dist/$name-debug.tar.xz" "$symbols" usr

  find "$bundles" -exec touch --no-dereference --date="@$SOURCE_DATE_EPOCH" {} +

  # The Debian package, with its Architecture and the Depends that dpkg-shlibdeps reads off the
  # binaries (cmake/Packaging.cmake).
  cpack -G DEB --config "$build/CPackConfig.cmake" -B "$build/package" >/dev/null
  cp "$build/package/orv-delay_${version}_$arch.deb" "$dist/"
  echo "release: lintian orv-delay_${version}_$arch.deb"
  lintian --fail-on error,warning "$dist/orv-delay_${version}_$arch.deb"

  # The archive: the bundles as they are copied into ~/.vst3 and ~/.lv2.
  staging="$build/archive/$name"
  mkdir -p "$staging"
  cp -R "$bundles/VST3/ORV DELAY.vst3" "$bundles/LV2/ORV DELAY.lv2" LICENSE "$staging/"
  vst3_folder=$(basename "$(dirname "$(find "$staging/ORV DELAY.vst3/Contents" -name '*.so')")")
  cat >"$staging/INSTALL.txt" <<EOF
ORV DELAY $version for Linux on $arch ($vst3_folder), VST3 and LV2.

Install for your user: copy each bundle where hosts look for its format, then rescan plug-ins
in the host.

    mkdir -p ~/.vst3 ~/.lv2
    cp -R "ORV DELAY.vst3" ~/.vst3/
    cp -R "ORV DELAY.lv2" ~/.lv2/

For every user, copy them into /usr/local/lib/vst3 and /usr/local/lib/lv2 instead, or install
the Debian package orv-delay_${version}_$arch.deb. Licence: GNU AGPLv3 or later (LICENSE).
EOF
  find "$staging" -exec touch --no-dereference --date="@$SOURCE_DATE_EPOCH" {} +
  make_archive "$dist/$name.tar.xz" "$build/archive" "$name"
done

(cd "$dist" && sha256sum -- *.deb *.tar.xz >SHA256SUMS)

# The project's own host for each architecture renders through the installed packages; it is not
# shipped, so it is built as usual, with the compiler cache.
env -u CCACHE_DISABLE bash scripts/build.sh orv-host >/dev/null
env -u CCACHE_DISABLE bash scripts/build.sh --arch arm64 orv-host >/dev/null
as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }
as_root bash scripts/check-packages.sh "$dist"

echo "release: $dist"
(cd "$dist" && ls -l && cat SHA256SUMS)
