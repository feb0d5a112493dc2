# ZOTREL_MDNS: the instrument announced through Avahi and found from another host. Two network
# namespaces across a veth pair, each with a private system bus and its own avahi-daemon; the
# instrument in one, avahi-browse and lxi discover -m in the other. The raw SCPI socket and the
# LXI device are found at the port that answers *IDN?, the VXI-11 instrument at its core
# channel's port, loopback is not announced; with the web panel, _http._tcp and _lxi._tcp at its
# port; a second
# instrument of the same name takes Avahi's alternative and says so; the daemon going away and
# coming back gets the announcement again; at exit it is withdrawn. Without a daemon: one
# warning line, and the instrument runs, announced once a daemon starts.
# labels: threads
source "$ZOTREL_TESTLIB/zotrel.sh"
source "$ZOTREL_TESTLIB/netns.sh"
source "$ZOTREL_TESTLIB/avahi.sh"
PY=/usr/bin/python3

for tool in dbus-daemon avahi-daemon avahi-browse; do
  command -v $tool > /dev/null || { echo "skipped: $tool is not installed"; exit 0; }
done
if ! zr_netns_pair; then
  echo "skipped: $zr_netns_why"
  exit 0
fi
a=$zr_ns_a b=$zr_ns_b
ip -n "$a" addr add 10.9.2.1/24 dev "$zr_if_a"
ip -n "$b" addr add 10.9.2.2/24 dev "$zr_if_b"
zr_bus "$a" inst || { zr_fail "the instrument's bus does not start: $(cat "$zr_root/bus-inst/log")"; zr_finish; }
bus_a=$zr_bus_address
zr_bus "$b" client || { zr_fail "the client's bus does not start: $(cat "$zr_root/bus-client/log")"; zr_finish; }
bus_b=$zr_bus_address
if ! zr_avahi "$a" zrinst$$ "$bus_a"; then echo "skipped: $zr_avahi_why"; exit 0; fi
avahi_a=$zr_avahi_pid
if ! zr_avahi "$b" zrclient$$ "$bus_b"; then echo "skipped: $zr_avahi_why"; exit 0; fi

name="ZOTREL bench"
escaped='ZOTREL\032bench'

# browse NS BUS TYPE: the resolved services of TYPE that NS's daemon sees now
browse() { ip netns exec "$1" env DBUS_SYSTEM_BUS_ADDRESS="$2" timeout 20 avahi-browse -rtp "$3" 2>/dev/null | grep '^=' | sort -u; }
# browse_until NS BUS TYPE TEXT: what is seen, once a line holds TEXT (20 s at most)
browse_until() {
  local seen=""
  for _ in $(seq 1 40); do
    seen=$(browse "$1" "$2" "$3")
    grep -qF "$4" <<< "$seen" && break
    sleep 0.5
  done
  printf '%s\n' "$seen"
}
# browse_gone NS BUS TYPE TEXT: 0 once no line holds TEXT (20 s at most)
browse_gone() {
  for _ in $(seq 1 40); do
    browse "$1" "$2" "$3" | grep -qF "$4" || return 0
    sleep 0.5
  done
  return 1
}
idn() { printf '*IDN?\n' | ip netns exec "$b" timeout 10 socat -t 2 - "TCP:$1:$2" 2>/dev/null; }
# start NS BUS DIR ENDPOINTS: an instrument in NS announcing itself on that bus, with a /run of
# its own (its VXI-11 portmapper is its own, not the machine's); pid in pid
start() {
  (cd "$3" && exec ip netns exec "$1" unshare -m sh -c 'mount -t tmpfs tmpfs /run && exec "$@"' sh \
     env ZOTREL_DISPLAY=none DBUS_SYSTEM_BUS_ADDRESS="$2" ZOTREL_MDNS="$name" \
     ZOTREL_SCPI="$4" "$ZOTREL_BIN" /T1 > stdout 2> stderr) &
  pid=$!
}

# ---- announced, and found from the other host at the port that answers
d=$(zr_dir first)
start "$a" "$bus_a" "$d" "10.9.2.1:5025,127.0.0.1:5026,vxi11:10.9.2.1"
first=$pid
raw=$(browse_until "$b" "$bus_b" _scpi-raw._tcp ";$escaped;_scpi-raw._tcp;local;zrinst$$.local;10.9.2.1;5025;")
grep -qF ";$escaped;_scpi-raw._tcp;local;zrinst$$.local;10.9.2.1;5025;" <<< "$raw" && zr_pass ||
  zr_fail "_scpi-raw._tcp not seen at 10.9.2.1:5025: [$raw]"
