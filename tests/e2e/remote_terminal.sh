# The remote interface beside a person at an 80-column terminal (under tmux, /T10): the status line
# shows how many clients are connected, a remote write shows on the screen as a typed one
# does, and a remote query is answered while the terminal's idle wait would otherwise sleep.
# labels: threads
source "$ZOTREL_TESTLIB/zotrel.sh"
source "$ZOTREL_TESTLIB/tmux.sh"
PY=/usr/bin/python3

tty_server zotrel-remote-tty

d=$(zr_dir terminal)
sock="$d/zotrel.sock"
tty_session remote "$d" 80 30 ZOTREL_SCPI="unix:$sock" -- "$ZOTREL_BIN" /T10
tty_wait "scpi 0 clients"

# one client stays connected while the screen is looked at
$PY - "$sock" "$d" <<'PYEOF' &
import os, socket, sys, time
s = socket.socket(socket.AF_UNIX)
s.connect(sys.argv[1])
f = s.makefile("rwb")
def ask(m):
    f.write(m.encode() + b"\n"); f.flush()
    return f.readline().decode().strip()
t = time.perf_counter()
open(os.path.join(sys.argv[2], "idn"), "w").write(ask("*IDN?") + "\n")
open(os.path.join(sys.argv[2], "write"), "w").write(ask("CH1:ENTR 3,4321;CH1:ENTR? 3") + "\n")
open(os.path.join(sys.argv[2], "ready"), "w").close()
while not os.path.exists(os.path.join(sys.argv[2], "done")):
    time.sleep(0.05)
PYEOF
client=$!
for _ in $(seq 1 200); do [ -e "$d/ready" ] && break; sleep 0.05; done
zr_expect_eq "terminal: *IDN? answered" "ZOTREL,ZOTREL,0" "$(cut -d, -f1-3 < "$d/idn")"
zr_expect_eq "terminal: the write took" "4321" "$(cat "$d/write")"
tty_wait "scpi 1 client"
tty_wait "4321"   # the cell shows the remote value, as a typed one would
touch "$d/done"
wait $client
tty_wait "scpi 0 clients"
"${tm[@]}" send-keys -t remote S-F10
tty_wait "--- ended"
zr_expect_eq "terminal: SHIFT-f10 quits with code 0" 0 "$(cat "$d/rc")"
zr_expect_eq "terminal: the socket is removed at exit" "gone" "$([ -e "$sock" ] && echo there || echo gone)"
zr_finish
