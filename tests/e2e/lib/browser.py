# Debian's chromium, headless, driven by chromedriver through python3-selenium, for the web
# panel's tests and benchmark: a fresh profile each time, nothing fetched from the network.
import os
import tempfile
import time
import zlib

from selenium import webdriver
from selenium.webdriver.chrome.service import Service


def chromium(width=1400, height=1000):
    o = webdriver.ChromeOptions()
    for a in ["--headless=new", "--disable-gpu", "--disable-background-networking", "--disable-component-update",
              "--disable-sync", "--no-first-run", "--disable-extensions", "--disable-default-apps",
              "--window-size=%d,%d" % (width, height), "--user-data-dir=" + tempfile.mkdtemp(prefix="zotrel-chromium.")]:
        o.add_argument(a)
    if os.geteuid() == 0:
        o.add_argument("--no-sandbox")   # the sandbox refuses to run as root
    o.binary_location = "/usr/bin/chromium"
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=o)


def until(what, test, timeout=20, step=0.05):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = test()
        if value:
            return value
        time.sleep(step)
    raise RuntimeError("timed out waiting for " + what)


def page_state(d, *names):
    return d.execute_script("return [" + ",".join("window.zotrel." + n for n in names) + "]")


def open_panel(d, url):
    d.get(url)
    until("the page's first picture and grid", lambda: page_state(d, "screenFrames", "gridAnswers") >= [1, 1]
          if None not in page_state(d, "screenFrames", "gridAnswers") else False)


def canvas_rgb(d, width=640, height=400):
    """The page's canvas, the screen's part, as bytes R G B per pixel, row by row."""
    data = d.execute_script(
        "const c=document.getElementById('screen').getContext('2d').getImageData(0,0,%d,%d).data;"
        "let s='';for(let i=0;i<c.length;i+=4){s+=String.fromCharCode(c[i],c[i+1],c[i+2]);}return btoa(s);"
        % (width, height))
    import base64
    return base64.b64decode(data)


def png_rgb(path):
    """An 8-bit RGB (or RGBA) PNG as bytes R G B per pixel, with its size: no library needed."""
    with open(path, "rb") as f:
        blob = f.read()
    assert blob[:8] == b"\x89PNG\r\n\x1a\n", path
    at, idat, width, height, colour = 8, b"", 0, 0, 0
    while at < len(blob):
        length = int.from_bytes(blob[at:at + 4], "big")
        kind = blob[at + 4:at + 8]
        body = blob[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height = int.from_bytes(body[0:4], "big"), int.from_bytes(body[4:8], "big")
            assert body[8] == 8, "8-bit only"
            colour = body[9]
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    channels = {2: 3, 6: 4}[colour]
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, prev, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = prev[i]
            c = prev[i - channels] if i >= channels else 0
            if kind == 1: line[i] = (line[i] + a) & 255
            elif kind == 2: line[i] = (line[i] + b) & 255
            elif kind == 3: line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    out = bytearray()
    for r in rows:
        if channels == 3:
            out += r
        else:
            for i in range(0, len(r), 4):
                out += r[i:i + 3]
    return bytes(out), width, height


def differing_pixels(a, b):
    return sum(1 for i in range(0, min(len(a), len(b)), 3) if a[i:i + 3] != b[i:i + 3]) + abs(len(a) - len(b)) // 3
