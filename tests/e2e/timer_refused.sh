# The timer thread cannot be created (a task limit: here RLIMIT_NPROC of one task, for which
# root's processes run as nobody, since the limit does not bind root; or, where nobody cannot
# reach the program, a pthread_create that fails, preloaded). /T mode is then a failed
# start-up: exit code 1 and the reason on standard error, no line driven. The software loop
# needs no thread and runs under the same limit.
source "$ZOTREL_TESTLIB/zotrel.sh"

# LeakSanitizer needs a thread of its own at exit, which the limit refuses as well
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

d=$(zr_dir refused)
chmod 755 "$zr_root"; chmod 777 "$d"   # nobody works in it
echo S-F10 > "$d/quit.keys"
chmod 644 "$d/quit.keys"

limited=()
if [ "$(id -u)" = 0 ]; then
  limited=(setpriv --reuid=65534 --regid=65534 --clear-groups prlimit --nproc=1)
  "${limited[@]}" test -x "$ZOTREL_BIN" || limited=()
else
  limited=(prlimit --nproc=1)   # this user's other processes count: no thread can be added
fi
if [ ${#limited[@]} -eq 0 ]; then
  if grep -q -a -e __asan_init -e __tsan_init "$ZOTREL_BIN"; then
    echo "skipped: nobody cannot reach the program, and a sanitizer build takes no preloaded library"
    zr_finish
  fi
  cat > "$d/nothread.c" << 'C'
#include <errno.h>
#include <pthread.h>
int pthread_create(pthread_t* t, const pthread_attr_t* a, void* (*f)(void*), void* arg) {
  (void)t; (void)a; (void)f; (void)arg;
  return EAGAIN;
}
C
  gcc -shared -fPIC -o "$d/nothread.so" "$d/nothread.c" || { zr_fail "cannot build the failing pthread_create"; zr_finish; }
  limited=(env LD_PRELOAD="$d/nothread.so")
fi

rc=0
(cd "$d" && exec timeout -k 1 20 "${limited[@]}" env ZOTREL_DISPLAY=none ZOTREL_PORTLOG="$d/port.log" "$ZOTREL_BIN" /T1 \
   < /dev/null > "$d/stdout" 2> "$d/stderr") || rc=$?
zr_expect_eq "/T1, no thread: exit code" 1 "$rc"
zr_expect_eq "/T1, no thread: the reason" \
  "zotrel: the timer thread cannot start: Resource temporarily unavailable (a limit on tasks: ulimit -u, a cgroup's pids.max, a service's TasksMax)" \
  "$(zr_stderr "$d/stderr")"
zr_expect_eq "/T1, no thread: no line driven" "" "$(zr_outs "$d/port.log" 40)"

rm -f "$d/port.log"
rc=0
(cd "$d" && exec timeout -k 1 20 "${limited[@]}" env ZOTREL_DISPLAY=none ZOTREL_KEYS="$d/quit.keys" ZOTREL_PORTLOG="$d/port.log" \
   "$ZOTREL_BIN" < /dev/null > "$d/stdout" 2> "$d/stderr") || rc=$?
zr_expect_eq "software loop under the same limit: exit code" 0 "$rc"
zr_expect_eq "software loop under the same limit: the idle level last" 00 "$(zr_last_out "$d/port.log" 40)"

zr_finish
