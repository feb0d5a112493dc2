# A refused start keeps the program's own message on standard output exactly, and one English
# line on standard error follows it with the file, the line and the reason. --help and -h print
# the help; an absolute path read as an option is answered with the path that loads it.
source "$ZOTREL_TESTLIB/zotrel.sh"

F=$ZOTREL_FIXTURES/cli
readErr='Err:正常に読み出せませんでした'
badDefault='Err:ﾌｧｲﾙのﾃﾞｰﾀに異常があります'
range='Err:/Tｵﾌﾟｼｮﾝの範囲は 0.1～20 (mS)です'
help=$(tail -n +2 "$F/help.out"; printf x); help=${help%x}
bom=$'\xef\xbb\xbf'

# the files every case finds in its working directory
plant() {
  local d=$1
  printf '# ZOTREL\n\nA two-channel pulse-train generator.\n' > "$d/README.md"
  printf 'ZOTREL DATA FILE\r\n1\r\n0\t0\r\n' > "$d/header-only.dat"
  zr_table "$d/big.dat" 1 "1 1" "0 0"
  sed -i '12s/^1\t1/1\t99999/' "$d/big.dat"       # line 12: ch2 of entry 9
  printf '%sZOTREL DATA FILE\r\n1\r\n' "$bom" > "$d/bom.dat"
  printf 'zotrel data file\r\n1\r\n' > "$d/lower.dat"
  printf 'ZOTREL DATA FILE\r\n0\t\t;wait\r\n' > "$d/mult0.dat"
  printf 'ZOTREL DATA FILE\r\n1\r\n0\t-1\t;0\r\n' > "$d/delay.dat"
  printf 'ZOTREL DATA FILE\r\n1\r\n0\t0\r\n7\r\n' > "$d/one.dat"
  : > "$d/empty.dat"
  mkdir "$d/folder.dat"
  mkfifo "$d/fifo.dat"
}

# what | rc | the arguments (one word each, blank-separated) | standard output after the banner (\n: a line end) | standard error
while IFS='|' read -r what rc args out err; do
  d=$(zr_dir "$what")
  plant "$d"
  read -r -a argv <<< "$args"
  zr_run "$d" "S-F10" "${argv[@]}"
  zr_expect_rc "$what: exit code" "$rc" "$d"
  { cat "$F/banner.out"; printf '%b' "$out"; } > "$d/expected"
  zr_expect_file "$what: standard output" "$d/expected" "$d/stdout"
  zr_expect_eq "$what: standard error" "$err" "$(cat "$d/stderr")"
