# MMEMory's names from a real client: every length up to 255 bytes stores, new and replaced,
# and loads back; a name with a control character is refused (-257) and nothing is made; no
# store leaves its new file's temporary name behind.
# labels: threads
source "$ZOTREL_TESTLIB/zotrel.sh"
export PYTHONPATH="$ZOTREL_TESTLIB${PYTHONPATH:+:$PYTHONPATH}"
zr_handover   # the Python below removes the scratch directory at its exit
exec /usr/bin/python3 - <<'PY'
import os
from scpi import *

d = workdir("names")
z = Zotrel(d)
s = z.raw()
table = query_raw(s, "CH1:DATA?")
before = set(os.listdir(d))
for length in (250, 251, 252, 253, 254, 255):
    name = "N%03d" % length + "x" * (length - 4)
    for what in ("new", "replaced"):
        expect_eq("%d bytes, %s: stored" % (length, what), '0,"No error"',
                  query_raw(s, 'MMEM:STOR "%s";SYST:ERR?' % name))
    expect("%d bytes: the file is there under its name" % length, os.path.isfile(os.path.join(d, name)))
    expect_eq("%d bytes: loaded back" % length, '0,"No error";' + table,
              query_raw(s, 'MMEM:LOAD "%s";SYST:ERR?;CH1:DATA?' % name))
made = set(os.listdir(d)) - before
for bad in ("a\x01b.dat", "tab\tname", "esc\x1b[2J", "del\x7f", "bell\x07"):
    for command in ("MMEM:STOR", "MMEM:LOAD"):
        expect_eq("%s %r: refused" % (command, bad), "-257",
                  query_raw(s, '%s "%s";SYST:ERR?' % (command, bad)).split(",")[0])
expect_eq("nothing made for the refused names", made, set(os.listdir(d)) - before)
expect_eq("no temporary left", [], [n for n in os.listdir(d) if n.startswith(".zotrel-") and n.endswith(".tmp")])
s.close()
expect_eq("SIGTERM ends it with code 0", 0, z.stop())
finish()
PY
