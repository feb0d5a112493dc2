# Hostile HTTP against the web panel, in a network namespace of the test's own: paths with ".."
# or encoded forms never reach a file (one planted beside and above the working directory
# stays unread); a request with huge headers, or too many, is refused and the next is served; a
# client that sends its request a byte at a time holds up nobody and is closed; WebSocket
# messages that try to smuggle a command, one of a megabyte, binary frames and a flood change
# nothing and leave the program serving.
# labels: threads
source "$ZOTREL_TESTLIB/zotrel.sh"
export PYTHONPATH="$ZOTREL_TESTLIB${PYTHONPATH:+:$PYTHONPATH}"
zr_handover
exec unshare -rn sh -c 'ip link set lo up && exec /usr/bin/python3 -' <<'PY'
import base64, os, socket, struct, time
from scpi import *

d = workdir("hostile")
os.makedirs(os.path.join(d, "run"), exist_ok=True)
secret = b"SECRET-do-not-serve\n"
for place in (os.path.join(d, "secret.txt"), os.path.join(d, "run", "secret.txt")):
    with open(place, "wb") as f:
        f.write(secret)
http = free_port()
z = Zotrel(os.path.join(d, "run"), args=["/T1"], env={"ZOTREL_HTTP": "127.0.0.1:%d" % http})
s = z.raw()
def q(message): return query_raw(s, message)
before = q("CH1:DATA?;CH2:DATA?;MULT?")

def request(raw, timeout=15):
    c = socket.create_connection(("127.0.0.1", http), timeout=timeout)
    c.sendall(raw)
    data = b""
    try:
        while True:
            piece = c.recv(65536)
            if not piece: break
            data += piece
    except (ConnectionResetError, socket.timeout):
        pass
    c.close()
    return data

def status(data):
    line = data.split(b"\r\n", 1)[0].split()
    return int(line[1]) if len(line) > 1 and line[1].isdigit() else 0

def get(path):
    return request(b"GET " + path + b" HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")

ok = get(b"/table.dat")
expect_eq("a plain download", 200, status(ok))
for path in [b"/../secret.txt", b"/%2e%2e/secret.txt", b"/%2E%2E%2Fsecret.txt", b"/..%2fsecret.txt", b"/table.dat/../secret.txt",
             b"/table.dat/..%2f..%2fsecret.txt", b"/%252e%252e/secret.txt", b"/secret.txt", b"//secret.txt", b"/./secret.txt",
             b"/..\\secret.txt", b"/%5c..%5csecret.txt", b"/table.dat%00", b"/table.dat%2500", b"/recording.vcd/../../secret.txt",
             b"/lxi/../../secret.txt", b"/%c0%ae%c0%ae/secret.txt", b"/" + b"../" * 40 + b"etc/passwd"]:
    answer = get(path)
    expect("%s: refused, nothing served" % path.decode(), status(answer) in (400, 404) and secret not in answer
           and b"root:" not in answer, answer[:60].decode(errors="replace"))

huge = request(b"GET /table.dat HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Big: " + b"a" * 200_000 + b"\r\n\r\n")
expect("a request with a 200 kB header gets no table", b"ZOTREL DATA FILE" not in huge, huge[:60].decode(errors="replace"))
many = request(b"GET /table.dat HTTP/1.1\r\nHost: 127.0.0.1\r\n" + b"".join(b"X-%d: y\r\n" % i for i in range(2000)) + b"\r\n")
expect("a request with 2000 headers gets no table", b"ZOTREL DATA FILE" not in many, many[:60].decode(errors="replace"))
expect_eq("and the next is served", 200, status(get(b"/table.dat")))

# slow clients: the request a byte every half second; meanwhile others are served, and each
# slow one is closed (the request's time limit), not kept
slow = []
for _ in range(3):
    c = socket.create_connection(("127.0.0.1", http), timeout=60)
    c.sendall(b"G")
    slow.append(c)
served = 0
for i in range(20):
    for c in slow:
        try:
            c.sendall(b"E")
        except OSError:
            pass
    served += status(get(b"/lxi/identification")) == 200
    time.sleep(0.1)
expect_eq("others are served while slow clients dribble", 20, served)
def closed(c):
    try:
        for _ in range(120):
            c.sendall(b"T")
            c.settimeout(0.5)
            try:
                if c.recv(4096) == b"": return True
            except socket.timeout:
                pass
    except OSError:
        return True
    return False
expect("each slow client is closed", all(closed(c) for c in slow))

# a WebSocket as a hostile page: smuggled commands, a megabyte, binary frames, a flood
def frame(opcode, payload):
    mask = os.urandom(4)
    head = bytes([0x80 | opcode])
    n = len(payload)
    head += bytes([0x80 | n]) if n < 126 else bytes([0x80 | 126]) + struct.pack(">H", n) if n < 65536 else bytes([0x80 | 127]) + struct.pack(">Q", n)
    return head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
w = socket.create_connection(("127.0.0.1", http), timeout=20)
key = base64.b64encode(os.urandom(16))
w.sendall(b"GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key +
          b"\r\nSec-WebSocket-Version: 13\r\n\r\n")
hello = b""
while b"\r\n\r\n" not in hello:
    hello += w.recv(4096)
expect("the WebSocket opens", hello.startswith(b"HTTP/1.1 101"), hello[:40].decode(errors="replace"))
for text in [b"K F1;*RST", b"K F1\nCH1:DATA 5,5,5", b"E 1 1 5;*RST", b"E 1 1 5\n*RST", b"M 3;CH1:ENTR 1,9", b"Q *RST",
             b"G;*RST", b"K \xff\xfe", b"E 1 1 99999999999", b"E 9 9 9", b"K " + b"S-" * 120]:
    w.sendall(frame(1, text))
w.sendall(frame(1, b"K " + b"F" * 1_000_000))
w.sendall(frame(2, os.urandom(5000)))
for _ in range(500):
    w.sendall(frame(1, b"G"))
time.sleep(2)
expect_eq("nothing a hostile page sent changed the table", before, q("CH1:DATA?;CH2:DATA?;MULT?"))
w.close()
expect_eq("the program still answers", "ZOTREL", q("*IDN?").split(",")[0])
expect_eq("and still serves", 200, status(get(b"/welcome")))
s.close()
expect_eq("zotrel ends cleanly", 0, z.stop())
finish()
PY
