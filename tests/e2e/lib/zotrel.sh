# The preamble of every end-to-end script, and its helpers: run zotrel headless with a key
# script, read the port log, write a data table, compare files. Source it first; call
# zr_finish at the end (or end as the script does).
#   ZOTREL_BIN       the zotrel binary (CTest sets it; by hand, the script's first argument)
#   ZOTREL_BUILD     the build directory, for zotrel-render (CTest sets it; by hand, the binary's)
#   ZOTREL_FIXTURES  tests/fixtures (CTest sets it; by hand, found from here)
#   ZOTREL_TESTLIB   this folder (CTest sets it; by hand, ZOTREL_TESTLIB=tests/e2e/lib)
# What it sets up: `set -u` (a script adds -o pipefail or -e where it wants them), the locale,
# a scratch directory zr_root of the script's own, removed at exit (zr_at_exit adds what must
# go before it: servers, displays, programs still running), and HOME, XDG_* and TMPDIR inside
# it, so that neither zotrel nor a tool it runs ever touches the user's real folders.

set -u
ZOTREL_TESTLIB=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
: "${ZOTREL_FIXTURES:=$(cd "$ZOTREL_TESTLIB/../../fixtures" && pwd)}"
[ -n "${ZOTREL_BIN:-}" ] || ZOTREL_BIN=${1:-}
: "${ZOTREL_BIN:?ZOTREL_BIN is not set (or give the zotrel binary as the first argument)}"
case $ZOTREL_BIN in /*) ;; *) ZOTREL_BIN=$PWD/$ZOTREL_BIN ;; esac   # the scripts change directory
: "${ZOTREL_BUILD:=$(dirname "$ZOTREL_BIN")}"
export ZOTREL_BIN ZOTREL_BUILD ZOTREL_FIXTURES ZOTREL_TESTLIB
export LC_ALL=C.UTF-8

zr_failures=0
zr_checks=0
zr_root=$(mktemp -d "${TMPDIR:-/tmp}/zotrel-e2e.XXXXXX")
zr_exit_steps=()
# zr_at_exit COMMAND: run COMMAND (a string, evaluated then) at exit, before zr_root goes;
# the last added runs first
zr_at_exit() { zr_exit_steps=("$1" "${zr_exit_steps[@]}"); }
zr_cleanup() {
  local step
  for step in "${zr_exit_steps[@]}"; do eval "$step"; done
  chmod -R u+w "$zr_root" 2>/dev/null
  rm -rf "$zr_root"
}
trap zr_cleanup EXIT
# a failed save rescues its table into $XDG_STATE_HOME/zotrel, else the temporary directory:
# both here, not in the user's home or the machine's /tmp (open to every user, as the cases
# run as nobody rescue there too)
mkdir -m 1777 "$zr_root/state" "$zr_root/tmp"
mkdir -m 0700 "$zr_root/home" "$zr_root/run"
export XDG_STATE_HOME="$zr_root/state" TMPDIR="$zr_root/tmp" HOME="$zr_root/home" \
  XDG_CONFIG_HOME="$zr_root/home/.config" XDG_CACHE_HOME="$zr_root/home/.cache" \
  XDG_DATA_HOME="$zr_root/home/.local/share" XDG_RUNTIME_DIR="$zr_root/run"

# zr_handover: the script goes on as the program it execs next (a Python script of scpi.py),
# which removes zr_root at its exit; the steps of zr_at_exit are dropped
zr_handover() {
  trap - EXIT
  export ZR_ROOT="$zr_root" ZR_ROOT_HANDED=1
}

# zr_dir NAME: a fresh empty directory for one case; prints its path
zr_dir() {
  local d="$zr_root/$1"
  rm -rf "$d"; mkdir -p "$d"; printf '%s\n' "$d"
}

# zr_run DIR KEYS [ARG...]: run zotrel in DIR with the key script KEYS (text; empty: none).
# Leaves DIR/stdout, DIR/stderr, DIR/port.log; the exit code in zr_rc.
zr_run() {
  local dir=$1 keys=$2; shift 2
  local keyvar=()
  if [ -n "$keys" ]; then
    printf '%s\n' "$keys" > "$dir/keys.txt"
    keyvar=(ZOTREL_KEYS="$dir/keys.txt")
  fi
  zr_rc=0
  (cd "$dir" && env ZOTREL_DISPLAY=none ZOTREL_PORTLOG="$dir/port.log" "${keyvar[@]}" \
     timeout -k 5 60 "$ZOTREL_BIN" "$@" > "$dir/stdout" 2> "$dir/stderr") || zr_rc=$?
}

# zr_start DIR [ARG...]: start zotrel in the background without a key script; pid in zr_pid
zr_start() {
  local dir=$1; shift
  (cd "$dir" && exec env ZOTREL_DISPLAY=none ZOTREL_PORTLOG="$dir/port.log" \
     "$ZOTREL_BIN" "$@" > "$dir/stdout" 2> "$dir/stderr") &
  zr_pid=$!
}

zr_fail() { zr_failures=$((zr_failures + 1)); printf 'FAIL: %s\n' "$*"; }
zr_pass() { zr_checks=$((zr_checks + 1)); }

# zr_expect_eq WHAT EXPECTED ACTUAL
zr_expect_eq() {
  if [ "$2" = "$3" ]; then zr_pass; else zr_fail "$1: expected [$2], got [$3]"; fi
}

# zr_expect_file WHAT EXPECTED_FILE ACTUAL_FILE: byte for byte, with a diff on failure
zr_expect_file() {
  if [ ! -e "$3" ]; then zr_fail "$1: $3 does not exist"; return; fi
  if cmp -s "$2" "$3"; then zr_pass; else
    zr_fail "$1: $3 differs from $2"
    diff <(od -c "$2") <(od -c "$3") | head -20
  fi
}

# zr_expect_rc WHAT EXPECTED (against zr_rc), with stderr shown on failure
zr_expect_rc() {
  if [ "$2" = "$zr_rc" ]; then zr_pass; else
    zr_fail "$1: exit code expected $2, got $zr_rc"
    [ -n "${3:-}" ] && [ -s "$3/stderr" ] && sed 's/^/  stderr: /' "$3/stderr" | head -10
  fi
}

# zr_outs LOG PORT: the values written to PORT, one hex byte a line, in order
zr_outs() { awk -v p="$2" '$2 == "out" && tolower($3) == tolower(p) { print tolower($4) }' "$1"; }

# zr_last_out LOG PORT: the last value written to PORT
zr_last_out() { zr_outs "$1" "$2" | tail -n 1; }

# zr_accesses LOG: "in|out port value" per line, the times dropped
zr_accesses() { awk '{ print $2, tolower($3), tolower($4) }' "$1"; }

# zr_table FILE WAIT REST [PAIR...]: a data table as f10 saves it (CR LF): the header, the
# wait multiplier WAIT, then entries 0..139, entry k the k-th PAIR ("ch1 ch2"), the ones past
# the last PAIR given REST
zr_table() {
  local file=$1 wait=$2 rest=$3; shift 3
  local pairs=("$@") j pair
  {
    printf 'ZOTREL DATA FILE\r\n%s\t\t;wait\r\n' "$wait"
    for ((j = 0; j < 140; ++j)); do
      pair=${pairs[j]:-$rest}
      printf '%s\t%s\t;%d\r\n' "${pair% *}" "${pair#* }" "$j"
    done
  } > "$file"
}

# zr_start_table FILE: the data file the untouched start table saves as
zr_start_table() { zr_table "$1" 1 "1 1" "0 0"; }

# zr_stderr FILE: FILE without the lines a run without a data file, and a headless run without
# a key script, add: the start table it plays, what it plays at the start, how it stopped
zr_stderr() {
  grep -v -e '^zotrel: no data file named and no ZOTREL\.DAT here: playing the start table ' \
    -e '^zotrel: playing .*; stop it with kill -TERM [0-9]* (or SIGHUP)$' -e '^zotrel: stopped by [A-Za-z0-9 ]* after [0-9]* ticks\?' "$1"
}

zr_finish() {
  if [ "$zr_failures" -ne 0 ]; then
    printf '%d check(s) failed, %d passed\n' "$zr_failures" "$zr_checks"
    exit 1
  fi
  printf 'all %d checks passed\n' "$zr_checks"
  exit 0
}
