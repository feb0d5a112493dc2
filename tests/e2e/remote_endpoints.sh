# ZOTREL_SCPI's endpoints: a Unix socket driven with socat (mode 0600, removed at exit), a
# stale socket file replaced, any other file of that name refused, bad values and a port in
# use refused before anything starts, the warning for an address that is not loopback, and for
# a loopback one, which every user of the machine reaches.
# labels: threads
source "$ZOTREL_TESTLIB/zotrel.sh"
PY=/usr/bin/python3

# wait_for_socket PATH: until a connect to the socket PATH is taken (20 s at most)
wait_for_socket() {
  for _ in $(seq 1 1000); do
    [ -S "$1" ] && $PY -c 'import socket,sys; socket.socket(socket.AF_UNIX).connect(sys.argv[1])' "$1" 2>/dev/null && return 0
    sleep 0.02
  done
  return 1
}

# scpi_until PATH MESSAGES EXPECTED: the answers once they are EXPECTED (what a client that
# hung up before sent runs in its turn, not before the next client's), the last ones after 10 s
scpi_until() {
  local answer=""
  for _ in $(seq 1 100); do
    answer=$(scpi_unix "$1" "$2")
    [ "$answer" = "$3" ] && break
    sleep 0.1
  done
  printf '%s' "$answer"
}

# tcp_answer DIR ENDPOINT SOCAT_ADDRESS MESSAGE: zotrel in DIR listening on ENDPOINT; the answer
# to MESSAGE sent through socat to SOCAT_ADDRESS once it listens; zotrel ended with SIGTERM
tcp_answer() {
  local dir=$1 endpoint=$2 address=$3 message=$4 answer="" pid
  (cd "$dir" && exec env ZOTREL_DISPLAY=none ZOTREL_SCPI="$endpoint" "$ZOTREL_BIN" > stdout 2> stderr) &
  pid=$!
  for _ in $(seq 1 100); do
    answer=$(printf '%s\n' "$message" | timeout 5 socat -t 2 - "$address" 2>/dev/null) && [ -n "$answer" ] && break
    sleep 0.05
  done
  kill -TERM $pid; wait $pid
  printf '%s' "$answer"
}

# scpi_unix PATH MESSAGES: socat sends them and prints the answers
scpi_unix() { printf '%b' "$2" | timeout 10 socat -t 2 - "UNIX-CONNECT:$1"; }

# ---- a Unix socket with socat
d=$(zr_dir unix)
sock="$d/zotrel.sock"
(cd "$d" && exec env ZOTREL_DISPLAY=none ZOTREL_SCPI="unix:$sock" "$ZOTREL_BIN" > stdout 2> stderr) &
pid=$!
if wait_for_socket "$sock"; then zr_pass; else zr_fail "unix: no socket at $sock"; fi
zr_expect_eq "unix: the socket is mode 0600" "600" "$(stat -c %a "$sock")"
zr_expect_eq "unix: no temporary name left beside it" "" "$(ls -A "$d" | grep '^\.zotrel-')"
zr_expect_eq "unix: *IDN? through socat" "ZOTREL,ZOTREL,0" "$(scpi_unix "$sock" '*IDN?\n' | cut -d, -f1-3)"
zr_expect_eq "unix: a write, then its query" "42" "$(scpi_unix "$sock" 'CH1:ENTR 3,42\nCH1:ENTR? 3\n')"
zr_expect_eq "unix: messages of a client that hung up still ran" "42;1" \
  "$(printf 'CH2:ENTR 9,42\n' | socat -u - "UNIX-CONNECT:$sock"; scpi_until "$sock" 'CH2:ENTR? 9;CH2:ENTR? 10\n' '42;1')"
zr_expect_eq "unix: a last line without LF is a message" "7" \
  "$(printf 'MULT 7' | socat -u - "UNIX-CONNECT:$sock"; scpi_until "$sock" 'MULT?\n' 7)"
