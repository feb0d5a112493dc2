# Recordings and the statistics are opened once, without following a link another user
# plants, and written only through that descriptor. Another user flips the name between a
# file of theirs, a link to a file only root may touch, and nothing, in a sticky world-writable
# directory (as /tmp), while ZOTREL, run by root, starts hundreds of times naming it: the
# root-only file is never written, emptied or followed. And the statistics file of another
# user, swapped for such a link during the run, is written through the file opened at start.
source "$ZOTREL_TESTLIB/zotrel.sh" || exit 1
[ "$(id -u)" = 0 ] || { echo "skipped: needs root, to be another user"; exit 0; }
command -v setpriv > /dev/null || { echo "skipped: no setpriv"; exit 0; }
as_other=(setpriv --reuid=65534 --regid=65534 --clear-groups)

chmod 755 "$zr_root"
shared=$(zr_dir shared); chmod 1777 "$shared"
guarded=$(zr_dir guarded)
printf 'root only\n' > "$guarded/secret"; chmod 600 "$guarded/secret"
touch -d '2001-02-03 04:05:06' "$guarded/secret"
before=$(stat -c '%s %Y %Z %i' "$guarded/secret")
runs=$(zr_dir runs)
printf 'S-F10\n' > "$runs/quit.keys"
starts=${ZOTREL_FLIP_STARTS:-300}

# the other user: rename(2) swaps the name at once between their file and the link, then removes it
"${as_other[@]}" /usr/bin/python3 - "$shared" "$guarded/secret" <<'PY' &
import os, sys, time
shared, secret = sys.argv[1], sys.argv[2]
name = os.path.join(shared, "rec")
give_up = time.monotonic() + 240
open(os.path.join(shared, "flipping"), "w").close()
while not os.path.exists(os.path.join(shared, "stop")) and time.monotonic() < give_up:
    for make in ("file", "link", "none"):
        try:
            if make == "none":
                os.unlink(name)
                continue
            tmp = os.path.join(shared, "tmp." + make)
            if os.path.lexists(tmp):
                os.unlink(tmp)  # left by a rename the sticky bit refused
            if make == "file":
                with open(tmp, "w") as f:
                    f.write("theirs\n")
            else:
                os.symlink(secret, tmp)
            os.rename(tmp, name)
        except OSError:
            pass
PY
flipper=$!
for i in $(seq 1 200); do [ -e "$shared/flipping" ] && break; sleep 0.05; done
[ -e "$shared/flipping" ] && zr_pass || zr_fail "the other user's flipping did not start"

declare -A outcomes
for var in ZOTREL_STATS ZOTREL_VCD ZOTREL_PORTLOG; do
  for i in $(seq 1 "$starts"); do
    rc=0
    (cd "$runs" && exec env -u ZOTREL_PORTLOG ZOTREL_DISPLAY=none ZOTREL_KEYS=quit.keys "$var=$shared/rec" \
       timeout -k 5 30 "$ZOTREL_BIN" < /dev/null > /dev/null 2> stderr) || rc=$?
    outcomes[$var $rc]=$(( ${outcomes[$var $rc]:-0} + 1 ))
    # a file ZOTREL made is root's: the sticky bit keeps the other user from renaming over it
    [ "$(stat -c %u "$shared/rec" 2>/dev/null)" = 0 ] && rm -f "$shared/rec"
  done
done
touch "$shared/stop"
wait "$flipper"

zr_expect_eq "the root-only file: size, mtime, ctime, inode as they were" "$before" "$(stat -c '%s %Y %Z %i' "$guarded/secret")"
zr_expect_eq "the root-only file: its content" "root only" "$(cat "$guarded/secret")"
for var in ZOTREL_STATS ZOTREL_VCD ZOTREL_PORTLOG; do  # the runs went either way, never elsewhere
  ran=$(( ${outcomes[$var 0]:-0} + ${outcomes[$var 1]:-0} ))
  zr_expect_eq "$var: every start ended with 0 (written) or 1 (refused)" "$starts" "$ran"
  [ "${outcomes[$var 0]:-0}" -gt 0 ] && [ "${outcomes[$var 1]:-0}" -gt 0 ] && zr_pass ||
    zr_fail "$var: ${outcomes[$var 0]:-0} runs, ${outcomes[$var 1]:-0} refusals: the name did not flip under it"
done

# the statistics at exit: the other user's file, swapped for a link once ZOTREL has started
d=$(zr_dir stats-swap); chmod 1777 "$d"
"${as_other[@]}" sh -c "printf 'theirs\n' > '$d/stats.json'"
printf 'ms:1500 S-F10\n' > "$runs/slow.keys"
(cd "$runs" && exec env -u ZOTREL_PORTLOG ZOTREL_DISPLAY=none ZOTREL_KEYS=slow.keys ZOTREL_STATS="$d/stats.json" \
   timeout -k 5 30 "$ZOTREL_BIN" < /dev/null > "$d/stdout" 2> "$d/stderr") &
pid=$!
for i in $(seq 1 200); do [ -s "$d/stdout" ] && break; sleep 0.05; done   # the banner: start-up is over
"${as_other[@]}" sh -c "mv '$d/stats.json' '$d/stats.kept' && ln -s '$guarded/secret' '$d/stats.json'"
rc=0; wait "$pid" || rc=$?
zr_expect_eq "stats swapped for a link: exit code" 0 "$rc"
zr_expect_eq "stats swapped for a link: the root-only file as it was" "$before" "$(stat -c '%s %Y %Z %i' "$guarded/secret")"
grep -q '"ticks_per_second"' "$d/stats.kept" && zr_pass ||
  zr_fail "stats swapped for a link: the figures are not in the file opened at start-up: $(head -c 200 "$d/stats.kept")"
zr_finish
