# A refused ZOTREL_SERIAL leaves the terminal as it found it: a pseudo-terminal takes the
# exclusive mode (TIOCEXCL) but has no modem-control lines (TIOCMGET fails), so start-up is
# refused; the exclusive mode must be undone (TIOCNXCL) before the close, or nobody else but
# root could open that terminal while it stays open. TIOCGEXCL reads the mode back.
source "$ZOTREL_TESTLIB/zotrel.sh"

out=$(/usr/bin/python3 - "$ZOTREL_BIN" << 'PY'
import fcntl, os, struct, subprocess, sys
master, slave = os.openpty()
name = os.ttyname(slave)
TIOCGEXCL = 0x80045440
run = subprocess.run(["env", "ZOTREL_DISPLAY=none", "ZOTREL_SERIAL=" + name, sys.argv[1]],
                     stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=20)
exclusive = struct.unpack("i", fcntl.ioctl(slave, TIOCGEXCL, struct.pack("i", 0)))[0]
print(run.returncode)
print(run.stderr.strip().replace(name, "PTY"))
print(exclusive)
PY
)
mapfile -t got <<< "$out"
zr_expect_eq "exit code" 1 "${got[0]:-}"
zr_expect_eq "message" "zotrel: ZOTREL_SERIAL: PTY: Inappropriate ioctl for device (not a serial port with modem-control lines)" "${got[1]:-}"
zr_expect_eq "the terminal's exclusive mode after the refusal" 0 "${got[2]:-}"
zr_finish
