# A table, a burst of 3 cycles on a bus trigger, waited for, read back and stored, with PyVISA.
# python3 burst_pyvisa.py [resource]
import sys
import pyvisa

resource = sys.argv[1] if len(sys.argv) > 1 else "TCPIP::127.0.0.1::5025::SOCKET"
rm = pyvisa.ResourceManager()
inst = rm.open_resource(resource, read_termination="\n", write_termination="\n", timeout=10000)
print(inst.query("*IDN?"))                 # ZOTREL,ZOTREL,0,<version>

inst.write("*RST;*CLS")
# entry 0 the start delay, then phase lengths (on, off, on, ...); 0 a REPT mark ending the channel
inst.write("CH1:DATA 0,5,5,0")             # ch1: on 5 ticks, off 5
inst.write("CH2:DATA 2,3,0")               # ch2: 2 ticks late, on 3
inst.write("BURS:COUN 3;TRIG:SOUR BUS;INIT")
print(inst.query("RUN?"))                  # ARMED,0,<runs>: the lines idle until *TRG
inst.write("*TRG")
print(inst.query("*OPC?"))                 # 1, once the 3 cycles have played
print(inst.query("RUN?"))                  # IDLE,3,<runs>
print(inst.query("CH1:DATA?").split(",")[:4])
inst.write('MMEM:STOR "BURST.DAT"')
print(inst.query("SYST:ERR?"))             # 0,"No error"
inst.close()