zr_expect_eq "loopback is not announced" "" "$(grep -F ';5026;' <<< "$raw")"
lxi=$(browse_until "$b" "$bus_b" _lxi._tcp ";$escaped;_lxi._tcp;")
case $lxi in
  *";$escaped;_lxi._tcp;local;zrinst$$.local;10.9.2.1;5025;"*'"Manufacturer=ZOTREL"'*) zr_pass ;;
  *) zr_fail "_lxi._tcp with the identity at 10.9.2.1:5025: [$lxi]" ;;
esac
port=$(grep -F ";$escaped;_scpi-raw._tcp;" <<< "$raw" | head -n 1 | cut -d';' -f9)
address=$(grep -F ";$escaped;_scpi-raw._tcp;" <<< "$raw" | head -n 1 | cut -d';' -f8)
case $(idn "$address" "$port") in ZOTREL,ZOTREL,0,*) zr_pass ;; *) zr_fail "*IDN? at the announced $address:$port" ;; esac
core=$(ip netns exec "$b" timeout 20 /usr/bin/python3 -c 'import sys; sys.path.insert(0, sys.argv[1]); import vxi11; print(vxi11.getport(host="10.9.2.1"))' "$ZOTREL_TESTLIB" 2>&1)
vxi=$(browse_until "$b" "$bus_b" _vxi-11._tcp ";$escaped;_vxi-11._tcp;")
grep -qF ";$escaped;_vxi-11._tcp;local;zrinst$$.local;10.9.2.1;$core;" <<< "$vxi" && zr_pass ||
  zr_fail "_vxi-11._tcp not seen at the core channel's port $core: [$vxi]"
zr_expect_eq "no word from the announcement while all is well" "" "$(grep ZOTREL_MDNS "$d/stderr")"
if command -v lxi > /dev/null; then   # lxi-tools' mDNS discovery finds the same
  found=$(ip netns exec "$b" env DBUS_SYSTEM_BUS_ADDRESS="$bus_b" timeout 30 lxi discover -m -t 3 2>&1)
  for service in lxi scpi-raw; do
    grep -A1 -F "Found \"$name\" on address 10.9.2.1" <<< "$found" | grep -qF "$service service on port 5025" && zr_pass ||
      zr_fail "lxi discover -m: no $service service at 10.9.2.1:5025: [$found]"
  done
else
  echo "lxi discover -m not tried: lxi-tools is not installed"
fi

# ---- with the web panel: _http._tcp at its port, and _lxi._tcp moved there
d3=$(zr_dir web)
(cd "$d3" && exec ip netns exec "$a" unshare -m sh -c 'mount -t tmpfs tmpfs /run && exec "$@"' sh \
   env ZOTREL_DISPLAY=none DBUS_SYSTEM_BUS_ADDRESS="$bus_a" ZOTREL_MDNS="ZOTRELweb$$" \
   ZOTREL_SCPI=10.9.2.1:5030 ZOTREL_HTTP=10.9.2.1:8080 "$ZOTREL_BIN" /T1 > stdout 2> stderr) &
web=$!
seen=$(browse_until "$b" "$bus_b" _http._tcp ";ZOTRELweb$$;")   # avahi-browse names the type "Web Site"
grep -F ";ZOTRELweb$$;" <<< "$seen" | grep -qF ";local;zrinst$$.local;10.9.2.1;8080;" && zr_pass ||
  zr_fail "_http._tcp at the web panel's port: [$seen]"
seen=$(browse_until "$b" "$bus_b" _lxi._tcp ";ZOTRELweb$$;_lxi._tcp;")
grep -qF ";ZOTRELweb$$;_lxi._tcp;local;zrinst$$.local;10.9.2.1;8080;" <<< "$seen" && zr_pass ||
  zr_fail "_lxi._tcp at the web panel's port: [$seen]"
seen=$(browse_until "$b" "$bus_b" _scpi-raw._tcp ";ZOTRELweb$$;_scpi-raw._tcp;")
grep -qF ";ZOTRELweb$$;_scpi-raw._tcp;local;zrinst$$.local;10.9.2.1;5030;" <<< "$seen" && zr_pass ||
  zr_fail "_scpi-raw._tcp beside the web panel: [$seen]"
kill -TERM $web; wait $web

