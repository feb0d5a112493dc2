# What the remote benchmarks share: the zotrel program to run ($ZOTREL_BIN, or build/zotrel
# beside this folder), the tests' socket helpers, and one way to print a latency spread.
import os, sys

here = os.path.dirname(os.path.abspath(__file__))
binary = os.environ.get("ZOTREL_BIN") or os.path.join(here, "..", "build", "zotrel")
os.environ.setdefault("ZOTREL_BIN", binary)
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e", "lib"))


def figures(us):
    us.sort()
    return "p50 %7.1f  p99 %7.1f  max %8.1f us" % (us[len(us) // 2], us[int(len(us) * 0.99)], us[-1])
