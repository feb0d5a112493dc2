# The same with PyMeasure (0.9, as Debian 12 has it).
# PYTHONPATH=python python3 burst_pymeasure.py [resource]
import sys
from zotrel.instrument import ZotrelInstrument

resource = sys.argv[1] if len(sys.argv) > 1 else "TCPIP::127.0.0.1::5025::SOCKET"
z = ZotrelInstrument(resource)
print(z.id)
z.reset()
z.clear()
z.ch1_data = [0, 5, 5, 0]
z.ch2_data = [2, 3, 0]
z.burst_count = 3
z.trigger_source = "bus"
z.init()
print(z.run_state)                         # RunState(state='ARMED', cycles=0, runs=...)
z.trigger()
z.wait()                                   # *OPC?
print(z.run_state)                         # RunState(state='IDLE', cycles=3, runs=...)
print(z.ch1_data[:4])
z.store("BURST.DAT")
z.shutdown()