done <<CASES
missing|1|missing.dat|Data file : missing.dat\n$readErr\n|zotrel: missing.dat: no such file
a readme|1|README.md|Data file : README.md\n$readErr\n|zotrel: README.md: line 1: "# ZOTREL" is not the header "ZOTREL DATA FILE": this is not a ZOTREL data file
above|1|big.dat|Data file : big.dat\n$readErr\n|zotrel: big.dat: line 12: 99999 is above 9999 (ch2, entry 9, -9998 to 9999)
a directory|1|folder.dat|Data file : folder.dat\n$readErr\n|zotrel: folder.dat: is a directory
a fifo|1|fifo.dat|Data file : fifo.dat\n$readErr\n|zotrel: fifo.dat: is not a plain file (a FIFO, a socket or a device)
a byte order mark|1|bom.dat|Data file : bom.dat\n$readErr\n|zotrel: bom.dat: line 1: starts with a UTF-8 byte order mark (save it without one: the first line must be "ZOTREL DATA FILE")
lower case|1|lower.dat|Data file : lower.dat\n$readErr\n|zotrel: lower.dat: line 1: the header must be "ZOTREL DATA FILE" in capitals
multiplier 0|1|mult0.dat|Data file : mult0.dat\n$readErr\n|zotrel: mult0.dat: line 2: 0 is below 1 (the clock multiplier, 1 to 9999)
start delay|1|delay.dat|Data file : delay.dat\n$readErr\n|zotrel: delay.dat: line 3: -1 is below 0 (ch2's start delay, 0 to 9998)
one number|1|one.dat|Data file : one.dat\n$readErr\n|zotrel: one.dat: line 4: one number where two are wanted (ch1 and ch2 of entry 1)
empty|1|empty.dat|Data file : empty.dat\n$readErr\n|zotrel: empty.dat: is empty (a data file begins with the line "ZOTREL DATA FILE")
the second file|1|header-only.dat big.dat|Data file : header-only.dat\nData file : big.dat\n$readErr\n|zotrel: big.dat: line 12: 99999 is above 9999 (ch2, entry 9, -9998 to 9999)
a dash word|1|--version|Data file : --version\n$readErr\n|zotrel: --version: no such file (an argument that begins with - is a file name; the options are /T[period] and /?)
above 20 ms|1|/T25|$range\n|zotrel: /T25: the period 25 is above 20.0 ms
below 0.1 ms|1|/T0.05|$range\n|zotrel: /T0.05: the period 0.05 is below 0.1 ms
no number|1|/Tabc|$range\n|zotrel: /Tabc: "abc" is no number: the period is 0.1 to 20.0 (ms), as /T2.5
a number cut short|1|/T0x10|$range\n|zotrel: /T0x10: the period 0 is below 0.1 ms (the period is read up to "x10")
not an option|1|/x|Err:ｵﾌﾟｼｮﾝ指定が間違っています (/x ?)\n|zotrel: /x: not an option: the options are /T[period] and /? (and --help)
good|0|header-only.dat|Data file : header-only.dat\n|
CASES

# the help, as /? gives it
for args in --help -h "header-only.dat --help" "-h /x"; do
  d=$(zr_dir "help${args//[ \/]/_}")
  plant "$d"
  read -r -a argv <<< "$args"
  zr_run "$d" "S-F10" "${argv[@]}"
  zr_expect_rc "$args: exit code" 0 "$d"
  { cat "$F/banner.out"; [ "${argv[0]}" = header-only.dat ] && echo "Data file : header-only.dat"; printf '%s' "$help"; } > "$d/expected"
  zr_expect_file "$args: standard output" "$d/expected" "$d/stdout"
  zr_expect_eq "$args: standard error" "" "$(cat "$d/stderr")"
done

# ZOTREL.DAT: refused with the program's message and the reason; missing or no plain file, the
# start table plays and start-up says so
for c in "bad|1|big.dat|$badDefault\n|zotrel: ZOTREL.DAT: line 12: 99999 is above 9999 (ch2, entry 9, -9998 to 9999)" \
         "bom|1|bom.dat|$badDefault\n|zotrel: ZOTREL.DAT: line 1: starts with a UTF-8 byte order mark (save it without one: the first line must be \"ZOTREL DATA FILE\")" \
         "none|0||| zotrel: no data file named and no ZOTREL.DAT here: playing the start table (start delays 0, every phase 1, clock multiplier 1)" \
         "folder|0|folder.dat||zotrel: ZOTREL.DAT: is a directory: playing the start table (start delays 0, every phase 1, clock multiplier 1)"; do
  IFS='|' read -r what rc source out err <<< "$c"
  err=${err# }
  d=$(zr_dir "default-$what")
  plant "$d"
  [ -n "$source" ] && mv "$d/$source" "$d/ZOTREL.DAT"
  zr_run "$d" "S-F10"
  zr_expect_rc "default $what: exit code" "$rc" "$d"
  { cat "$F/banner.out"; printf '%b' "$out"; } > "$d/expected"
  zr_expect_file "default $what: standard output" "$d/expected" "$d/stdout"
  zr_expect_eq "default $what: standard error" "$err" "$(cat "$d/stderr")"
done

# both to one file, as from cron: the program's message first, its reason after it
d=$(zr_dir together)
plant "$d"
(cd "$d" && env ZOTREL_DISPLAY=none timeout -k 1 10 "$ZOTREL_BIN" big.dat < /dev/null > log 2>&1) || true
zr_expect_eq "one file: the message, then its reason" \
  "Data file : big.dat|$readErr|zotrel: big.dat: line 12: 99999 is above 9999 (ch2, entry 9, -9998 to 9999)" \
  "$(tail -n +2 "$d/log" | paste -sd '|')"

# another user who may not read the file is told so
d=$(zr_dir unreadable)
plant "$d"
chmod 0711 "$zr_root" "$d"
chmod 0600 "$d/header-only.dat"
rc=0
(cd "$d" && exec setpriv --reuid=nobody --regid=nogroup --clear-groups env ZOTREL_DISPLAY=none \
   timeout -k 1 10 "$ZOTREL_BIN" header-only.dat < /dev/null > /dev/null 2> "$zr_root/unreadable.err") || rc=$?
zr_expect_eq "unreadable: exit code" 1 "$rc"
zr_expect_eq "unreadable: the reason" "zotrel: header-only.dat: permission denied" "$(cat "$zr_root/unreadable.err")"
chmod 0700 "$zr_root"

# an absolute path begins with /: it is an option, and the hint names the path from here that
# loads the file; that path does load it
d=$(zr_dir hint)
mkdir -p "$d/deep/er"
zr_table "$d/pattern.dat" 7 "2 2" "0 0"
for arg in "$d/pattern.dat"; do
  zr_run "$d/deep/er" "S-F10" /T1 "$arg"
  zr_expect_rc "hint: exit code" 1 "$d"
  up=$(realpath --relative-to="$(cd "$d/deep/er" && pwd -P)" "$d/pattern.dat")
  case $arg in /t*|/T*) first="$range" ;; *) first="Err:ｵﾌﾟｼｮﾝ指定が間違っています ($arg ?)" ;; esac
  zr_expect_eq "hint: standard output" "$first" "$(tail -n +2 "$d/deep/er/stdout")"
  zr_expect_eq "hint: standard error" \
    "zotrel: $arg is a file, but an argument that begins with / is an option: to load it, write $up (a path from the working directory)" \
    "$(cat "$d/deep/er/stderr")"
  hinted=$(sed -n 's/.* write \(.*\) (a path from the working directory)$/\1/p' "$d/deep/er/stderr")
  zr_run "$d/deep/er" "F10" /T1 "$hinted"
  zr_expect_rc "hint: the hinted path loads" 0 "$d/deep/er"
  zr_expect_eq "hint: the table it loaded" "7" "$(sed -n '2s/\t.*//p' "$d/deep/er/ZOTREL.DAT")"
done
# from / the hint is the path with ./ in front
rc=0
(cd / && exec env ZOTREL_DISPLAY=none timeout -k 1 10 "$ZOTREL_BIN" "$d/pattern.dat" < /dev/null > /dev/null 2> "$d/root.err") || rc=$?
zr_expect_eq "hint from /" \
  "zotrel: $d/pattern.dat is a file, but an argument that begins with / is an option: to load it, write .$d/pattern.dat (a path from the working directory)" \
  "$(cat "$d/root.err")"

zr_finish
