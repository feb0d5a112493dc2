# Helpers for the end-to-end scripts: run zotrel headless with a key script, read the
# port log, compare files. Source it; call zr_finish at the end.
#   ZOTREL_BIN       the zotrel binary (CTest sets it)
#   ZOTREL_FIXTURES  tests/fixtures (CTest sets it)

set -u
: "${ZOTREL_BIN:?ZOTREL_BIN is not set}"
: "${ZOTREL_FIXTURES:?ZOTREL_FIXTURES is not set}"
export LC_ALL=C.UTF-8

zr_failures=0
zr_checks=0
zr_root=$(mktemp -d "${TMPDIR:-/tmp}/zotrel-e2e.XXXXXX")
zr_exit_hooks=""   # commands a helper adds (its namespaces, its daemons), run first at exit
trap 'eval "$zr_exit_hooks"; chmod -R u+w "$zr_root" 2>/dev/null; rm -rf "$zr_root"' EXIT
# a failed save rescues its table into $XDG_STATE_HOME/zotrel, else the temporary directory:
# both here, not in the user's home or the machine's /tmp (open to every user, as the cases
# run as nobody rescue there too)
mkdir -m 1777 "$zr_root/state" "$zr_root/tmp"
export XDG_STATE_HOME="$zr_root/state" TMPDIR="$zr_root/tmp"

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

# zr_start_table FILE: the data file the untouched start table saves as (CR LF)
zr_start_table() {
  {
    printf 'ZOTREL DATA FILE\r\n1\t\t;wait\r\n0\t0\t;0\r\n'
    for j in $(seq 1 139); do printf '1\t1\t;%d\r\n' "$j"; done
  } > "$1"
}

zr_finish() {
  if [ "$zr_failures" -ne 0 ]; then
    printf '%d check(s) failed, %d passed\n' "$zr_failures" "$zr_checks"
    exit 1
  fi
  printf 'all %d checks passed\n' "$zr_checks"
  exit 0
}
