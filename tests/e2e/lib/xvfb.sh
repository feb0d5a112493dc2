# The window tests' common ground: a scratch folder, the programs started, a private Xvfb,
# the ZOTREL window found by its class. Source it after zotrel.sh and `set -o pipefail`; then
# xvfb_need TOOL..., xvfb_start [WIDTHxHEIGHT], findWindow.
fail() { echo "FAIL: $*" >&2; exit 1; }
xvfb_need() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || fail "$tool is needed (Debian: xvfb, xdotool, x11-utils, imagemagick, gcc)"
  done
  [ -x "${ZOTREL_BIN:-}" ] || fail "ZOTREL_BIN is not the zotrel program"
}
tmp=$(zr_dir xvfb)
apps=()
xvfb=
cleanup() {  # the programs first (they may still talk to the display), then the display
  local p
  for p in "${apps[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${apps[@]}"; do
    for _ in $(seq 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$p" 2>/dev/null && { echo "zotrel $p did not end on SIGTERM" >&2; kill -KILL "$p"; }
  done
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
}
zr_at_exit cleanup

xvfb_start() {   # the screen's size: room for the window at scale 2 unless told
  # a fresh file each time: a second server's number is never read from the first one's file
  # before the new server has had the time to empty it
  rm -f "$tmp/display"
  # -r: no auto-repeat; xdotool presses and releases a key at once, but a loaded machine that
  # holds xdotool between the two would have the server type the key again
  Xvfb -displayfd 3 -screen 0 "${1:-1400x1100}x24" -nolisten tcp -r 3>"$tmp/display" 2>/dev/null &
  xvfb=$!
  for _ in $(seq 400); do [ -s "$tmp/display" ] && break; sleep 0.05; done
  [ -s "$tmp/display" ] || fail "Xvfb did not start"
  export DISPLAY=":$(head -n1 "$tmp/display")"
  unset WAYLAND_DISPLAY
}

# the program's window (by its class: the title is UTF-8, which this xdotool does not match), titled ZOTREL
findWindow() {
  local w
  w=$(timeout 20 xdotool search --sync --classname '^zotrel$' | head -n1)
  [ -n "$w" ] && xprop -id "$w" _NET_WM_NAME | grep -q '= "ZOTREL"$' && echo "$w"
}
