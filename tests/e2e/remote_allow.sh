# ZOTREL_ALLOW: the instrument in one network namespace, its clients in another across a veth
# pair, each client bound to an address inside the list or outside it, over IPv4 and IPv6, on
# the raw sockets and the VXI-11 instrument (its portmapper over TCP and UDP, its core channel). A
# peer outside is closed at accept before it is read, never takes a client's place, and is
# counted in the statistics; one inside is served; the Unix socket stays its owner's, whatever
# the list. Without the list, a listener that is not loopback warns and names ZOTREL_ALLOW.
# labels: threads
source "$ZOTREL_TESTLIB/zotrel.sh"
source "$ZOTREL_TESTLIB/netns.sh"
PY=/usr/bin/python3

if ! zr_netns_pair; then
  echo "skipped: $zr_netns_why"
  exit 0
fi
a=$zr_ns_a b=$zr_ns_b
ip -n "$a" addr add 10.9.0.1/24 dev "$zr_if_a"
ip -n "$a" addr add fd09::1/64 dev "$zr_if_a" nodad
for addr in 10.9.0.2/24 10.9.0.66/24; do ip -n "$b" addr add "$addr" dev "$zr_if_b"; done
for addr in fd09::2/64 fd09::1:2/64; do ip -n "$b" addr add "$addr" dev "$zr_if_b" nodad; done

# client.py SOURCE HOST PORT: connect from SOURCE, send *IDN?; prints the answer, or "closed"
# when the connection ends with no byte (refused at accept)
cat > "$zr_root/client.py" <<'PYEOF'
import socket, sys
source, host, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
family = socket.AF_INET6 if ":" in host else socket.AF_INET
s = socket.socket(family, socket.SOCK_STREAM)
s.settimeout(20)
s.bind((source, 0))
s.connect((host, port))
try:
    s.sendall(b"*IDN?\n")
    data = b""
    while not data.endswith(b"\n"):
        piece = s.recv(4096)
        if not piece:
            break
        data += piece
except (ConnectionResetError, BrokenPipeError):
    data = b""
print(data.decode().strip() if data else "closed")
PYEOF
client() { zr_in "$b" timeout 30 $PY "$zr_root/client.py" "$@"; }

d=$(zr_dir allow)
port=5025
zr_rc=0
(cd "$d" && exec ip netns exec "$a" unshare -m sh -c 'mount -t tmpfs tmpfs /run && exec "$@"' sh \
   env ZOTREL_DISPLAY=none ZOTREL_STATS="$d/stats.json" ZOTREL_ALLOW=10.9.0.0/26,fd09::/112 \
   ZOTREL_SCPI="10.9.0.1:$port,[fd09::1]:$port,127.0.0.1:$port,unix:$d/zotrel.sock,vxi11:10.9.0.1" \
   "$ZOTREL_BIN" /T1 > stdout 2> stderr) &
pid=$!
for _ in $(seq 1 200); do
  [ "$(client 10.9.0.2 10.9.0.1 $port 2>/dev/null)" != "" ] && break
  sleep 0.05
done

idn=$(client 10.9.0.2 10.9.0.1 $port)
case $idn in ZOTREL,ZOTREL,0,*) zr_pass ;; *) zr_fail "IPv4 inside the prefix: [$idn]" ;; esac
zr_expect_eq "IPv6 inside the prefix" "$idn" "$(client fd09::2 fd09::1 $port)"
refused=0
for _ in 1 2 3; do
  zr_expect_eq "IPv4 outside the prefix (10.9.0.66 of 10.9.0.0/26)" closed "$(client 10.9.0.66 10.9.0.1 $port)"
  zr_expect_eq "IPv6 outside the prefix (fd09::1:2 of fd09::/112)" closed "$(client fd09::1:2 fd09::1 $port)"
  refused=$((refused + 2))
done
# loopback of the instrument's own namespace is outside the list too
zr_expect_eq "loopback, not in the list" closed "$(zr_in "$a" timeout 30 $PY "$zr_root/client.py" 127.0.0.1 127.0.0.1 $port)"
refused=$((refused + 1))
# the Unix socket is not the list's: its owner connects, mode 0600 keeps others out
zr_expect_eq "the Unix socket, its owner" "$idn" \
  "$(printf '*IDN?\n' | zr_in "$a" timeout 10 socat -t 2 - "UNIX-CONNECT:$d/zotrel.sock")"
zr_expect_eq "the Unix socket's mode" 600 "$(stat -c %a "$d/zotrel.sock")"
zr_expect_eq "another user cannot connect to it" refused \
  "$(zr_in "$a" setpriv --reuid=nobody --regid=nogroup --clear-groups timeout 10 \
       socat -t 2 - "UNIX-CONNECT:$d/zotrel.sock" < /dev/null > /dev/null 2>&1 && echo connected || echo refused)"

# VXI-11: the portmapper (TCP and UDP, port 111) and the core channel answer inside the list
# only; a link from outside is never made
cat > "$zr_root/vxi.py" <<'PYEOF'
import socket, struct, sys
sys.path.insert(0, sys.argv[3])
from vxi11 import *
source, host, core = sys.argv[1], sys.argv[2], int(sys.argv[4])
def rpc(port):
    s = socket.create_connection((host, port), timeout=10, source_address=(source, 0))
    return s
def call(s, prog, vers, proc, args):
    try:
        s.sendall(marked(call_body(7, prog, vers, proc, args)))
        return reply_words(recv_record(s))
    except (ConnectionResetError, BrokenPipeError, EOFError, AssertionError, struct.error, OSError):
        return None
