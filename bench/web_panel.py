#!/usr/bin/python3
# The web panel in a real browser (Debian's chromium, headless): a key typed in the page until
# the page's picture shows it (p50, p99, max), the bytes a second an open page is sent with
# nothing changing (the outputs off: the monitor's traces flat) and while the monitor scrolls at
# /T1, and ZOTREL's CPU with one idle page open against none (whole, and without the timer thread's,
# whose spin moves with the margin it learns). Runs in a network namespace of its
# own (unshare -rn), loopback only.
#   /usr/bin/python3 bench/web_panel.py [keys = 300] [seconds = 10]
# Pin it as the other benchmarks: taskset -c N /usr/bin/python3 bench/web_panel.py
import os, sys, time

if not os.environ.get("ZOTREL_BENCH_NS"):
    os.environ["ZOTREL_BENCH_NS"] = "1"
    os.execvp("unshare", ["unshare", "-rn", "sh", "-c", 'ip link set lo up && exec "$0" "$@"', sys.executable] + sys.argv)

from benchlib import client, figures, start
from scpi import free_port, query_raw
from browser import chromium, open_panel, page_state

keys = int(sys.argv[1]) if len(sys.argv) > 1 else 300
seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 10


def stat_seconds(path):
    with open(path) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    """The process's CPU seconds, and those of its threads but the timer's: the timer thread's
    spin follows the margin it learns from this machine's sleeps, which moves by a per cent of a
    core from one run to the next and would hide what a page costs."""
    whole, others = stat_seconds("/proc/%d/stat" % pid), 0.0
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            if open("/proc/%d/task/%s/comm" % (pid, tid)).read().strip() != "zotrel-timer":
                others += stat_seconds("/proc/%d/task/%s/stat" % (pid, tid))
        except OSError:
            pass   # a thread that ended meanwhile
    return whole, others


def cpu_share(pid, span):
    (a, a_others), t = cpu_seconds(pid), time.monotonic()
    time.sleep(span)
    b, b_others = cpu_seconds(pid)
    took = time.monotonic() - t
    return 100.0 * (b - a) / took, 100.0 * (b_others - a_others) / took


http = free_port()
proc, port, work = start(["/T1"], env={"ZOTREL_HTTP": "127.0.0.1:%d" % http})
s = client(port)
query_raw(s, "*IDN?")
b = chromium()
print("zotrel /T1, chromium %s, load %s" % (b.capabilities.get("browserVersion"), open("/proc/loadavg").read().split()[:3]))

# CPU with no page, then with one idle page (the outputs off: nothing changes but the figures)
query_raw(s, "OUTP OFF;*OPC?")
time.sleep(1)
none = cpu_share(proc.pid, seconds)
open_panel(b, "http://127.0.0.1:%d/" % http)
time.sleep(1)
before = page_state(b, "bytes")[0]
t = time.monotonic()
one = cpu_share(proc.pid, seconds)
idle_rate = (page_state(b, "bytes")[0] - before) / (time.monotonic() - t)
print("  CPU: no page %.2f %%, one idle page %.2f %% of a core (%+.2f)" % (none[0], one[0], one[0] - none[0]))
print("  CPU but the timer thread's: no page %.2f %%, one idle page %.2f %% (%+.2f)" % (none[1], one[1], one[1] - none[1]))
print("  bytes to an idle page (outputs off): %.0f B/s" % idle_rate)

query_raw(s, "OUTP ON;*OPC?")
time.sleep(1)
before, t = page_state(b, "bytes")[0], time.monotonic()
time.sleep(seconds)
print("  bytes while the monitor scrolls at /T1: %.0f B/s" % ((page_state(b, "bytes")[0] - before) / (time.monotonic() - t)))

# key to picture: PageUp and PageDown in turn on the cursor's entry, each redraws it
ms = []
for i in range(keys):
    name = "PageUp" if i % 2 == 0 else "PageDown"
    ms.append(b.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "const t0 = performance.now();"
        "zotrel.onScreen = () => { zotrel.onScreen = null; done(performance.now() - t0); };"
        "zotrel.key('%s');" % name))
print("  key typed in the page -> its picture shows it: %s (%d keys)" % (figures([m * 1000 for m in ms]), keys))
b.quit()
proc.terminate()
proc.wait()
