# Files the program must not touch: a ZOTREL.DAT link another user planted in a sticky
# world-writable directory (f10 and COPY follow no such link), an earlier run's hard copies
# (never replaced: the next free number), the files a refused start-up names (left as they
# were, a device node included; only a file the run made is removed), and closed standard
# descriptors (a recording never takes the banner).
source "$ZOTREL_TESTLIB/zotrel.sh"

F=$ZOTREL_FIXTURES/cli
zr_start_table "$zr_root/start.dat"   # named as ../start.dat: an argument with a leading / is an option
exists() { [ -e "$1" ] || [ -L "$1" ] && echo yes || echo no; }

# --- a planted link -------------------------------------------------------------------------
# As root in a sticky 1777 directory a link that belongs to another user (and not to the
# directory's owner) is not followed: the save fails the ordinary way and the target stays.
# Links of our own, and those of the directory's owner, are followed as before.
if [ "$(id -u)" -eq 0 ]; then
  while IFS='|' read -r name owner expect_rc expect_target; do
    d=$(zr_dir "link-$name")
    mkdir "$d/shared" "$d/elsewhere"
    chmod 1777 "$d/shared"
    cp "$F/a.dat" "$d/elsewhere/target.dat"
    ln -s ../elsewhere/target.dat "$d/shared/ZOTREL.DAT"
    ln -s ../elsewhere/copy.png "$d/shared/zotrel-copy-1.png"
    chown -h "$owner" "$d/shared/ZOTREL.DAT" "$d/shared/zotrel-copy-1.png"
    printf 'wait:10 Copy wait:10 PageUp F10\n' > "$d/keys.txt"
    zr_rc=0
    (cd "$d/shared" && env ZOTREL_DISPLAY=none ZOTREL_KEYS="$d/keys.txt" XDG_STATE_HOME="$d/state" \
       timeout -k 5 60 "$ZOTREL_BIN" ../../start.dat > "$d/stdout" 2> "$d/stderr") || zr_rc=$?
    zr_expect_rc "$name: exit code" "$expect_rc" "$d"
    if [ "$expect_target" = kept ]; then
      zr_expect_file "$name: the link's target untouched" "$F/a.dat" "$d/elsewhere/target.dat"
      zr_expect_eq "$name: the link stays a link" yes "$([ -L "$d/shared/ZOTREL.DAT" ] && echo yes || echo no)"
      zr_expect_eq "$name: the save's message" 1 "$(grep -c 'Err:ﾃﾞｰﾀﾌｧｲﾙ書き込みｴﾗｰ' "$d/stdout")"
      zr_expect_eq "$name: the table rescued" 1 "$(ls "$d/state/zotrel" 2> /dev/null | grep -c '^ZOTREL-.*\.DAT$')"
    else
      zr_expect_eq "$name: the link's target saved" yes "$(cmp -s "$F/a.dat" "$d/elsewhere/target.dat" || echo yes)"
    fi
    zr_expect_eq "$name: no hard copy through the link" no "$(exists "$d/elsewhere/copy.png")"
    zr_expect_eq "$name: the hard copy under the next number" yes "$(exists "$d/shared/zotrel-copy-2.png")"
  done <<'CASES'
