# Terminal tests under tmux. The script defines tty_screen (capture-pane of its pane); then
# tty_wait TEXT waits until the pane shows TEXT (10 s at most), or fails showing the pane.
tty_wait() {
  local i
  for i in $(seq 1 100); do
    tty_screen | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  zr_fail "the terminal never showed [$1]; it shows:"
  tty_screen | sed 's/^/  | /'
  return 1
}

# tty_server NAME: tm, a private tmux server NAME-<pid> of this script's own, killed at its exit;
# without tmux the script fails at once.
tty_server() {
  command -v tmux > /dev/null || { echo "FAIL: tmux is not installed"; exit 1; }
  tm=(tmux -u -f /dev/null -L "$1-$$")
  zr_at_exit '"${tm[@]}" kill-server 2> /dev/null'
}

# tty_session NAME DIR COLUMNS ROWS [VAR=VALUE...] -- ARG...: zotrel in a new session of the
# private server in tm (an array the script defines) of that size, run from DIR with
# ZOTREL_DISPLAY=tty and the variables given; standard error in DIR/stderr, the exit code in
# DIR/rc, then "--- ended" on the pane. tty_screen then shows that session.
tty_session() {
  local name=$1 dir=$2 columns=$3 rows=$4; shift 4
  local vars=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do vars+=("$1"); shift; done
  shift
  cat > "$dir/run.sh" << 'EOS'
cd "$1"; shift
"$@" 2> stderr
echo $? > rc
echo "--- ended"
exec sleep 600
EOS
  tty_pane=$name
  "${tm[@]}" new-session -d -x "$columns" -y "$rows" -s "$name" env LC_ALL=C.UTF-8 ZOTREL_DISPLAY=tty "${vars[@]}" \
    bash "$dir/run.sh" "$dir" "$@"
}
tty_screen() { "${tm[@]}" capture-pane -p -t "$tty_pane" "$@"; }
