# The same with the driver of python/zotrel: seconds and Python types, errors as exceptions.
# PYTHONPATH=python python3 burst_driver.py [resource]
import sys
import zotrel

resource = sys.argv[1] if len(sys.argv) > 1 else "TCPIP::127.0.0.1::5025::SOCKET"
with zotrel.Zotrel(resource) as z:
    print(z.idn())
    z.reset()
    z.set_data(1, [0, 5, 5, 0])
    z.set_data(2, [2, 3, 0])
    z.burst_count = 3
    z.trigger_source = "BUS"
    z.init()
    print(z.run_state())                   # RunState(state='ARMED', cycles=0, runs=...)
    z.trigger()
    z.wait()                               # *OPC?
    print(z.run_state())                   # RunState(state='IDLE', cycles=3, runs=...)
    print(z.data(1)[:4])
    z.store("BURST.DAT")
    try:
        z.multiplier = 0
    except zotrel.ScpiError as e:
        print(e.code, e.text)              # -222 Data out of range
