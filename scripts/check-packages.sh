#!/usr/bin/env bash
# Installs each release package as a user does, with apt, on a Debian 12 system of its own
# architecture, and checks the installed plug-in there:
#   - a fresh minimal Debian 12 root per package (debootstrap --variant=minbase, --arch from the
#     package), arm64 run through qemu's user-mode emulator;
#   - `apt-get install ./orv-delay_<version>_<arch>.deb`, which must pull in what the package's
#     Depends name from the Debian archive;
#   - a render through the installed /usr/lib/vst3/ORV DELAY.vst3 with the project's own host built
#     for that architecture, which must equal the render of the amd64 package on this machine bit
#     for bit;
#   - `lv2info urn:orv-audio:orv-delay`, which must find the installed LV2 bundle.
#
#   scripts/check-packages.sh [DIST]     (as root; DIST defaults to dist/, as scripts/release.sh writes it)
#
# Called by scripts/release.sh. The host programs are build/bin/orv-host and build-arm64/bin/orv-host,
# built here when missing. When the machine has no handler for arm64 programs, the script mounts
# binfmt_misc if need be and registers Debian's qemu-aarch64 entry for the run; it removes both again
# at the end, with the roots and their mounts.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
dist=$(cd "${1:-dist}" && pwd)
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
uri=urn:orv-audio:orv-delay

[ "$(id -u)" = 0 ] || { echo "check-packages: needs root (debootstrap, mounts and chroot)" >&2; exit 1; }
bash scripts/install-packages.sh debootstrap qemu-user-static debian-archive-keyring

# The Debian mirror that apt on this machine uses, as .ci/run finds it.
mirror=$(awk '/^URIs:/ && $2 !~ /security/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
if [ -z "$mirror" ]; then
  mirror=$(awk '$1 == "deb" && $0 !~ /security/ {for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) {print $i; exit}}' \
    /etc/apt/sources.list 2>/dev/null || true)
fi
[ -n "$mirror" ] || { echo "check-packages: no Debian mirror entry found in the apt sources" >&2; exit 1; }

work=$(mktemp -d /var/tmp/orv-packages.XXXXXX)
fs=
mounted=()
binfmt_dir=/proc/sys/fs/binfmt_misc
binfmt_mounted=0
binfmt_entry=

root_pids() {
  local p
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/root" 2>/dev/null)" = "$fs" ] && echo "${p#/proc/}"
  done
  return 0
}

mounts_left() { awk -v w="$work" 'index($2, w "/") == 1 {print $2}' /proc/self/mounts; }

# Ends what still runs in the current root, then unmounts what was mounted in it, innermost first.
release_root() {
  local pids i
  if [ -n "$fs" ]; then
    pids=$(root_pids)
    if [ -n "$pids" ]; then kill -KILL $pids 2>/dev/null || true; sleep 0.5; fi
  fi
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[i]}" 2>/dev/null || umount --lazy "${mounted[i]}" || true
  done
  mounted=()
}

cleanup() {
  local status=$?
  trap - EXIT INT TERM
  release_root
  if [ -n "$binfmt_entry" ]; then echo -1 >"$binfmt_dir/$binfmt_entry" || true; fi
  if [ "$binfmt_mounted" = 1 ]; then umount "$binfmt_dir" || true; fi
  if [ -n "$(mounts_left)" ]; then
    # Removing the roots now would reach through a mount into the machine's own files.
    echo "check-packages: still mounted, so $work is kept:" >&2
    mounts_left >&2
  else
    rm -rf --one-file-system "$work"
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

mount_in_root() { # mount point in the root, then mount's arguments before it
  local target=$fs$1
  shift
  mount "$@" "$target"
  mounted+=("$target")
  mount --make-private "$target"
}

in_root() {
  chroot "$fs" /usr/bin/env -i HOME=/root PATH=/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive "$@"
}

# The Debian packages that hold the shared libraries a program of the given architecture needs,
# as dpkg on this machine knows them (the build installed each of them, native or :arm64).
library_packages() { # program, GNU triplet
  local soname
  for soname in $(readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    # One of the two paths is not known to dpkg.
    { dpkg -S "/usr/lib/$2/$soname" "/lib/$2/$soname" 2>/dev/null || true; } | head -n1 | cut -d: -f1
  done | sort -u
}

# The arm64 root needs the kernel to hand arm64 programs to the emulator. Debian's entry carries the
# F flag: the kernel opens the emulator at registration, so it also runs inside the root.
enable_arm64_programs() {
  if ! grep -q "^binfmt_misc $binfmt_dir " /proc/self/mounts; then
    mount -t binfmt_misc binfmt_misc "$binfmt_dir"
    binfmt_mounted=1
  fi
  local entry
  for entry in "$binfmt_dir"/*; do
    case ${entry##*/} in register | status) continue ;; esac
    if [ -f "$entry" ] && grep -qx enabled "$entry" && grep -q '^magic 7f454c460201010000000000000000000200b700' "$entry"; then
      echo "check-packages: arm64 programs already run through $(sed -n 's/^interpreter //p' "$entry")"
      return 0
    fi
  done
  [ ! -e "$binfmt_dir/qemu-aarch64" ] || { echo "check-packages: a disabled qemu-aarch64 entry is in the way" >&2; exit 1; }
  cat /usr/lib/binfmt.d/qemu-aarch64.conf >"$binfmt_dir/register"
  binfmt_entry=qemu-aarch64
  echo "check-packages: registered Debian's qemu-aarch64 binfmt entry for this run"
}