zr_expect_eq "unix: no listener on the terminal's status: stderr empty" "" "$(zr_stderr "$d/stderr")"
kill -TERM $pid
zr_rc=0; wait $pid || zr_rc=$?
zr_expect_rc "unix: SIGTERM ends it with code 0" 0 "$d"
zr_expect_eq "unix: the socket file is removed at exit" "gone" "$([ -e "$sock" ] && echo there || echo gone)"

# ---- a stale socket (its program died) is replaced
d=$(zr_dir stale)
sock="$d/zotrel.sock"
$PY -c 'import socket,sys; s=socket.socket(socket.AF_UNIX); s.bind(sys.argv[1]); s.listen(1); s.close()' "$sock"
zr_expect_eq "stale: a socket file is left" "yes" "$([ -S "$sock" ] && echo yes || echo no)"
(cd "$d" && exec env ZOTREL_DISPLAY=none ZOTREL_SCPI="unix:$sock" "$ZOTREL_BIN" > stdout 2> stderr) &
pid=$!
wait_for_socket "$sock" || zr_fail "stale: no listener took a connect"
zr_expect_eq "stale: the new listener answers" "1" "$(scpi_unix "$sock" '*OPC?\n')"
kill -TERM $pid; wait $pid
zr_expect_eq "stale: removed at exit" "gone" "$([ -e "$sock" ] && echo there || echo gone)"

# ---- refused at start-up: exit 1, one line naming the variable, nothing started
refused() {  # WHAT VALUE [SETUP]: zotrel refuses ZOTREL_SCPI=VALUE
  local what=$1 value=$2
  local d; d=$(zr_dir "refused-$RANDOM")
  zr_rc=0
  (cd "$d" && env ZOTREL_DISPLAY=none ZOTREL_SCPI="$value" timeout 10 "$ZOTREL_BIN" > stdout 2> stderr) || zr_rc=$?
  zr_expect_rc "$what: exit code" 1 "$d"
  zr_expect_eq "$what: one line on stderr" 1 "$(wc -l < "$d/stderr")"
  zr_expect_eq "$what: the line names ZOTREL_SCPI" yes "$(grep -q '^zotrel: ZOTREL_SCPI' "$d/stderr" && echo yes || echo no)"
  zr_expect_eq "$what: nothing started (no banner)" "" "$(cat "$d/stdout")"
}
for value in "localhost" "127.0.0.1:0" "127.0.0.1:65536" "127.0.0.1:50x" "127.0.0.1:" "[::1:5025" \
             "[::1]x:5025" "1.2.3:5025" "example.org:5025" "unix:" ",127.0.0.1:5025" "127.0.0.1:5025," \
             "127.0.0.1:5025,,unix:a.sock" "unix:$(printf 'x%.0s' $(seq 1 120))"; do
  refused "malformed \"$value\"" "$value"
done
zr_rc=0
(env ZOTREL_DISPLAY=none ZOTREL_SCPI= timeout 10 "$ZOTREL_BIN" > /dev/null 2>&1) || zr_rc=$?
zr_expect_eq "set but empty: exit code 1" 1 "$zr_rc"

d=$(zr_dir file)
printf 'keep me\n' > "$d/zotrel.sock"
refused "a regular file of the socket's name" "unix:$d/zotrel.sock"
zr_expect_eq "a regular file is left as it was" "keep me" "$(cat "$d/zotrel.sock")"
ln -s "$d/elsewhere" "$d/link.sock"
refused "a symbolic link of the socket's name" "unix:$d/link.sock"
zr_expect_eq "the link is left as it was" "$d/elsewhere" "$(readlink "$d/link.sock")"
mkdir "$d/dir.sock"
refused "a directory of the socket's name" "unix:$d/dir.sock"

