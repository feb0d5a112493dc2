# Debian packages ZOTREL needs; sourced by zotrel.sh and test.sh.
# ensure_packages PKG... installs with apt-get only what is missing.
ensure_packages() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "installing: ${missing[*]}" >&2
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq >&2 &&
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
}

BUILD_PACKAGES=(g++ cmake make pkg-config libsdl2-dev libx11-dev libpng-dev unifont libtirpc-dev rpcsvc-proto libavahi-client-dev
                libcivetweb-dev zlib1g-dev)
TEST_PACKAGES=(googletest libgtest-dev libbenchmark-dev tmux xvfb xdotool x11-utils imagemagick
               sigrok-cli gtkwave python3 clang libclang-rt-14-dev libx11-dev locales strace
               python3-pyvisa python3-pyvisa-py python3-pymeasure socat procps lxi-tools rpcbind iproute2
               util-linux dbus-daemon avahi-daemon avahi-utils
               chromium chromium-driver python3-selenium)

# configure once, then build incrementally; with BUILD_QUIET=1 the build says nothing unless
# it fails (then the end of its log)
build_zotrel() {
  local dir=$1; shift
  local log="$dir.build.log"
  if [ "${BUILD_QUIET:-0}" = 1 ]; then
    { [ -f "$dir/CMakeCache.txt" ] || cmake -S "$ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"; } > "$log" 2>&1 &&
      cmake --build "$dir" -j"$(nproc)" >> "$log" 2>&1 && return 0
    tail -n 40 "$log" >&2
    return 1
  fi
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S "$ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >&2 || return 1
  fi
  cmake --build "$dir" -j"$(nproc)" >&2
}
