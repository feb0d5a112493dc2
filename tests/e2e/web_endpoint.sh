# ZOTREL_HTTP refused before anything starts: a malformed value, a second endpoint, a Unix
# socket, and a port in use, each one line naming the variable, exit 1, nothing played; a good
# one serves and says where; in a network namespace of the test's own.
# labels: threads
source "$ZOTREL_TESTLIB/zotrel.sh"
if ! unshare -rn true 2>/dev/null; then echo "skipped: no network namespace here (unshare -rn)"; exit 0; fi
if [ -z "${ZR_IN_NS:-}" ]; then
  ZR_IN_NS=1 exec unshare -rn sh -c 'ip link set lo up && exec bash "$0"' "${BASH_SOURCE[0]}"
fi

refused_value() { local what=$1 value=$2; local d; d=$(zr_dir "refused-$RANDOM")
  zr_rc=0
  (cd "$d" && env ZOTREL_DISPLAY=none ZOTREL_PORTLOG="$d/port.log" ZOTREL_HTTP="$value" timeout -k 5 20 "$ZOTREL_BIN" /T1 > "$d/stdout" 2> "$d/stderr") || zr_rc=$?
  zr_expect_rc "$what: exit 1" 1
  zr_expect_eq "$what: one line naming ZOTREL_HTTP" "1 1" "$(wc -l < "$d/stderr") $(grep -c '^zotrel: ZOTREL_HTTP="' "$d/stderr")"
  zr_expect_eq "$what: nothing played" 0 "$( [ -s "$d/port.log" ] && grep -c 'out 40' "$d/port.log" || echo 0)"
  cat "$d/stderr" >> "$zr_root/why"
}
refused_value "no port" "127.0.0.1"
refused_value "port 0" "127.0.0.1:0"
refused_value "a name" "example.org:80"
refused_value "two endpoints" "127.0.0.1:8080,127.0.0.1:8081"
refused_value "a Unix socket" "unix:/tmp/x.sock"
refused_value "VXI-11" "vxi11:127.0.0.1"
/usr/bin/python3 -c 'import socket,time; s=socket.socket(); s.bind(("127.0.0.1",18080)); s.listen(1); open("'"$zr_root"'/held","w").close(); time.sleep(30)' &
holder=$!
for _ in $(seq 1 250); do [ -e "$zr_root/held" ] && break; sleep 0.02; done
refused_value "a port in use" "127.0.0.1:18080"
zr_expect_eq "a port in use: the reason is given" yes "$(grep -q 'in use' "$zr_root/why" && echo yes || echo no)"
kill $holder; wait $holder 2>/dev/null

d=$(zr_dir good)
(cd "$d" && exec env ZOTREL_DISPLAY=none ZOTREL_HTTP=127.0.0.1:18081 "$ZOTREL_BIN" /T1 > stdout 2> stderr) &
pid=$!
answer=""
for _ in $(seq 1 200); do
  answer=$(/usr/bin/python3 -c 'import urllib.request; print(urllib.request.urlopen("http://127.0.0.1:18081/welcome", timeout=5).status)' 2>/dev/null) && break
  sleep 0.05
done
zr_expect_eq "a good value serves" 200 "$answer"
for _ in $(seq 1 200); do   # the start line comes once the timer runs, which may be after the first page
  grep -q 'the web panel http://' "$d/stderr" && break
  sleep 0.05
done
kill -TERM $pid; wait $pid
zr_expect_eq "it says where it serves" 1 "$(grep -c 'the web panel http://127.0.0.1:18081/' "$d/stderr")"
zr_expect_eq "it says that every local user may drive the outputs from a page" 1 \
  "$(grep -c '^zotrel: ZOTREL_HTTP: 127.0.0.1:18081 is loopback, which every user of this machine reaches' "$d/stderr")"
zr_finish
