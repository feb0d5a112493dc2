# Every signal whose default ends the process, sent mid-run, quits in order and then ends the
# process by that same signal: SIGQUIT, SIGTRAP, SIGUSR1, SIGUSR2, SIGALRM, SIGSTKFLT, SIGIO,
# SIGXCPU, SIGVTALRM, SIGPROF, SIGPWR, SIGSYS and the real-time signals. Headless with /T1:
# the port log ends with the idle levels (printer data 0x00, then the 8251 command 0x27) and
# no tick after them, and the VCD's last moments are in it (the lines at rest); in the
# software loop the VCD ends with the lines at rest. The wait status is the signal's own;
# SIGQUIT, SIGSYS, SIGTRAP and SIGXCPU dump core where the limit allows it. SIGPIPE and SIGXFSZ
# stay ignored: the program goes on. ZOTREL.DAT is never touched.
# labels: threads
source "$ZOTREL_TESTLIB/zotrel.sh"

slow=$zr_root/slow.dat   # a slow table: the lines change seldom, the recordings stay small
zr_table "$slow" 1 "3 5" "0 0"
zr_start_table "$zr_root/start.dat"

# run_signalled DIR SIGNAL BINARY ARG...: BINARY (zotrel) in DIR, the signal once it drives the lines; prints
# "signal N core|nocore" or "exit N" from the wait status, "running" if it did not end in 20 s
run_signalled() {
  local dir=$1 sig=$2; shift 2
  python3 - "$dir" "$sig" "$@" << 'PY'
import os, resource, signal, subprocess, sys, time
d, sig, binary, args = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]  # binary "control": see below
number = int(subprocess.run(["bash", "-c", "kill -l " + sig], capture_output=True, text=True).stdout)
soft, hard = resource.getrlimit(resource.RLIMIT_CORE)
def limits():
    resource.setrlimit(resource.RLIMIT_CORE, (hard, hard))  # a core where the system allows one
if binary == "control":   # a shell that ends itself by the signal: whether this system dumps a core at all
    p = subprocess.Popen(["sh", "-c", "kill -s %s $$" % sig], cwd=d, preexec_fn=limits)
    _, status = os.waitpid(p.pid, 0)
    print("core" if os.WIFSIGNALED(status) and os.WCOREDUMP(status) else "nocore")
    sys.exit()
timer = "/T1" in args   # the software loop writes the ports millions of times a second: no port log
env = dict(os.environ, ZOTREL_DISPLAY="none", ZOTREL_VCD=d + "/lines.vcd")
if timer: env["ZOTREL_PORTLOG"] = d + "/port.log"
with open(d + "/stdout", "wb") as out, open(d + "/stderr", "wb") as err:
    p = subprocess.Popen([binary] + args, cwd=d, env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                         preexec_fn=limits)
    log = d + "/port.log"
    for _ in range(400):   # it drives the lines: the port log has ticks in it, or the banner is out
        if timer and os.path.exists(log) and open(log).read().count(" out 40 ") >= 20: break
        if not timer and os.path.getsize(d + "/stdout") > 0: break
        time.sleep(0.05)
    time.sleep(0.2)
    os.kill(p.pid, number)
    for _ in range(400):
        pid, status = os.waitpid(p.pid, os.WNOHANG)
        if pid: break
        time.sleep(0.05)
    else:
        p.kill(); p.wait(); print("running"); sys.exit()
if os.WIFSIGNALED(status):
    print("signal %d %s" % (os.WTERMSIG(status), "core" if os.WCOREDUMP(status) else "nocore"))
else:
    print("exit %d" % os.WEXITSTATUS(status))
PY
}

# the final value of each of d0..d7, rts, dtr in a VCD, as "d0..d7 rts dtr" bits
vcd_final() {
  awk '/^\$var/ { name[$4] = $5 } /^[01][a-z]$/ { v[substr($0, 2)] = substr($0, 1, 1) }
       END { for (c in name) val[name[c]] = v[c]
             printf "%s%s%s%s%s%s%s%s %s%s\n", val["d0"], val["d1"], val["d2"], val["d3"], val["d4"],
                    val["d5"], val["d6"], val["d7"], val["rts"], val["dtr"] }' "$1"
}

# a sanitizer build turns core dumps off for itself: there only the signal is checked
sanitized=no
grep -q -a -E '__(tsan|asan)_init' "$ZOTREL_BIN" && sanitized=yes
d=$(zr_dir core-control)
cores=$(run_signalled "$d" QUIT control)   # where this system writes no core, none is asked of zotrel
# signal | dumps core by default
while read -r sig core; do
  for mode in timer loop; do
    [ $mode = loop ] && [ "$sig" != QUIT ] && [ "$sig" != USR1 ] && [ "$sig" != RTMIN ] && continue
    d=$(zr_dir "$mode-$sig")
    cp "$slow" "$d/slow.dat"; cp "$zr_root/start.dat" "$d/ZOTREL.DAT"
    args=(slow.dat); [ $mode = timer ] && args=(/T1 slow.dat)
    what="$mode, SIG$sig"
    n=$(kill -l "$sig")
    wanted="signal $n nocore"
    [ "$core" = yes ] && [ "$cores" = core ] && wanted="signal $n core"
    ended=$(run_signalled "$d" "$sig" "$ZOTREL_BIN" "${args[@]}")
    [ $sanitized = yes ] && wanted=${wanted% *} ended=${ended% *}
    zr_expect_eq "$what: the end by the signal itself" "$wanted" "$ended"
    if [ $mode = timer ]; then
      last=$(grep -E ' out (40|32) ' "$d/port.log" | tail -n 2 | awk '{ print tolower($3), tolower($4) }' | tr '\n' ' ')
      zr_expect_eq "$what: the last port writes" "40 00 32 27 " "$last"
    fi
    zr_expect_eq "$what: the VCD ends with the lines at rest (d0..d7 rts dtr)" "00000000 11" "$(vcd_final "$d/lines.vcd")"
    zr_expect_file "$what: ZOTREL.DAT untouched" "$zr_root/start.dat" "$d/ZOTREL.DAT"
    [ -s "$d/stderr" ] && sed 's/^/  stderr: /' "$d/stderr" | head -3
    rm -rf "$d"
  done
done << 'SIGNALS'
QUIT yes
TRAP yes
USR1 no
USR2 no
ALRM no
STKFLT no
IO no
XCPU yes
VTALRM no
PROF no
PWR no
SYS yes
RTMIN no
RTMIN+1 no
RTMAX-1 no
RTMAX no
SIGNALS

# SIGPIPE and SIGXFSZ are ignored: a write they would stop fails instead, the lines go on
for sig in PIPE XFSZ; do
  d=$(zr_dir "ignored-$sig")
  zr_start "$d" /T1
  for _ in $(seq 100); do [ -s "$d/stdout" ] && break; sleep 0.05; done
  sleep 0.3
  kill -"$sig" "$zr_pid"
  sleep 0.3
  if kill -0 "$zr_pid" 2> /dev/null; then zr_pass; else zr_fail "SIG$sig ended the program"; fi
  kill -TERM "$zr_pid"
  rc=0; wait "$zr_pid" || rc=$?
  zr_expect_eq "SIG$sig, then SIGTERM: exit code" 0 "$rc"
done

zr_finish
