# Two network namespaces joined by a veth pair, made by the test and removed at its exit (root
# only). Source after zotrel.sh.
#   zr_netns_pair: sets zr_ns_a and zr_ns_b (namespace names) and zr_if_a, zr_if_b (the veth
#   ends in each), both up with loopback; returns 1 (with the reason in zr_netns_why) where
#   namespaces cannot be made here
#   zr_in NS CMD...: CMD in namespace NS

zr_netns_made=()

zr_netns_delete() {
  local ns
  for ns in "${zr_netns_made[@]}"; do ip netns pids "$ns" 2>/dev/null | xargs -r kill -KILL 2>/dev/null; done
  wait 2>/dev/null   # the test's daemons, reaped: no word of their end
  for ns in "${zr_netns_made[@]}"; do ip netns delete "$ns" 2>/dev/null; done
  zr_netns_made=()
}
zr_at_exit zr_netns_delete

zr_netns_pair() {
  zr_netns_why=""
  if [ "$(id -u)" != 0 ]; then zr_netns_why="needs root (ip netns)"; return 1; fi
  local tag="zr$$$RANDOM"
  tag=${tag:0:12}
  zr_ns_a="$tag-a" zr_ns_b="$tag-b" zr_if_a="${tag}a" zr_if_b="${tag}b"
  if ! ip netns add "$zr_ns_a" 2> "$zr_root/netns.err"; then zr_netns_why="ip netns add: $(cat "$zr_root/netns.err")"; return 1; fi
  zr_netns_made+=("$zr_ns_a")
  ip netns add "$zr_ns_b" && zr_netns_made+=("$zr_ns_b") &&
    ip link add "$zr_if_a" netns "$zr_ns_a" type veth peer name "$zr_if_b" netns "$zr_ns_b" &&
    ip -n "$zr_ns_a" link set lo up && ip -n "$zr_ns_b" link set lo up &&
    ip -n "$zr_ns_a" link set "$zr_if_a" up && ip -n "$zr_ns_b" link set "$zr_if_b" up ||
    { zr_netns_why="the veth pair cannot be made"; return 1; }
}

zr_in() { local ns=$1; shift; ip netns exec "$ns" "$@"; }
