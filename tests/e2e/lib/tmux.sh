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
