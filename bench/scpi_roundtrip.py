#!/usr/bin/python3
# A query's round trip from PyVISA (pyvisa-py, TCPIP::127.0.0.1::<port>::SOCKET) against a
# headless ZOTREL, in software-loop mode and at /T1 and /T10: p50, p99 and max of *IDN? and
# of CH1:ENTR? 5, of a write with *OPC?, and of a write followed by a query (two messages, as
# lab code does: with pyvisa-py's defaults the query's send waits for the write's ACK unless the
# server acknowledges at once).
#   /usr/bin/python3 bench/scpi_roundtrip.py [queries = 2000]
# The zotrel program is $ZOTREL_BIN, or build/zotrel beside this folder.
import shutil, sys, time

import pyvisa

from benchlib import connect, figures, start

count = int(sys.argv[1]) if len(sys.argv) > 1 else 2000


for args in ([], ["/T1"], ["/T10"]):
    proc, port, work = start(args)
    connect(port, timeout=1).close()
    inst = pyvisa.ResourceManager("@py").open_resource("TCPIP::127.0.0.1::%d::SOCKET" % port)
    inst.read_termination = inst.write_termination = "\n"
    inst.timeout = 5000
    print("zotrel %s, %d queries each:" % (" ".join(args) or "(software loop)", count))
    for message in ("*IDN?", "CH1:ENTR? 5", "CH1:ENTR 5,%d;*OPC?"):
        us = []
        for i in range(count):
            m = message % (i % 9999 + 1) if "%" in message else message
            t = time.perf_counter()
            inst.query(m)
            us.append((time.perf_counter() - t) * 1e6)
        print("  %-22s %s" % (message.replace("%d", "v"), figures(us)))
    us = []
    for i in range(count):
        t = time.perf_counter()
        inst.write("CH1:ENTR 5,%d" % (i % 9999 + 1))
        inst.query("CH1:ENTR? 5")
        us.append((time.perf_counter() - t) * 1e6)
    print("  %-22s %s" % ("write, then query", figures(us)))
    inst.close()
    proc.terminate()
    proc.wait()
    shutil.rmtree(work, ignore_errors=True)
