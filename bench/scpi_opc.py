#!/usr/bin/python3
# *TRG;*OPC? over TCP against a headless ZOTREL at /T1: an armed burst of 3 cycles of 10 ticks
# (30 ms) is triggered and waited for in one message; the time from the send to the answer,
# less the burst's own 30 ticks at the period the 8253 achieves, is how late the wait answers
# after the burst's end (the run's last tick, the editor's flow woken, the answer sent).
#   /usr/bin/python3 bench/scpi_opc.py [runs = 40]
# The zotrel program is $ZOTREL_BIN, or build/zotrel beside this folder.
import sys, time

from benchlib import client, figures, start
from scpi import query_raw  # noqa: E402

runs = int(sys.argv[1]) if len(sys.argv) > 1 else 40
proc, port, work = start(["/T1"])
s = client(port)
query_raw(s, "CH1:DATA 0,5,5,0; CH2:DATA 0,10,0; TRIG:SOUR BUS; BURS:COUN 3; *OPC?")
period_ms = float(query_raw(s, "TIM?").split(",")[0])
burst_us = 30 * period_ms * 1000.0
late, whole = [], []
for r in range(runs):
    query_raw(s, "INIT; RUN?")
    time.sleep((r % 7) * 0.00017)
    t0 = time.monotonic_ns()
    answer = query_raw(s, "*TRG; *OPC?; RUN?", timeout=10)
    took = (time.monotonic_ns() - t0) / 1000.0
    if not answer.startswith("1;IDLE,3,"):
        print("unexpected answer: " + answer)
        break
    whole.append(took)
    late.append(took - burst_us)
s.close()
proc.terminate()
proc.wait()
print("*TRG;*OPC? /T1, burst of 3 x 10 ticks, runs %d" % len(whole))
print("  send to answer:            %s" % figures(whole))
print("  answer after the burst end: %s" % figures(late))
