# A private system bus and an Avahi daemon inside a network namespace, for the announcement
# tests: the bus's socket in the test's scratch directory, the daemon's pid file on a tmpfs of
# its own (a mount namespace), nothing of the machine's own bus or daemon touched. Source after
# zotrel.sh and netns.sh.
#   zr_bus NS NAME: a bus in NS; its address in zr_bus_address (DBUS_SYSTEM_BUS_ADDRESS)
#   zr_avahi NS NAME BUS_ADDRESS: avahi-daemon in NS on that bus, host name NAME; its pid in
#   zr_avahi_pid; 1 with the reason in zr_avahi_why when it does not start

zr_bus() {
  local ns=$1 name=$2 dir="$zr_root/bus-$2"
  mkdir -p "$dir"
  cat > "$dir/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$dir/socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
CONF
  ip netns exec "$ns" dbus-daemon --config-file="$dir/bus.conf" --nofork --nopidfile > "$dir/log" 2>&1 &
  zr_bus_address="unix:path=$dir/socket"
  for _ in $(seq 1 200); do [ -S "$dir/socket" ] && return 0; sleep 0.05; done
  return 1
}

zr_avahi() {
  local ns=$1 name=$2 bus=$3 dir="$zr_root/avahi-$2"
  mkdir -p "$dir"
  printf '[server]\nhost-name=%s\nuse-ipv4=yes\nuse-ipv6=no\nenable-dbus=yes\n[wide-area]\nenable-wide-area=no\n[publish]\npublish-hinfo=no\npublish-workstation=no\n' \
    "$name" > "$dir/avahi.conf"
  ip netns exec "$ns" unshare -m sh -c 'mkdir -p /run/avahi-daemon && mount -t tmpfs tmpfs /run/avahi-daemon &&
      DBUS_SYSTEM_BUS_ADDRESS="$2" exec avahi-daemon -f "$1" --no-drop-root --no-chroot --no-rlimits' \
    sh "$dir/avahi.conf" "$bus" > "$dir/log" 2>&1 &
  zr_avahi_pid=$!
  for _ in $(seq 1 400); do
    grep -q 'Server startup complete' "$dir/log" && return 0
    kill -0 $zr_avahi_pid 2>/dev/null || break
    sleep 0.05
  done
  zr_avahi_why="avahi-daemon did not start: $(tail -n 3 "$dir/log" | tr '\n' ' ')"
  return 1
}