out = []
s = rpc(111)
r = call(s, PORTMAP, 2, 3, words(CORE, 1, 6, 0))
out.append("closed" if r is None else "port %d" % struct.unpack(">I", r[3][:4])[0])
s.close()
if core == 0:   # only the core channel's port, asked from inside
    print(out[0])
    sys.exit(0)
u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
u.bind((source, 0))
u.settimeout(2)
u.sendto(call_body(8, PORTMAP, 2, 3, words(CORE, 1, 6, 0)), (host, 111))
try:
    u.recv(9000)
    out.append("answered")
except socket.timeout:
    out.append("silent")
s = rpc(core)
r = call(s, CORE, 1, 10, words(1234, 0, 0) + opaque(b"inst0"))
if r is None:
    out.append("closed")
else:
    lid = struct.unpack(">iiII", r[3][:16])[1]
    call(s, CORE, 1, 11, words(lid, 5000, 0, FLAG_END) + opaque(b"*IDN?\n"))
    r = call(s, CORE, 1, 12, words(lid, 65536, 5000, 0, 0, 0))
    out.append(r[3][12:12 + struct.unpack(">iiI", r[3][:12])[2]].decode().strip())
print(" | ".join(out))
PYEOF
inside=$(zr_in "$b" timeout 60 $PY "$zr_root/vxi.py" 10.9.0.2 10.9.0.1 "$ZOTREL_TESTLIB" 0 2>&1 | head -n 1)
core=$(sed -n 's/^port \([0-9]*\)$/\1/p' <<< "$inside")
[ -n "$core" ] || core=1
inside=$(zr_in "$b" timeout 60 $PY "$zr_root/vxi.py" 10.9.0.2 10.9.0.1 "$ZOTREL_TESTLIB" "$core" 2>&1)
zr_expect_eq "VXI-11 inside the list: GETPORT over TCP and UDP, a link, *IDN?" "port $core | answered | $idn" "$inside"
zr_expect_eq "VXI-11 outside the list: nothing answered, no link" "closed | silent | closed" \
  "$(zr_in "$b" timeout 60 $PY "$zr_root/vxi.py" 10.9.0.66 10.9.0.1 "$ZOTREL_TESTLIB" "$core" 2>&1)"
refused=$((refused + 3))

# a flood from outside the list takes no client's place: 8 clients inside still get in
cat > "$zr_root/flood.py" <<'PYEOF'
import socket, sys
outside, inside, host, port, n = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])
for _ in range(n):
    s = socket.socket()
    s.bind((outside, 0))
    s.connect((host, port))
    s.settimeout(20)
    try:
        assert s.recv(1) == b""
    except ConnectionResetError:
        pass
    s.close()
held = []
for _ in range(8):
    s = socket.socket()
    s.settimeout(20)
    s.bind((inside, 0))
    s.connect((host, port))
    held.append(s)
answers = 0
for s in held:
    s.sendall(b"*IDN?\n")
    data = b""
    while not data.endswith(b"\n"):
        piece = s.recv(4096)
        if not piece:
            break
        data += piece
    answers += data.startswith(b"ZOTREL,")
print(answers)
PYEOF
zr_expect_eq "8 clients inside after 40 refused" 8 "$(zr_in "$b" timeout 60 $PY "$zr_root/flood.py" 10.9.0.66 10.9.0.2 10.9.0.1 $port 40)"
refused=$((refused + 40))

kill -TERM $pid
wait $pid || zr_rc=$?
zr_expect_rc "the instrument's exit" 0 "$d"
zr_expect_eq "refused_peers in the statistics" "$refused" \
  "$($PY -c 'import json,sys; print(json.load(open(sys.argv[1]))["refused_peers"])' "$d/stats.json" 2>&1)"
zr_expect_eq "no warning of a listener open to all, with the list set" "" "$(grep 'is not loopback' "$d/stderr")"
zr_expect_eq "no warning of loopback open to every user, the list keeping it out" "" "$(grep 'is loopback' "$d/stderr")"

# without the list: the warning names ZOTREL_ALLOW and how to set it; everyone gets in
d=$(zr_dir open)
(cd "$d" && exec ip netns exec "$a" env ZOTREL_DISPLAY=none ZOTREL_STATS="$d/stats.json" ZOTREL_SCPI="10.9.0.1:$port,127.0.0.1:$port" \
   "$ZOTREL_BIN" /T1 > stdout 2> stderr) &
pid=$!
answer=""
for _ in $(seq 1 200); do
  answer=$(client 10.9.0.66 10.9.0.1 $port 2>/dev/null) && [ -n "$answer" ] && break
  sleep 0.05
done
zr_expect_eq "no list: a peer anywhere gets in" "$idn" "$answer"
kill -TERM $pid
wait $pid
warning=$(grep -c 'zotrel: ZOTREL_SCPI: 10.9.0.1:5025 is not loopback: .*set ZOTREL_ALLOW to the addresses that may connect, as ZOTREL_ALLOW=' "$d/stderr")
zr_expect_eq "no list: one warning naming ZOTREL_ALLOW" 1 "$warning"
zr_expect_eq "no list: loopback's own warning" 1 "$(grep -c '127.0.0.1:5025 is loopback, which every user' "$d/stderr")"
zr_expect_eq "no list: refused_peers 0" 0 \
  "$($PY -c 'import json,sys; print(json.load(open(sys.argv[1]))["refused_peers"])' "$d/stats.json" 2>&1)"

zr_finish
