#!/usr/bin/python3
# *TRG over TCP to the first line change, against a headless ZOTREL at /T0.1 and /T1: a raw
# socket sends *TRG to an armed burst of one cycle, then asks LIN? until the printer byte is
# the sequencer's (D5..D7 high). The time from the send to that answer bounds the trigger's
# path from above (it holds one LIN? round trip more); beside it, ZOTREL's own figure from the
# command's execution to the first change (the stats file's trigger_to_change_max_ns).
# The burst is one cycle of 250 ticks, long enough for LIN? to see it.
#   /usr/bin/python3 bench/scpi_trigger.py [runs = 40]
# The zotrel program is $ZOTREL_BIN, or build/zotrel beside this folder.
import json, os, sys, time

from benchlib import client, figures, start
from scpi import query_raw  # noqa: E402

runs = int(sys.argv[1]) if len(sys.argv) > 1 else 40


for period in ("/T0.1", "/T1"):
    proc, port, work = start([period], env={"ZOTREL_STATS": "{work}/stats.json"})
    stats = os.path.join(work, "stats.json")
    s = client(port)
    query_raw(s, "CH1:DATA 0,250,0; CH2:DATA 0,0; BURS:COUN 1; TRIG:SOUR BUS; INIT:CONT ON; INIT; RUN?")  # *OPC? would wait for the run it armed
    took = []
    for r in range(runs):
        while not query_raw(s, "RUN?").startswith("ARMED"):
            time.sleep(0.0005)
        time.sleep(0.0003 + (r % 7) * 0.00017)  # somewhere between two ticks
        t0 = time.monotonic_ns()
        s.sendall(b"*TRG\n")
        while True:
            printer = int(query_raw(s, "LIN?").split(",")[0])
            if printer & 0xE0 == 0xE0:
                break
        took.append((time.monotonic_ns() - t0) / 1000.0)
    s.close()
    proc.terminate()
    proc.wait()
    own = json.load(open(stats)).get("trigger_to_change_max_ns", 0) / 1000.0
    print("*TRG over TCP %-5s runs %d  send to LIN? showing the change: %s   (execution to change, max: %.1f us)"
          % (period, len(took), figures(took), own))
