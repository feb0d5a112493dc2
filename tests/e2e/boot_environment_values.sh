# Every ZOTREL_* variable with an empty, a malformed and an out-of-range value: one line on
# standard error naming the variable, nothing on standard output, exit code 1, and nothing
# started (no banner, no recording made). Device and file names are opened as given, never
# handed to a shell: names full of shell syntax reach the system as they are.
source "$ZOTREL_TESTLIB/zotrel.sh"

d=$(zr_dir env)
cd "$d" || exit 1
printf 'S-F10\n' > quit.keys
printf 'wait:1234567890\n' > big.keys
printf 'Up\nms:-1\n' > negative.keys
printf '\xff\xfe\n' > binary.keys
mkdir adir

# env_case VARIABLE KIND VALUE [NEEDLE]: NEEDLE (default the variable's name) must be in the message
env_case() {
  local var=$1 kind=$2 value=$3 needle=${4:-$1}
  rm -f out.txt err.txt recorded.log pwned
  local rc=0
  env -u DISPLAY -u WAYLAND_DISPLAY ZOTREL_DISPLAY=none ZOTREL_KEYS=quit.keys \
    ZOTREL_PORTLOG="$d/recorded.log" "$var=$value" \
    timeout -k 5 30 "$ZOTREL_BIN" < /dev/null > out.txt 2> err.txt || rc=$?
  local what="$var=\"$value\" ($kind)"
  zr_expect_eq "$what: exit code" 1 "$rc"
  zr_expect_eq "$what: standard output" "" "$(cat out.txt)"
  zr_expect_eq "$what: lines on standard error" 1 "$(wc -l < err.txt)"
  case $(cat err.txt) in
    *"$needle"*) zr_pass ;;
    *) zr_fail "$what: message [$(cat err.txt)] does not hold [$needle]" ;;
  esac
  [ -e pwned ] && zr_fail "$what: a shell ran the value"
  [ "$var" != ZOTREL_PORTLOG ] && [ -s recorded.log ] && zr_fail "$what: the port log was written: the machine ran"
  return 0
}

shell='$(touch pwned)`touch pwned`;touch pwned'
while IFS='|' read -r var kind value needle; do
  [ -z "$var" ] && continue
  [ "$value" = '""' ] && value=
  needle=${needle:-$var}
  env_case "$var" "$kind" "${value//SHELL/$shell}" "${needle//SHELL/$shell}"