# The reference: the amd64 package's VST3 bundle, unpacked, rendered on this machine.
version=$(sed -n 's/^project(OrvDelay VERSION \([^ ]*\) .*/\1/p' CMakeLists.txt)
packages=("$dist/orv-delay_${version}_amd64.deb" "$dist/orv-delay_${version}_arm64.deb")
for deb in "${packages[@]}"; do [ -f "$deb" ] || { echo "check-packages: $deb is missing" >&2; exit 1; }; done

[ -x build/bin/orv-host ] || bash scripts/build.sh orv-host
[ -x build-arm64/bin/orv-host ] || bash scripts/build.sh --arch arm64 orv-host

input=$work/input.wav
render=(render /tmp/input.wav /tmp/output.wav --program "Dub Echo" --tail)
mkdir -p "$work/reference"
dpkg-deb -x "${packages[0]}" "$work/reference"
# The demo's test signal as the input; without a display the demo takes no editor picture.
env -u DISPLAY build/bin/orv-host --plugin "$work/reference/usr/lib/vst3/ORV DELAY.vst3" demo "$work/demo" >/dev/null
cp "$work/demo/demo-input.wav" "$input"
build/bin/orv-host --plugin "$work/reference/usr/lib/vst3/ORV DELAY.vst3" \
  render "$input" "$work/reference.wav" --program "Dub Echo" --tail >/dev/null
reference=$(sha256sum <"$work/reference.wav" | cut -d' ' -f1)
echo "check-packages: amd64 render on this machine: $reference"

for deb in "${packages[@]}"; do
  arch=$(dpkg-deb --field "$deb" Architecture)
  case $arch in
    amd64) host=build/bin/orv-host triplet=x86_64-linux-gnu ;;
    arm64) host=build-arm64/bin/orv-host triplet=aarch64-linux-gnu; enable_arm64_programs ;;
    *) echo "check-packages: no check for $arch" >&2; exit 1 ;;
  esac
  fs=$work/$arch
  log=$work/install-$arch.log
  echo "== check-packages: $(basename "$deb") on a fresh Debian 12 $arch root"
  step=$(date +%s)
  if ! debootstrap --arch "$arch" --variant=minbase --keyring="$keyring" bookworm "$fs" "$mirror" >"$log" 2>&1; then
    tail -n 40 "$log"
    echo "check-packages: debootstrap failed" >&2
    exit 1
  fi

  # The root's own device nodes from debootstrap, a devpts of its own for apt's terminal handling.
  mount_in_root /proc -t proc proc
  mount_in_root /dev/pts -t devpts -o newinstance,ptmxmode=0666,mode=0620,gid=5 devpts

  cp "$deb" "$fs/tmp/"
  cp "$host" "$fs/usr/local/bin/orv-host"
  cp "$input" "$fs/tmp/input.wav"
  libraries=$(library_packages "$host" "$triplet")
  {
    in_root apt-get update -q
    in_root apt-get install -y --no-install-recommends "/tmp/$(basename "$deb")" lilv-utils $libraries
  } >>"$log" 2>&1 || { tail -n 40 "$log"; echo "check-packages: apt could not install the package" >&2; exit 1; }
  echo "check-packages: root made and $(grep -oE '[0-9]+ newly installed' "$log") by apt in $(($(date +%s) - step)) s:" \
       "the package, with lilv-utils and orv-host's libraries ($(echo $libraries)):"
  sed -n '/^The following NEW packages will be installed:/,/^[0-9]* upgraded/p' "$log" | sed '1d;$d'

  in_root dpkg-query -W -f='check-packages: installed ${Package} ${Version} ${Architecture}, Depends: ${Depends}\n' orv-delay

  in_root orv-host --plugin "/usr/lib/vst3/ORV DELAY.vst3" "${render[@]}" >/dev/null
  rendered=$(sha256sum <"$fs/tmp/output.wav" | cut -d' ' -f1)
  echo "check-packages: $arch render through the installed VST3 bundle: $rendered"
  [ "$rendered" = "$reference" ] || { echo "check-packages: the $arch render differs from the amd64 one" >&2; exit 1; }

  lv2=$(in_root lv2info "$uri")
  grep -q '^	Name: *ORV DELAY$' <<<"$lv2" || { echo "$lv2"; echo "check-packages: lv2info does not find $uri" >&2; exit 1; }
  echo "check-packages: lv2info finds $uri in $(sed -n 's/^	Bundle: *//p' <<<"$lv2")"

  release_root
  rm -rf --one-file-system "$fs"
  fs=
done
echo "check-packages: both packages install and render bit for bit alike"