# a socket another program listens on stays its own
d=$(zr_dir busy)
$PY - "$d/busy.sock" "$d/ready" <<'PYEOF' &
import socket, sys, time
s = socket.socket(socket.AF_UNIX); s.bind(sys.argv[1]); s.listen(4)
open(sys.argv[2], "w").close()
time.sleep(5)
PYEOF
holder=$!
for _ in $(seq 1 250); do [ -e "$d/ready" ] && break; sleep 0.02; done
refused "a socket another program listens on" "unix:$d/busy.sock"
zr_expect_eq "the other program's socket stays" yes "$([ -S "$d/busy.sock" ] && echo yes || echo no)"
kill $holder 2>/dev/null; wait $holder 2>/dev/null

# a TCP port in use
d=$(zr_dir inuse)
$PY - "$d/port" <<'PYEOF' &
import socket, sys, time
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(4)
open(sys.argv[1] + ".tmp", "w").write(str(s.getsockname()[1])); __import__("os").rename(sys.argv[1] + ".tmp", sys.argv[1])
time.sleep(5)
PYEOF
holder=$!
for _ in $(seq 1 250); do [ -e "$d/port" ] && break; sleep 0.02; done
port=$(cat "$d/port")
refused "a port in use" "127.0.0.1:$port"
zr_expect_eq "a port in use: the reason is given" yes \
  "$(grep -q 'in use' "$zr_root"/refused-*/stderr 2>/dev/null && echo yes || echo no)"
kill $holder 2>/dev/null; wait $holder 2>/dev/null

# ---- not loopback: one warning line, and it serves; a Unix socket: no warning
port=$($PY -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
d=$(zr_dir anywhere)
zr_expect_eq "0.0.0.0: it answers" "1" "$(tcp_answer "$d" "0.0.0.0:$port" "TCP:127.0.0.1:$port" '*OPC?')"
zr_expect_eq "0.0.0.0: one warning line" 1 "$(grep -c 'not loopback' "$d/stderr")"
zr_expect_eq "0.0.0.0: no loopback warning" 0 "$(grep -c 'is loopback' "$d/stderr")"
zr_expect_eq "0.0.0.0: the port is closed at exit" refused \
  "$($PY -c 'import socket,sys
try: socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=2); print("open")
except OSError: print("refused")' "$port")"

# ---- IPv6 loopback, where the machine has it
if $PY -c 'import socket; s=socket.socket(socket.AF_INET6); s.bind(("::1",0))' 2>/dev/null; then
  port=$($PY -c 'import socket; s=socket.socket(socket.AF_INET6); s.bind(("::1",0)); print(s.getsockname()[1])')
  d=$(zr_dir ipv6)
  zr_expect_eq "[::1]: it answers" "4" "$(tcp_answer "$d" "[::1]:$port" "TCP6:[::1]:$port" 'MULT 4;MULT?')"
  zr_expect_eq "[::1]: loopback: one line, the loopback warning" \
    "zotrel: ZOTREL_SCPI: [::1]:$port is loopback, which every user of this machine reaches: any of them can drive the outputs and store data files (loopback is not private; a Unix socket, made mode 0600, is)" \
    "$(zr_stderr "$d/stderr")"
else
  echo "no IPv6 loopback here: [::1] not tried"
fi

# ---- loopback in each of its spellings: every local user reaches it, and start-up says so
for host in 127.0.0.1 127.5.6.7 localhost; do
  port=$($PY -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  d=$(zr_dir "loopback-$host")
  target=$host; [ "$host" = localhost ] && target=127.0.0.1
  zr_expect_eq "$host: it answers" "1" "$(tcp_answer "$d" "$host:$port" "TCP:$target:$port" '*OPC?')"
  zr_expect_eq "$host: one line, naming the endpoint as loopback" 1 "$(grep -c "ZOTREL_SCPI: $host:$port is loopback, which every user" "$d/stderr")"
  zr_expect_eq "$host: only that line" 1 "$(zr_stderr "$d/stderr" | wc -l)"
done

zr_finish