another user's link|65534:65534|1|kept
our own link|0:0|0|saved
CASES
  # the directory's owner may lead us: the kernel's rule lets that link be followed
  d=$(zr_dir link-directory-owner)
  mkdir "$d/shared" "$d/elsewhere"
  chmod 1777 "$d/shared"; chown 65534:65534 "$d/shared"
  cp "$F/a.dat" "$d/elsewhere/target.dat"
  ln -s ../elsewhere/target.dat "$d/shared/ZOTREL.DAT"; chown -h 65534:65534 "$d/shared/ZOTREL.DAT"
  printf 'wait:10 PageUp F10\n' > "$d/keys.txt"
  zr_rc=0
  (cd "$d/shared" && env ZOTREL_DISPLAY=none ZOTREL_KEYS="$d/keys.txt" \
     timeout -k 5 60 "$ZOTREL_BIN" ../../start.dat > /dev/null 2> "$d/stderr") || zr_rc=$?
  zr_expect_rc "the directory owner's link: exit code" 0 "$d"
  zr_expect_eq "the directory owner's link: its target saved" yes "$(cmp -s "$F/a.dat" "$d/elsewhere/target.dat" || echo yes)"
  # the load does not read through a planted link either: the start table, no error
  d=$(zr_dir link-load)
  mkdir "$d/shared"; chmod 1777 "$d/shared"
  printf 'ZOTREL DATA FILE\r\nnot a number\r\n' > "$d/bad.dat"
  ln -s ../bad.dat "$d/shared/ZOTREL.DAT"; chown -h 65534:65534 "$d/shared/ZOTREL.DAT"
  printf 'wait:10 S-F10\n' > "$d/keys.txt"
  zr_rc=0
  (cd "$d/shared" && env ZOTREL_DISPLAY=none ZOTREL_KEYS="$d/keys.txt" \
     timeout -k 5 60 "$ZOTREL_BIN" > "$d/stdout" 2> "$d/stderr") || zr_rc=$?
  zr_expect_rc "a planted link to load: exit code (no such file)" 0 "$d"
  # nor do the recordings: a refused start-up, the link's target as it was
  for var in VCD PORTLOG STATS; do
    d=$(zr_dir "link-$var")
    mkdir "$d/shared"; chmod 1777 "$d/shared"
    printf 'precious\n' > "$d/target"
    ln -s ../target "$d/shared/run.out"; chown -h 65534:65534 "$d/shared/run.out"
    printf 'wait:5 S-F10\n' > "$d/keys.txt"
    zr_rc=0
    (cd "$d" && env ZOTREL_DISPLAY=none "ZOTREL_$var=$d/shared/run.out" ZOTREL_KEYS="$d/keys.txt" \
       timeout -k 5 60 "$ZOTREL_BIN" > "$d/stdout" 2> "$d/stderr") || zr_rc=$?
    zr_expect_rc "ZOTREL_$var through a planted link: exit code" 1 "$d"
    zr_expect_eq "ZOTREL_$var through a planted link: the message" \
      "zotrel: ZOTREL_$var: $d/shared/run.out: Permission denied" "$(cat "$d/stderr")"
    zr_expect_eq "ZOTREL_$var through a planted link: the target as it was" precious "$(cat "$d/target")"
  done
  # nor does the key script: another user's link would choose the keys (or show a file's words)
  d=$(zr_dir link-KEYS)
  mkdir "$d/shared"; chmod 1777 "$d/shared"
  printf 'PageUp F10\n' > "$d/their.keys"
  ln -s ../their.keys "$d/shared/keys.txt"; chown -h 65534:65534 "$d/shared/keys.txt"
  zr_rc=0
  (cd "$d" && env ZOTREL_DISPLAY=none ZOTREL_KEYS="$d/shared/keys.txt" \
     timeout -k 5 60 "$ZOTREL_BIN" > "$d/stdout" 2> "$d/stderr") || zr_rc=$?
  zr_expect_rc "ZOTREL_KEYS through a planted link: exit code" 1 "$d"
  zr_expect_eq "ZOTREL_KEYS through a planted link: the message" \
    "zotrel: ZOTREL_KEYS: $d/shared/keys.txt: Permission denied" "$(cat "$d/stderr")"
  zr_expect_eq "ZOTREL_KEYS through a planted link: no key typed, no table saved" no \
    "$([ -e "$d/ZOTREL.DAT" ] && echo yes || echo no)"
else
  echo "skipped: the planted links (need root to own links as another user)"
fi

# --- hard copies never replace a file ------------------------------------------------------
d=$(zr_dir hardcopies)
printf 'earlier run\n' > "$d/zotrel-copy-1.png"
printf 'earlier run\n' > "$d/zotrel-copy-3.png"
ln -s nowhere "$d/zotrel-copy-4.png"                 # a dangling link is a taken name too
zr_run "$d" "wait:10 Copy wait:5 Copy wait:5 S-F10" ../start.dat
zr_expect_rc "hard copies: exit code" 0 "$d"
zr_expect_eq "hard copies: copy 1 of the earlier run kept" "earlier run" "$(cat "$d/zotrel-copy-1.png")"
zr_expect_eq "hard copies: copy 3 of the earlier run kept" "earlier run" "$(cat "$d/zotrel-copy-3.png")"
zr_expect_eq "hard copies: the link not followed" no "$(exists "$d/nowhere")"
zr_expect_eq "hard copies: the new ones took 2 and 5" "PNG PNG" \
  "$(for n in 2 5; do head -c 4 "$d/zotrel-copy-$n.png" | tail -c 3; echo; done | tr '\n' ' ' | sed 's/ $//')"
zr_expect_eq "hard copies: nothing said on standard error" "" "$(cat "$d/stderr")"