done <<'TABLE'
ZOTREL_DISPLAY|empty|""
ZOTREL_DISPLAY|malformed|SDL
ZOTREL_DISPLAY|malformed|none 
ZOTREL_DISPLAY|out of range|vga
ZOTREL_SCALE|empty|""
ZOTREL_SCALE|malformed|2x
ZOTREL_SCALE|malformed| 2
ZOTREL_SCALE|out of range|0
ZOTREL_SCALE|out of range|9
ZOTREL_SCALE|out of range|-1
ZOTREL_SCALE|out of range|99999999999
ZOTREL_SERIAL|empty|""
ZOTREL_SERIAL|malformed|SHELL|SHELL
ZOTREL_SERIAL|out of range|/dev/nonexistent-tty
ZOTREL_SERIAL|out of range|/dev/null|not a serial port
ZOTREL_SERIAL|out of range|adir|Is a directory
ZOTREL_PARPORT|empty|""
ZOTREL_PARPORT|malformed|SHELL|SHELL
ZOTREL_PARPORT|out of range|/dev/nonexistent-parport
ZOTREL_PARPORT|out of range|/dev/null|not a ppdev
ZOTREL_GPIO|empty|""
ZOTREL_GPIO|malformed|/dev/gpiochip0
ZOTREL_GPIO|malformed|/dev/gpiochip0:
ZOTREL_GPIO|malformed|/dev/gpiochip0:x=d0
ZOTREL_GPIO|malformed|/dev/gpiochip0:17=d9
ZOTREL_GPIO|malformed|/dev/gpiochip0:17=d0,17=d1|given twice
ZOTREL_GPIO|malformed|SHELL:17=d0|SHELL
ZOTREL_GPIO|out of range|/dev/gpiochip0:99999999999=d0
ZOTREL_GPIO|out of range|/dev/nonexistent-chip:17=d0
ZOTREL_GPIO|out of range|/dev/null:17=d0|not a GPIO
ZOTREL_VCD|empty|""
ZOTREL_VCD|malformed|nowhere/x.vcd
ZOTREL_VCD|out of range|adir|Is a directory
ZOTREL_PORTLOG|empty|""
ZOTREL_PORTLOG|malformed|nowhere/p.log
ZOTREL_PORTLOG|out of range|adir|Is a directory
ZOTREL_TIMER_CLOCK|empty|""
ZOTREL_TIMER_CLOCK|malformed|fast
ZOTREL_TIMER_CLOCK|malformed|2.45760
ZOTREL_TIMER_CLOCK|out of range|0
ZOTREL_TIMER_CLOCK|out of range|8
ZOTREL_PIC_MASKS|empty|""
ZOTREL_PIC_MASKS|malformed|zz
ZOTREL_PIC_MASKS|malformed|0g:00
ZOTREL_PIC_MASKS|malformed|00:00:00
ZOTREL_PIC_MASKS|out of range|100:00
ZOTREL_PIC_MASKS|out of range|00:1FF
ZOTREL_KEYS|empty|""
ZOTREL_KEYS|malformed|binary.keys|unknown word
ZOTREL_KEYS|malformed|negative.keys|line 2
ZOTREL_KEYS|out of range|big.keys|wait:1234567890
ZOTREL_KEYS|out of range|missing.keys|No such file
ZOTREL_KEYS|out of range|adir|Is a directory
ZOTREL_HARDCOPY|empty|""
ZOTREL_HARDCOPY|malformed|copy-%s.png
ZOTREL_HARDCOPY|malformed|copy-%n.png
ZOTREL_HARDCOPY|malformed|copy-%.png
ZOTREL_HARDCOPY|out of range|copy-%d-%d.png
ZOTREL_HARDCOPY|out of range|copy-%99999d.png
ZOTREL_STATS|empty|""
ZOTREL_STATS|malformed|nowhere/s.json
ZOTREL_STATS|out of range|adir|Is a directory
ZOTREL_ALLOW|empty|""
ZOTREL_ALLOW|malformed|10.1.2.3,,::1|empty item
ZOTREL_ALLOW|malformed|10.1.2.3,|empty item
ZOTREL_ALLOW|malformed|host.example|neither an IPv4 nor an IPv6 address
ZOTREL_ALLOW|malformed|10.1.2.3 |neither an IPv4 nor an IPv6 address
ZOTREL_ALLOW|malformed|[::1]|neither an IPv4 nor an IPv6 address
ZOTREL_ALLOW|malformed|SHELL|SHELL
ZOTREL_ALLOW|malformed|192.168.5.7/24|the network is 192.168.5.0/24
ZOTREL_ALLOW|out of range|10.0.0.0/33|0..32
ZOTREL_ALLOW|out of range|fd00::/129|0..128
ZOTREL_ALLOW|out of range|10.1.2.256|neither an IPv4 nor an IPv6 address
ZOTREL_MDNS|empty|""
ZOTREL_MDNS|malformed|tab	name|control character
ZOTREL_MDNS|out of range|1234567890123456789012345678901234567890123456789012345678901234|at most 63 bytes
ZOTREL_MDNS|out of range|Bench|nothing to announce
TABLE

# names with blanks and shell syntax are files of exactly that name
odd='rec $(x) `y`;z &.vcd'
rm -f pwned
zr_rc=0
env ZOTREL_DISPLAY=none ZOTREL_KEYS=quit.keys ZOTREL_VCD="$odd" ZOTREL_STATS="$odd.json" \
  timeout -k 5 30 "$ZOTREL_BIN" /T5 > /dev/null 2> err.txt || zr_rc=$?
zr_expect_rc "odd file names: exit code" 0 "$d"
zr_expect_eq "odd file names: the VCD has that name" yes "$([ -s "$odd" ] && echo yes)"
zr_expect_eq "odd file names: the statistics have that name" yes "$([ -s "$odd.json" ] && echo yes)"
zr_expect_eq "odd file names: no shell ran" no "$([ -e pwned ] && echo yes || echo no)"

# the program never starts a shell or another program: no such call in its source
src=$(cd "$ZOTREL_FIXTURES/../.." && pwd)
calls=$(grep -rnE '\b(system|popen|execl|execlp|execle|execv|execvp|execvpe|posix_spawnp?|wordexp)[[:space:]]*\(' \
          "$src"/app "$src"/pattern "$src"/output "$src"/display "$src"/platform "$src"/tools/programs 2>/dev/null)
zr_expect_eq "no call that starts a shell or a program" "" "$calls"

zr_finish
