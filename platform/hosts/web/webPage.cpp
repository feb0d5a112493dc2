// The front panel page, served as it is: plain HTML and script, nothing fetched from elsewhere,
// so that it works on a bench with no way out. The picture comes over the WebSocket as the
// rectangles that changed (webFrame.h), the table as SCPI answers, the keys go as key names.
extern const char webPanelPage[] = R"ZOTRELPAGE(<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>ZOTREL front panel</title>
<style>
body{background:#202020;color:#e0e0e0;font:14px monospace;margin:12px}
#screen{display:block;image-rendering:pixelated;outline:none;border:1px solid #555}
#screen:focus{border-color:#0c0}
#status{margin:6px 0;min-height:1.2em;max-width:640px;white-space:pre-wrap}
.s1{color:#ff0}.s2{color:#f44}
button{font:13px monospace;margin:2px;background:#333;color:#eee;border:1px solid #777}
button.on{background:#070;border-color:#0f0}
#grid{border-collapse:collapse;margin-top:8px}
#grid td,#grid th{padding:0 4px;border:1px solid #444}
#grid input{width:6em;font:13px monospace;background:#111;color:#eee;border:0}
#wrap{display:flex;gap:16px;align-items:flex-start}
#tablebox{max-height:560px;overflow-y:auto}
#note{color:#ff0;min-height:1.2em}
a{color:#8cf}
</style></head><body>
<div id="wrap"><div>
<canvas id="screen" width="640" height="512" tabindex="0"></canvas>
<div id="status"></div>
<div id="keys">
<button id="shift">SHIFT</button><button id="ctrl">CTRL</button>
<button data-key="F1">f1</button><button data-key="F2">f2</button><button data-key="F3">f3</button><button data-key="F4">f4</button><button data-key="F5">f5</button>
<button data-key="F6">f6</button><button data-key="F7">f7</button><button data-key="F8">f8</button><button data-key="F9">f9</button><button data-key="F10">f10</button>
<button data-key="Copy">COPY</button><button data-key="Stop">STOP</button>
</div>
<div id="files">
<input type="file" id="file"> <button id="upload">upload data file</button>
<a id="download" href="/table.dat" download="ZOTREL.DAT">ZOTREL.DAT</a>
<a id="recording" href="/recording.vcd" download="zotrel.vcd">recording</a>
<span id="mode"></span>
</div>
<div id="note"></div>
</div>
<div id="tablebox"><table id="grid"><thead><tr><th>entry</th><th>CH1</th><th>CH2</th></tr>
<tr><th>mult</th><td colspan="2"><input id="mult" data-mult="1"></td></tr></thead><tbody></tbody></table></div>
</div>
<script>
"use strict";
const token = new URLSearchParams(location.search).get("token");
const withToken = p => token ? p + (p.includes("?") ? "&" : "?") + "token=" + encodeURIComponent(token) : p;
const canvas = document.getElementById("screen"), ctx = canvas.getContext("2d");
const statusLine = document.getElementById("status"), note = document.getElementById("note");
const state = {frames: 0, screenFrames: 0, lastFrameAt: 0, lastScreenFrameAt: 0, bytes: 0, controls: false,
               grid: null, gridAnswers: 0, edits: [], notes: [], open: false, textBytes: {}, frameBytes: 0};
window.zotrel = state;
document.getElementById("download").href = withToken("/table.dat");
document.getElementById("recording").href = withToken("/recording.vcd");
let ws, chain = Promise.resolve(), gridWanted = false, gridAsked = false;
const shift = document.getElementById("shift"), ctrl = document.getElementById("ctrl");
shift.onclick = () => shift.classList.toggle("on");
ctrl.onclick = () => ctrl.classList.toggle("on");

function send(text) { if (ws && ws.readyState === 1) ws.send(text); }
state.key = name => send("K " + name);
state.send = send;

function askGrid() {
  if (gridAsked) { gridWanted = true; return; }
  gridAsked = true; gridWanted = false; send("G");
}

async function inflate(bytes) {
  const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream("deflate"));
  return new Uint8Array(await new Response(stream).arrayBuffer());
}

async function frame(buffer) {
  const head = new Uint8Array(buffer, 0, 2);
  const flags = head[1];
  const raw = await inflate(new Uint8Array(buffer, 2));
  const dv = new DataView(raw.buffer);
  let at = 0;
  const mode = raw[at++];
  const colours = dv.getUint16(at, true); at += 2;
  const palette = [];
  for (let i = 0; i < colours; i++, at += 3) palette.push([raw[at], raw[at + 1], raw[at + 2]]);
  const count = dv.getUint16(at, true); at += 2;
  const rects = [];
  for (let i = 0; i < count; i++, at += 8)
    rects.push([dv.getUint16(at, true), dv.getUint16(at + 2, true), dv.getUint16(at + 4, true), dv.getUint16(at + 6, true)]);
  for (const [x, y, w, h] of rects) {
    const img = ctx.createImageData(w, h), d = img.data;
    for (let i = 0, o = 0; i < w * h; i++, o += 4) {
      let r, g, b;
      if (mode === 1) { const c = palette[raw[at++]]; r = c[0]; g = c[1]; b = c[2]; }
      else { r = raw[at++]; g = raw[at++]; b = raw[at++]; }
      d[o] = r; d[o + 1] = g; d[o + 2] = b; d[o + 3] = 255;
    }
    ctx.putImageData(img, x, y);
  }
  state.frames++;
  state.lastFrameAt = performance.now();
  if (flags & 1) {
    state.screenFrames++;
    state.lastScreenFrameAt = state.lastFrameAt;
    if (state.onScreen) state.onScreen();
  }
  if (flags & 2) askGrid();
}

function showGrid(answer) {
  const parts = answer.split(";");
  if (parts.length !== 3) return;
  const ch1 = parts[0].split(","), ch2 = parts[1].split(",");
  state.grid = {ch1: ch1.map(Number), ch2: ch2.map(Number), mult: Number(parts[2])};
  state.gridAnswers++;
  const body = document.querySelector("#grid tbody");
  if (body.rows.length !== ch1.length) {
    body.textContent = "";
    for (let e = 0; e < ch1.length; e++) {
      const tr = body.insertRow();
      tr.insertCell().textContent = e;
      for (let ch = 1; ch <= 2; ch++) {
        const input = document.createElement("input");
        input.dataset.ch = ch; input.dataset.entry = e; input.id = "c" + ch + "e" + e;
        tr.insertCell().appendChild(input);
      }
    }
  }
  for (let e = 0; e < ch1.length; e++)
    for (let ch = 1; ch <= 2; ch++) {
      const input = document.getElementById("c" + ch + "e" + e);
      if (document.activeElement !== input) input.value = (ch === 1 ? ch1 : ch2)[e];
      input.disabled = !state.controls;
    }
  const mult = document.getElementById("mult");
  if (document.activeElement !== mult) mult.value = parts[2];
  mult.disabled = !state.controls;
}

function text(t) {
  const kind = t[0], rest = t.slice(2);
  if (kind === "S") {
    const blank = rest.indexOf(" ");
    statusLine.textContent = rest.slice(blank + 1);
    statusLine.className = "s" + rest.slice(0, blank);
  } else if (kind === "H") {
    state.controls = rest === "1";
    document.getElementById("mode").textContent = state.controls ? "controls" : "look only";
    for (const b of document.querySelectorAll("#keys button, #upload, #file")) b.disabled = !state.controls;
    askGrid();
  } else if (kind === "G") {
    gridAsked = false;
    showGrid(rest);
    if (gridWanted) askGrid();
  } else if (kind === "E") {
    state.edits.push(rest);
    note.textContent = rest.startsWith("0,") ? "" : rest;
    askGrid();
  } else if (kind === "T") {
    askGrid();
  } else if (kind === "N") {
    state.notes.push(rest);
    note.textContent = rest;
  }
}

function connect() {
  const url = (location.protocol === "https:" ? "wss://" : "ws://") + location.host + withToken("/ws");
  ws = new WebSocket(url);
  ws.binaryType = "arraybuffer";
  ws.onopen = () => { state.open = true; };
  ws.onmessage = ev => {
    if (typeof ev.data === "string") {
      state.bytes += ev.data.length;
      state.textBytes[ev.data[0]] = (state.textBytes[ev.data[0]] || 0) + ev.data.length;
      chain = chain.then(() => text(ev.data));
    } else {
      state.bytes += ev.data.byteLength;
      state.frameBytes += ev.data.byteLength;
      const b = ev.data;
      chain = chain.then(() => frame(b));
    }
  };
  ws.onclose = () => { state.open = false; gridAsked = false; setTimeout(connect, 1000); };
}

// the keys as the window maps them: by position where the key is no character, by the layout's
// character for [ and ]; f11 STOP, f12 COPY, Ctrl-C the break
const named = {Enter: "Return", NumpadEnter: "Return", PageUp: "PageUp", PageDown: "PageDown", Insert: "Insert",
               Delete: "Delete", ArrowUp: "Up", ArrowDown: "Down", ArrowLeft: "Left", ArrowRight: "Right",
               Home: "Home", Tab: "Tab", Backspace: "Backspace", Escape: "Escape"};
function keyName(e) {
  const p = (e.shiftKey ? "S-" : "") + (e.ctrlKey ? "C-" : "");
  const c = e.code;
  if (e.key === "[" || (c === "BracketLeft" && !/^[\x20-\x7e]$/.test(e.key))) return p + "[";
  if (e.key === "]" || (c === "BracketRight" && !/^[\x20-\x7e]$/.test(e.key))) return p + "]";
  if (e.ctrlKey && (e.key === "c" || e.key === "C" || c === "KeyC")) return "Break";
  let m = /^Digit(\d)$/.exec(c);
  if (m) return p + m[1];
  m = /^Numpad(\d)$/.exec(c);
  if (m && /^\d$/.test(e.key)) return p + m[1];
  m = /^F(\d+)$/.exec(c);
  if (m) {
    const n = Number(m[1]);
    if (n >= 1 && n <= 10) return p + "F" + n;
    if (n === 11) return "Stop";
    if (n === 12) return "Copy";
  }
  if (c === "Pause") return e.ctrlKey ? "Break" : "Stop";
  if (c === "PrintScreen") return "Copy";
  if (named[c]) return p + named[c];
  if (named[e.key]) return p + named[e.key];   // the keypad without NumLock
  return null;
}
state.keyName = keyName;

document.addEventListener("keydown", e => {
  if (e.target instanceof HTMLInputElement) return;
  const name = keyName(e);
  if (!name) return;
  e.preventDefault();
  if (state.controls) state.key(name);
});

for (const b of document.querySelectorAll("#keys button[data-key]"))
  b.onclick = () => {
    let name = b.dataset.key;
    if (name.startsWith("F")) name = (shift.classList.contains("on") ? "S-" : "") + (ctrl.classList.contains("on") ? "C-" : "") + name;
    state.key(name);
    canvas.focus();
  };

document.getElementById("grid").addEventListener("change", e => {
  const t = e.target;
  if (!(t instanceof HTMLInputElement)) return;
  if (t.dataset.mult) send("M " + t.value.trim());
  else send("E " + t.dataset.ch + " " + t.dataset.entry + " " + t.value.trim());
});

document.getElementById("upload").onclick = async () => {
  const f = document.getElementById("file").files[0];
  if (!f) return;
  const r = await fetch(withToken("/table.dat"), {method: "POST", body: await f.arrayBuffer()});
  const t = (await r.text()).trim();
  state.notes.push("upload " + t);
  note.textContent = t.startsWith("0,") ? "loaded " + f.name : t;
};

canvas.addEventListener("mousedown", () => canvas.focus());
connect();
canvas.focus();
</script>
</body></html>
)ZOTRELPAGE";
