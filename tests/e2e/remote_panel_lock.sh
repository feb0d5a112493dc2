# The front panel's lock at an 80-column terminal (under tmux, /T10): while a client holds
# SYSTem:RWLock the keys that change the table or quit do nothing and the status line says
# "remote lock"; the digits still show in the entry field, so its closing shows the keys before
# it were taken. The lock ends when its client goes (the keys work again), and SYSTem:LOCal
# ends it too.
# labels: threads
source "$ZOTREL_TESTLIB/zotrel.sh"
source "$ZOTREL_TESTLIB/tmux.sh"
PY=/usr/bin/python3

tty_server zotrel-panel-lock
zr_at_exit 'kill ${one:-} ${two:-} 2> /dev/null'   # the clients of a case that failed half-way

d=$(zr_dir lock)
sock="$d/zotrel.sock"
tty_session lock "$d" 80 30 ZOTREL_SCPI="unix:$sock" -- "$ZOTREL_BIN" /T10
tty_wait "scpi 0 clients"

# a client driven through files: cmd.N holds a message, ans.N gets its answer; "QUIT" goes
cat > "$d/client.py" <<'PYEOF'
import os, socket, sys, time
s = socket.socket(socket.AF_UNIX)
s.connect(sys.argv[1])
f = s.makefile("rwb")
n = 0
while True:
    cmd = os.path.join(sys.argv[2], "cmd.%d" % n)
    while not os.path.exists(cmd):
        if not os.path.isdir(sys.argv[2]):
            sys.exit(1)   # the test is over
        time.sleep(0.01)
    message = open(cmd).read().strip()
    if message == "QUIT":
        s.close()
        sys.exit(0)
    f.write(message.encode() + b"\n"); f.flush()
    answer = f.readline().decode().strip() if "?" in message else ""
    open(os.path.join(sys.argv[2], "ans.%d.tmp" % n), "w").write(answer + "\n")
    os.rename(os.path.join(sys.argv[2], "ans.%d.tmp" % n), os.path.join(sys.argv[2], "ans.%d" % n))
    n += 1
PYEOF
mkdir "$d/one" "$d/two"
ask() {   # ask one|two MESSAGE: its answer (the count of messages in a file: asked in a subshell too)
  local who=$1 n
  n=$(cat "$d/$who/count" 2> /dev/null || echo 0)
  echo $((n + 1)) > "$d/$who/count"
  echo "$2" > "$d/$who/cmd.$n.tmp"   # whole before the client sees it: a file seen empty sent nothing
  mv "$d/$who/cmd.$n.tmp" "$d/$who/cmd.$n"
  [ "$2" = QUIT ] && return 0
  for _ in $(seq 1 500); do [ -e "$d/$who/ans.$n" ] && break; sleep 0.02; done
  cat "$d/$who/ans.$n" 2> /dev/null
}
tty_gone() {   # tty_gone TEXT: waits until the pane no longer shows TEXT
  for _ in $(seq 1 100); do tty_screen | grep -qF -- "$1" || return 0; sleep 0.1; done
  zr_fail "the terminal still shows [$1]"
}
keys() { "${tm[@]}" send-keys -t lock "$@"; }

$PY "$d/client.py" "$sock" "$d/one" &
one=$!
before=$(ask one "SYST:RWL;MULT?;CH1:DATA?")
tty_wait "remote lock"
# ROLL UP, [, INSERT, DELETE, RETURN (a REPT mark), SHIFT-f10 (quit), then a number typed and entered
keys PageUp '[' IC DC Enter S-F10 4 2
tty_wait "data=42"
keys Enter
tty_gone "data="
zr_expect_eq "locked: the keys changed nothing" "$before" "$(ask one "MULT?;CH1:DATA?")"
zr_expect_eq "locked: SHIFT-f10 did not quit" "running" "$([ -e "$d/rc" ] && echo ended || echo running)"
tty_wait "remote lock"

# a second client's going leaves the lock; its holder's going ends it
$PY "$d/client.py" "$sock" "$d/two" &
two=$!
zr_expect_eq "a second client connects" "1" "$(ask two "*OPC?")"
ask two QUIT
wait $two
tty_wait "scpi 1 client"
tty_wait "remote lock"
ask one QUIT
wait $one
tty_wait "scpi 0 clients"
tty_gone "remote lock"
keys 4 2 Enter
tty_gone "data="

rm -f "$d/two"/*
$PY "$d/client.py" "$sock" "$d/two" &
two=$!
zr_expect_eq "unlocked: the number entered is taken" "42" "$(ask two "CH1:ENTR? 0")"
ask two "SYST:RWL" > /dev/null
tty_wait "remote lock"
ask two "SYST:LOC" > /dev/null
tty_gone "remote lock"
keys PageUp
for _ in $(seq 1 100); do [ "$(ask two "CH1:ENTR? 0")" = 43 ] && break; sleep 0.05; done
zr_expect_eq "SYSTem:LOCal: ROLL UP works again" "43" "$(ask two "CH1:ENTR? 0")"
ask two QUIT
wait $two
keys S-F10
tty_wait "--- ended"
zr_expect_eq "SHIFT-f10 quits with code 0" 0 "$(cat "$d/rc")"
zr_finish