# a COPY that cannot be made says so on standard error, with the name and the reason
d=$(zr_dir hardcopy-fails)
printf 'wait:10 Copy wait:5 S-F10\n' > "$d/keys.txt"
(cd "$d" && env ZOTREL_DISPLAY=none ZOTREL_HARDCOPY="$d/missing/shot-%d.png" ZOTREL_KEYS="$d/keys.txt" \
   timeout -k 5 60 "$ZOTREL_BIN" ../start.dat > "$d/stdout" 2> "$d/stderr") || true
zr_expect_eq "failed COPY: the line on standard error" \
  "zotrel: COPY: $d/missing/shot-1.png: no hard copy (No such file or directory)" "$(cat "$d/stderr")"

# --- a refused start-up leaves the files it names as they were ------------------------------
# refusals of the program (a data file, an option) and of boot (a sink after the recordings)
while IFS='|' read -r name setting args vars; do
  d=$(zr_dir "refused-$name")
  printf 'an earlier recording\n' > "$d/old.vcd"
  printf 'an earlier log\n' > "$d/old.log"
  printf '{"earlier": true}\n' > "$d/old.json"
  cp "$d/old.vcd" "$d/old.vcd.orig"; cp "$d/old.log" "$d/old.log.orig"; cp "$d/old.json" "$d/old.json.orig"
  for var in $vars; do
    case $var in VCD) f=old.vcd;; PORTLOG) f=old.log;; STATS) f=old.json;; esac
    zr_rc=0
    (cd "$d" && env ZOTREL_DISPLAY=none "ZOTREL_$var=$d/$f" $setting \
       timeout -k 5 30 "$ZOTREL_BIN" $args > /dev/null 2> /dev/null) || zr_rc=$?
    zr_expect_rc "$name, ZOTREL_$var: exit code" 1 "$d"
    zr_expect_file "$name, ZOTREL_$var: the file as it was" "$d/$f.orig" "$d/$f"
    rm -f "$d/fresh"
    (cd "$d" && env ZOTREL_DISPLAY=none "ZOTREL_$var=$d/fresh" $setting \
       timeout -k 5 30 "$ZOTREL_BIN" $args > /dev/null 2> /dev/null) || true
    zr_expect_eq "$name, ZOTREL_$var: a file the run made is gone" no "$(exists "$d/fresh")"
  done
  if [ "$(id -u)" -eq 0 ]; then    # a device node as the recording: never unlinked
    mknod "$d/null" c 1 3
    (cd "$d" && env ZOTREL_DISPLAY=none ZOTREL_VCD="$d/null" $setting \
       timeout -k 5 30 "$ZOTREL_BIN" $args > /dev/null 2> /dev/null) || true
    zr_expect_eq "$name: the device node stays" yes "$([ -c "$d/null" ] && echo yes || echo no)"
  fi
done <<'CASES'
missing data file||missing.dat|VCD PORTLOG STATS
bad option||/X|VCD PORTLOG STATS
period out of range||/T99|VCD PORTLOG STATS
a later sink refused|ZOTREL_PORTLOG=/nonexistent/port.log|/T1|VCD STATS
CASES

# --- closed standard descriptors -------------------------------------------------------------
# each of 0, 1, 2 closed in turn, and all three: the recording holds a VCD, never the banner
for closed in '<&-' '>&-' '2>&-' '<&- >&- 2>&-'; do
  d=$(zr_dir closed)
  printf 'wait:10 S-F10\n' > "$d/keys.txt"
  zr_rc=0
  (cd "$d" && eval "env ZOTREL_DISPLAY=none ZOTREL_KEYS=\"$d/keys.txt\" ZOTREL_VCD=\"$d/run.vcd\" \
     ZOTREL_PORTLOG=\"$d/port.log\" timeout -k 5 30 \"$ZOTREL_BIN\" ../start.dat $closed") || zr_rc=$?
  zr_expect_rc "closed $closed: exit code" 0 "$d"
  zr_expect_eq "closed $closed: the VCD begins with its header" '$version ZOTREL $end' "$(head -n 1 "$d/run.vcd")"
  zr_expect_eq "closed $closed: no banner in the recordings" 0 "$(cat "$d/run.vcd" "$d/port.log" | grep -c 'ZOTREL.EXE')"
  zr_expect_eq "closed $closed: the port log ends with the idle levels" "27" "$(zr_last_out "$d/port.log" 32)"
done

zr_finish
