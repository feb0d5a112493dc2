# A headless /T10 service without a key script: its main flow blocks until something is due
# (a signal, a key, a remote command), so it wakes only for them, not every few milliseconds;
# it maps none of the window's libraries; SIGINT (the break) wakes it and it blocks again;
# SIGTERM ends it at once with exit code 0.
# labels: threads
source "$ZOTREL_TESTLIB/zotrel.sh"
d=$(zr_dir idle)
zr_start "$d" /T10
pid=$zr_pid
sleep 1

wakes() { sed -n 's/^voluntary_ctxt_switches:[[:space:]]*//p' "/proc/$pid/task/$pid/status"; }
w0=$(wakes); sleep 1; w1=$(wakes)
echo "main flow: $((w1 - w0)) wake-ups in 1 s"
zr_expect_eq "main flow blocks while nothing is due ($((w1 - w0)) wake-ups in 1 s, at most 5)" yes \
  "$([ $((w1 - w0)) -le 5 ] && echo yes || echo no)"

window_libs=$(awk '$6 ~ /\.so/ { print $6 }' "/proc/$pid/maps" | sort -u | grep -E 'SDL|libX|wayland|pulse|asound' | tr '\n' ' ')
zr_expect_eq "no window libraries mapped" "" "${window_libs% }"

kill -INT $pid
sleep 0.3
zr_expect_eq "the break does not end it" yes "$(kill -0 $pid 2>/dev/null && echo yes || echo no)"
w2=$(wakes); sleep 1; w3=$(wakes)
zr_expect_eq "after the break it blocks again ($((w3 - w2)) wake-ups in 1 s)" yes \
  "$([ $((w3 - w2)) -le 5 ] && echo yes || echo no)"

kill -TERM $pid
zr_rc=0
timeout 3 tail --pid=$pid -f /dev/null || { zr_fail "SIGTERM did not end the blocked main flow"; kill -KILL $pid; }
wait $pid || zr_rc=$?
zr_expect_rc "SIGTERM: exit code" 0 "$d"
zr_expect_eq "SIGTERM: idle levels written" 00 "$(zr_last_out "$d/port.log" 40)"
ticks=$(grep -c ' out 40 ' "$d/port.log")
zr_expect_eq "the timer ticked all along ($ticks ticks wrote the printer data)" yes "$([ "$ticks" -gt 250 ] && echo yes || echo no)"

zr_finish