# ---- a second instrument of the same name, on the other host: Avahi's alternative
d2=$(zr_dir second)
start "$b" "$bus_b" "$d2" "10.9.2.2:5025"
second=$pid
seen=$(browse_until "$a" "$bus_a" _scpi-raw._tcp ";ZOTREL\\032bench\\032\\0352;_scpi-raw._tcp;local;zrclient$$.local;10.9.2.2;5025;")
grep -qF ";ZOTREL\\032bench\\032\\0352;_scpi-raw._tcp;local;zrclient$$.local;10.9.2.2;5025;" <<< "$seen" && zr_pass ||
  zr_fail "the second instrument not seen as \"$name #2\": [$seen]"
grep -qF ";$escaped;_scpi-raw._tcp;local;zrinst$$.local;10.9.2.1;5025;" <<< "$seen" && zr_pass ||
  zr_fail "the first keeps its name: [$seen]"
zr_expect_eq "the second says so in one line" \
  "zotrel: ZOTREL_MDNS: \"$name\" is in use on the network: announced as \"$name #2\"" "$(grep ZOTREL_MDNS "$d2/stderr")"
kill -TERM $second; wait $second

# ---- the daemon goes away and comes back: announced again
kill -TERM $avahi_a; wait $avahi_a 2>/dev/null
browse_gone "$b" "$bus_b" _scpi-raw._tcp ";$escaped;" && zr_pass || zr_fail "still seen with the instrument's daemon gone"
zr_avahi "$a" zrinst$$ "$bus_a" || zr_fail "avahi-daemon does not start again: $zr_avahi_why"
avahi_a=$zr_avahi_pid
again=$(browse_until "$b" "$bus_b" _scpi-raw._tcp ";$escaped;_scpi-raw._tcp;local;zrinst$$.local;10.9.2.1;5025;")
grep -qF ";$escaped;_scpi-raw._tcp;local;zrinst$$.local;10.9.2.1;5025;" <<< "$again" && zr_pass ||
  zr_fail "not announced again once the daemon is back: [$again]"
zr_expect_eq "the daemon's going and coming said" \
  "zotrel: ZOTREL_MDNS: the Avahi daemon went away: announced again once it is back
zotrel: ZOTREL_MDNS: the Avahi daemon answers: announced as \"$name\"" "$(grep ZOTREL_MDNS "$d/stderr")"

# ---- at exit: withdrawn
kill -TERM $first; wait $first; zr_rc=$?
zr_expect_rc "the first instrument's exit" 0 "$d"
browse_gone "$b" "$bus_b" _scpi-raw._tcp ";$escaped;" && zr_pass || zr_fail "still announced after the exit"

# ---- no daemon: a bus without Avahi, then no bus at all; a warning, and the instrument runs
kill -TERM $avahi_a; wait $avahi_a 2>/dev/null
zr_bus "$a" bare || zr_fail "a bare bus does not start"
bus_bare=$zr_bus_address
for case in bare none; do
  bus=$bus_bare
  [ $case = none ] && bus="unix:path=$zr_root/no-bus-here"
  d=$(zr_dir "nodaemon-$case")
  start "$a" "$bus" "$d" "10.9.2.1:5027"
  answer=""
  for _ in $(seq 1 100); do answer=$(idn 10.9.2.1 5027) && [ -n "$answer" ] && break; sleep 0.1; done
  case $answer in ZOTREL,ZOTREL,0,*) zr_pass ;; *) zr_fail "$case: the instrument runs without a daemon: [$answer]" ;; esac
  zr_expect_eq "$case: one warning line" \
    "zotrel: ZOTREL_MDNS: no Avahi daemon runs (avahi-daemon): the instrument is announced once one starts" \
    "$(grep ZOTREL_MDNS "$d/stderr")"
  if [ $case = bare ]; then   # a daemon that starts later gets the announcement
    zr_avahi "$a" zrlate$$ "$bus_bare" || zr_fail "a late avahi-daemon does not start: $zr_avahi_why"
    late=$zr_avahi_pid
    seen=$(browse_until "$b" "$bus_b" _scpi-raw._tcp ";$escaped;_scpi-raw._tcp;local;zrlate$$.local;10.9.2.1;5027;")
    grep -qF ";zrlate$$.local;10.9.2.1;5027;" <<< "$seen" && zr_pass || zr_fail "not announced once a daemon starts: [$seen]"
    kill -TERM $late; wait $late 2>/dev/null
  fi
  kill -TERM $pid; wait $pid; zr_rc=$?
  zr_expect_rc "$case: exit" 0 "$d"
done

zr_finish
