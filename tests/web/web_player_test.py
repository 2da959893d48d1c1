#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The browser player in real headless Chromium.

Builds the page (scripts/build-web.sh), serves it on 127.0.0.1, and drives Chromium through
its DevTools protocol: every case of the deterministic mode must give the state, exit status
and snapshot pixels that `velm render` gives for the same scenario and options, and the canvas
must show the render's last picture. Then the page plays the demo in real time: the
"click to start sound" notice until a click, the first picture, a screenshot kept in the
build tree (web-player.png), and a load failure shown with the loader's caption and text.

usage: web_player_test.py VELM BUILD_DIR
Exit status 77 (skipped) when Emscripten or Chromium is missing.
"""

import base64
import html
import http.server
import json
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
END = 4_000_000_000  # a snapshot time after every render's last call: its final picture
PAGE_WEIGHT_LIMIT = 400 * 1024  # bytes of velm.js and velm.wasm together, without compression


def skip(reason):
    print(f"SKIP: {reason}")
    sys.exit(77)


def fail(message):
    print(f"FAIL: {message}")
    sys.exit(1)


# --- PNG pixels ---------------------------------------------------------------------------


def png_pixels(data):
    """(width, height, rows of RGB bytes) of an 8-bit RGB or RGBA PNG."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail("not a PNG file")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]
        if zlib.crc32(kind + body) != struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])[0]:
            fail(f"PNG chunk {kind!r} has a bad CRC")
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        fail(f"unexpected PNG format: depth {depth}, colour type {colour}, interlace {interlace}")
    channels = 3 if colour == 2 else 4
    raw, stride = zlib.decompress(idat), width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up, corner = previous[i], previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        previous = line
        rows.append(bytes(line) if channels == 3 else bytes(b for i, b in enumerate(line) if i % 4 != 3))
    return width, height, rows


def data_url_pixels(url):
    prefix = "data:image/png;base64,"
    if not url.startswith(prefix):
        fail(f"not a PNG data URL: {url[:40]}")
    return png_pixels(base64.b64decode(url[len(prefix):]))


def rgba_to_rows(rgba, width, height):
    rgb = bytes(b for i, b in enumerate(rgba) if i % 4 != 3)
    return [rgb[y * width * 3:(y + 1) * width * 3] for y in range(height)]


def first_difference(a, b):
    if a[:2] != b[:2]:
        return f"size {a[0]}x{a[1]} against {b[0]}x{b[1]}"
    for y, (ra, rb) in enumerate(zip(a[2], b[2])):
        if ra != rb:
            x = next(i for i in range(len(ra)) if ra[i] != rb[i]) // 3
            return f"pixel {x},{y}: {ra[3 * x:3 * x + 3].hex()} against {rb[3 * x:3 * x + 3].hex()}"
    return None


# --- the DevTools protocol over a plain WebSocket -----------------------------------------


class DevTools:
    def __init__(self, url):
        parts = urllib.parse.urlparse(url)
        self.sock = socket.create_connection((parts.hostname, parts.port), timeout=120)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((f"GET {parts.path} HTTP/1.1\r\nHost: {parts.hostname}:{parts.port}\r\n"
                           "Upgrade: websocket\r\nConnection: Upgrade\r\n"
                           f"Sec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n").encode())
        response = b""
        while b"\r\n\r\n" not in response:
            chunk = self.sock.recv(4096)
            if not chunk:
                fail("DevTools closed the connection during the handshake")
            response += chunk
        head, self.buffer = response.split(b"\r\n\r\n", 1)
        if b" 101 " not in head.split(b"\r\n")[0]:
            fail(f"DevTools refused the WebSocket: {head[:80]!r}")
        self.next_id = 0
        self.page_errors = []  # exceptions and console errors of every page opened

    def _read(self, n):
        while len(self.buffer) < n:
            chunk = self.sock.recv(1 << 20)
            if not chunk:
                fail("DevTools closed the connection")
            self.buffer += chunk
        data, self.buffer = self.buffer[:n], self.buffer[n:]
        return data

    def _send_frame(self, opcode, payload):
        mask = os.urandom(4)
        n = len(payload)
        head = bytes([0x80 | opcode])
        if n < 126:
            head += bytes([0x80 | n])
        elif n < 65536:
            head += bytes([0x80 | 126]) + struct.pack(">H", n)
        else:
            head += bytes([0x80 | 127]) + struct.pack(">Q", n)
        self.sock.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))

    def _message(self):
        parts = []
        while True:
            b0, b1 = self._read(2)
            n = b1 & 0x7F
            if n == 126:
                (n,) = struct.unpack(">H", self._read(2))
            elif n == 127:
                (n,) = struct.unpack(">Q", self._read(8))
            payload = self._read(n)
            opcode = b0 & 0x0F
            if opcode == 9:
                self._send_frame(10, payload)
                continue
            if opcode == 8:
                fail("DevTools closed the WebSocket")
            parts.append(payload)
            if b0 & 0x80:
                return json.loads(b"".join(parts))

    def call(self, method, params=None, session=None):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        self._send_frame(1, json.dumps(message).encode())
        while True:
            reply = self._message()
            self._note_page_error(reply)
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    fail(f"{method}: {reply['error']}")
                return reply["result"]

    def _note_page_error(self, event):
        params = event.get("params", {})
        if event.get("method") == "Runtime.exceptionThrown":
            self.page_errors.append(params["exceptionDetails"].get("exception", {}).get("description", params))
        elif event.get("method") == "Runtime.consoleAPICalled" and params.get("type") == "error":
            self.page_errors.append(" ".join(str(a.get("value", a.get("description"))) for a in params["args"]))

    def evaluate(self, session, expression):
        result = self.call("Runtime.evaluate", {"expression": expression, "awaitPromise": True,
                                                "returnByValue": True}, session)
        if "exceptionDetails" in result:
            fail(f"page script failed: {result['exceptionDetails']}")
        return result["result"].get("value")

    def open(self, url, width=1000, height=640):
        """A new tab with a viewport of `width` x `height`; None: the browser window's."""
        target = self.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = self.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        if width is not None:
            self.call("Emulation.setDeviceMetricsOverride",
                      {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": False}, session)
        self.call("Page.enable", {}, session)
        self.call("Runtime.enable", {}, session)
        self.call("Page.navigate", {"url": url}, session)
        return target, session

    def close(self, target):
        self.call("Target.closeTarget", {"targetId": target})


def wait_for(devtools, session, condition, what, seconds=60):
    """Waits until the page expression `condition` is truthy and returns its value."""
    script = f"""new Promise((resolve) => {{
        const start = performance.now();
        const poll = () => {{
          let value = null;
          try {{ value = {condition}; }} catch (e) {{}}
          if (value || performance.now() - start > {seconds * 1000}) resolve(value || null);
          else setTimeout(poll, 20);
        }};
        poll();
      }})"""
    value = devtools.evaluate(session, script)
    if not value:
        fail(f"the page did not show {what} within {seconds} s")
    return value


RESULT = "document.getElementById('velm-result') && document.getElementById('velm-result').textContent"

CANVAS_RGBA = """(() => {
  const c = document.getElementById('picture');
  const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
  let s = '';
  for (let i = 0; i < d.length; i += 8192) s += String.fromCharCode.apply(null, d.subarray(i, i + 8192));
  return [c.width, c.height, btoa(s)];
})()"""


def canvas_pixels(devtools, session):
    width, height, data = devtools.evaluate(session, CANVAS_RGBA)
    return width, height, rgba_to_rows(base64.b64decode(data), width, height)


def rows_to_rgba(rows):
    rgb = b"".join(rows)
    rgba = bytearray(len(rgb) // 3 * 4)
    for channel in range(3):
        rgba[channel::4] = rgb[channel::3]
    rgba[3::4] = b"\xff" * (len(rgb) // 3)
    return bytes(rgba)


def keep_picture(devtools, session, name, picture):
    """Hands the page a picture, (width, height, RGB rows), for canvas_shows(name)."""
    width, height, rows = picture
    devtools.evaluate(session, f"""(() => {{
      const bits = atob('{base64.b64encode(rows_to_rgba(rows)).decode()}');
      const bytes = new Uint8Array(bits.length);
      for (let i = 0; i < bits.length; ++i) bytes[i] = bits.charCodeAt(i);
      (window.keptPictures ||= {{}})[{json.dumps(name)}] = [{width}, {height}, bytes];
      return true;
    }})()""")


def canvas_shows(name):
    """A page expression: whether the canvas holds exactly the picture kept as `name`."""
    return f"""(() => {{
      const [width, height, want] = window.keptPictures[{json.dumps(name)}];
      const c = document.getElementById('picture');
      if (c.width !== width || c.height !== height) return false;
      const d = c.getContext('2d').getImageData(0, 0, width, height).data;
      for (let i = 0; i < d.length; ++i) if (d[i] !== want[i]) return false;
      return true;
    }})()"""


CANVAS_BLACK = """(() => {
  const c = document.getElementById('picture');
  const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
  for (let i = 0; i < d.length; i += 4) if (d[i] || d[i + 1] || d[i + 2]) return false;
  return [c.width, c.height];
})()"""


# --- the server and the browser -----------------------------------------------------------


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class OpenToAllHandler(QuietHandler):
    """Lets pages of every origin read its files."""

    def end_headers(self):
        self.send_header("Access-Control-Allow-Origin", "*")
        super().end_headers()


def serve(folder, handler_class=QuietHandler):
    handler = lambda *args, **kwargs: handler_class(*args, directory=folder, **kwargs)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def find_chromium():
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    return None


def chromium_flags(profile):
    flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             f"--user-data-dir={profile}"]
    if os.geteuid() == 0:
        flags.append("--no-sandbox")
    return flags


def browser_env():
    """Headless needs no display; nothing of the caller's session reaches the browser."""
    return {name: value for name, value in os.environ.items() if name not in ("DISPLAY", "WAYLAND_DISPLAY")}


def start_chromium(chromium, profile, extra_flags=()):
    flags = [*chromium_flags(profile), *extra_flags, "--remote-debugging-port=0",
             # as a browser with the usual settings: sound starts after a gesture
             "--autoplay-policy=document-user-activation-required"]
    process = subprocess.Popen([chromium, *flags, "about:blank"], stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                               env=browser_env())
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        line = process.stderr.readline()
        if not line:
            break
        match = re.search(r"DevTools listening on (ws://\S+)", line)
        if match:
            # Keep draining its log so that it never blocks on a full pipe.
            threading.Thread(target=process.stderr.read, daemon=True).start()
            return process, match.group(1)
    process.kill()
    fail("Chromium did not start its DevTools endpoint")


# --- the cases ----------------------------------------------------------------------------

# (scenario file on the server, page parameters, snapshot times); each also renders with velm.
CASES = [
    ("demo.QRX", [("seconds", "6")], [0, 9, 10, 500, 1234, 6000]),
    ("demo.QRX", [("seconds", "34"), ("key", "space:3000-3200")], [3100, 12000, 20000]),
    ("demo.QRX", [("seconds", "5"), ("fullscreen", "1"), ("reduce", "1")], [1000, 4500]),
    ("demo.QRX", [("seconds", "4"), ("fullscreen", "1"), ("screen", "800x600")], [2000]),
    ("demo.QRX", [("seconds", "3.5"), ("reduce", "1"), ("key", "escape:2000-2100")], [1500]),
    ("random.QRX", [("seed", "7"), ("seconds", "5")], [150, 400]),
    ("random.QRX", [("seed", "4000000000"), ("seconds", "5")], [400]),
    ("not-a-scenario.QRX", [], []),
    ("bad-container.QRX", [], []),
    ("missing.QRX", [], []),
]


def loader_lines(stderr):
    """The loader's CAPTION: TEXT lines; velm adds lines of its own, which start "velm:"."""
    return [line for line in stderr.splitlines() if not line.startswith("velm:")]


def velm_render_state(velm, path, params=()):
    with tempfile.TemporaryDirectory() as workdir:
        return velm_render(velm, workdir, path, list(params), [])


def velm_render(velm, workdir, path, params, snapshots):
    args = [velm, "render", path]
    for name, value in params:
        args += [f"--{name}"] if value == "1" and name in ("fullscreen", "reduce") else [f"--{name}", value]
    for ms in [*snapshots, END]:
        args += ["--snapshot", f"{ms}:{workdir}/snap-{ms}.png"]
    args += ["--state", f"{workdir}/state.json"]
    for leftover in os.listdir(workdir):
        os.remove(os.path.join(workdir, leftover))
    run = subprocess.run(args, capture_output=True, text=True, env={**os.environ, "LC_ALL": "C"})
    messages = loader_lines(run.stderr)
    state = None
    if os.path.exists(f"{workdir}/state.json"):
        with open(f"{workdir}/state.json") as f:
            state = json.load(f, object_pairs_hook=lambda pairs: pairs)
    pictures = {}
    for ms in [*snapshots, END]:
        if os.path.exists(f"{workdir}/snap-{ms}.png"):
            with open(f"{workdir}/snap-{ms}.png", "rb") as f:
                pictures[ms] = png_pixels(f.read())
    return run.returncode, messages, state, pictures


def check_case(devtools, base, velm, site, workdir, case):
    file, params, snapshots = case
    query = [("file", file), ("virtual", "1"), *params, *[("snapshot", str(ms)) for ms in snapshots]]
    label = f"{file}?{urllib.parse.urlencode(params)}"
    target, session = devtools.open(f"{base}/index.html?{urllib.parse.urlencode(query)}")
    text = wait_for(devtools, session, RESULT, f"the result of {label}", seconds=120)
    result = json.loads(text, object_pairs_hook=lambda pairs: pairs)
    result_map = dict(result)
    exit_code, stderr, state, pictures = velm_render(velm, workdir, os.path.join(site, file), params, snapshots)

    if result_map["exit"] != exit_code:
        fail(f"{label}: the page's exit is {result_map['exit']}, velm render's {exit_code} ({stderr})")
    if [name for name, _ in result] != (["state", "exit", "snapshots"] if exit_code in (0, 3)
                                        else ["state", "exit", "messages", "snapshots"]):
        fail(f"{label}: the result's fields are {[name for name, _ in result]}")
    if exit_code == 2:
        if result_map["messages"] != stderr or not stderr:
            fail(f"{label}: the page's messages {result_map['messages']} are not velm's {stderr}")
        devtools.close(target)
        print(f"ok: {label}: exit 2 with velm's messages {stderr}")
        return
    # The same fields in the same order with the same values.
    if result_map["state"] != state:
        fail(f"{label}: the state differs:\n page {result_map['state']}\n velm {state}")
    taken = dict(result_map["snapshots"])
    if sorted(taken) != sorted(str(ms) for ms in set(snapshots)):
        fail(f"{label}: snapshots {sorted(taken)} where {snapshots} were asked for")
    for ms in snapshots:
        difference = first_difference(data_url_pixels(taken[str(ms)]), pictures[ms])
        if difference:
            fail(f"{label}: the snapshot at {ms} differs from velm's: {difference}")
    difference = first_difference(canvas_pixels(devtools, session), pictures[END])
    if difference:
        fail(f"{label}: the canvas differs from velm's last picture: {difference}")
    devtools.close(target)
    print(f"ok: {label}: exit {exit_code}, state and {len(snapshots)} snapshots and the canvas as velm's")


def check_usage_error(devtools, base):
    target, session = devtools.open(f"{base}/index.html?file=demo.QRX&virtual=1&key=tab:0-10")
    text = wait_for(devtools, session, RESULT, "the result of a bad key")
    result = json.loads(text)
    if result["exit"] != 64 or not any("tab" in m for m in result["messages"]):
        fail(f"a key the render does not know: {result}")
    devtools.close(target)
    print("ok: a parameter that makes no sense gives exit 64 and says why")


def check_real_time(devtools, base, artefact):
    target, session = devtools.open(f"{base}/index.html?file=demo.QRX", width=900, height=520)
    first = float(wait_for(devtools, session, "document.documentElement.dataset.firstPictureMs",
                           "the demo's first picture"))
    notice = devtools.evaluate(session, "!document.getElementById('sound').hidden && "
                                        "document.getElementById('sound').textContent")
    if notice != "click to start sound":
        fail(f"before any gesture the page shows {notice!r}, not the sound notice")
    for kind in ("mousePressed", "mouseReleased"):
        devtools.call("Input.dispatchMouseEvent", {"type": kind, "x": 450, "y": 300, "button": "left",
                                                   "clickCount": 1}, session)
    wait_for(devtools, session, "document.getElementById('sound').hidden", "sound started after a click")
    # The music loop that started before the click now plays through Web Audio.
    wait_for(devtools, session, "audio.items.some((item) => item.node !== null && item.loop)",
             "the demo's music scheduled on Web Audio")
    # The title has faded in after about half a second.
    devtools.evaluate(session, "new Promise((r) => setTimeout(r, 1500))")
    width, height, rows = canvas_pixels(devtools, session)
    if (width, height) != (640, 400) or len({row for row in rows}) < 10:
        fail(f"the playing demo's canvas is {width}x{height} with {len(set(rows))} kinds of row")
    shot = devtools.call("Page.captureScreenshot", {"format": "png"}, session)
    with open(artefact, "wb") as f:
        f.write(base64.b64decode(shot["data"]))
    print(f"ok: the demo plays in real time; first picture {first:.0f} ms after the page started; "
          f"screenshot {artefact}")
    check_keys_and_views(devtools, session)
    devtools.close(target)


KEYS = {"space": (" ", "Space", 32), "enter": ("Enter", "Enter", 13), "escape": ("Escape", "Escape", 27),
        "f": ("f", "KeyF", 70)}


def press(devtools, session, name):
    key, code, vk = KEYS[name]
    text = {"text": key} if len(key) == 1 else {}
    for kind in ("keyDown", "keyUp"):
        devtools.call("Input.dispatchKeyEvent",
                      {"type": kind, "key": key, "code": code, "windowsVirtualKeyCode": vk,
                       **(text if kind == "keyDown" else {})}, session)


def check_keys_and_views(devtools, session):
    playing = "!document.getElementById('stop').disabled"
    press(devtools, session, "f")
    wait_for(devtools, session, "document.fullscreenElement && document.fullscreenElement.id", "full screen after F")
    press(devtools, session, "f")
    wait_for(devtools, session, "document.fullscreenElement === null", "the window again after F")
    # Space and Enter belong to the scenario: they must not press the button that has the focus.
    devtools.evaluate(session, "document.getElementById('stop').focus()")
    press(devtools, session, "space")
    press(devtools, session, "enter")
    devtools.evaluate(session, "new Promise((r) => setTimeout(r, 300))")
    if not devtools.evaluate(session, playing):
        fail("Space or Enter pressed the focused Stop button instead of going to the scenario")
    # Escape reaches the engine, which ends the play.
    press(devtools, session, "escape")
    wait_for(devtools, session, "!(" + playing + ")", "the end of the play after Escape", seconds=10)
    devtools.evaluate(session, "document.getElementById('reduce').click()")
    size = wait_for(devtools, session, "(() => { const c = document.getElementById('picture'); "
                    "return c.width === 320 && [c.width, c.height, c.style.width, c.style.height]; })()",
                    "the reduced picture")
    if size[1] != 200 or int(size[2].rstrip("px")) % 320 or int(size[3].rstrip("px")) % 200:
        fail(f"the reduced canvas is {size}")
    # 4:3 shows the 320 x 200 picture 240 high for every 320 wide.
    devtools.evaluate(session, "document.getElementById('aspect').click()")
    shape = wait_for(devtools, session, "(() => { const c = document.getElementById('picture'); "
                     "return c.style.height !== '400px' && [c.style.width, c.style.height]; })()", "the 4:3 shape")
    if int(shape[0].rstrip("px")) * 3 != int(shape[1].rstrip("px")) * 4:
        fail(f"the 4:3 picture is {shape}")
    # Multitask off plays in the full-screen client area, 640 x 400, the picture halved in it.
    devtools.evaluate(session, "document.getElementById('multitask').click(); document.getElementById('play').click()")
    wait_for(devtools, session, playing + " && document.getElementById('picture').width === 640",
             "play with Multitask off in the 640 x 400 client area")
    press(devtools, session, "escape")
    wait_for(devtools, session, "!(" + playing + ") && document.getElementById('picture').width === 320",
             "the window's client area again after Escape", seconds=10)
    print(f"ok: F toggles full screen; Space and Enter leave the focused button alone; Escape ends "
          f"the play; Reduce shows {size}, 4:3 {shape}; Multitask off plays at 640 x 400")


def key_event(kind, name, repeat=False):
    key, code, vk = KEYS[name]
    text = {"text": key} if kind == "keyDown" and len(key) == 1 else {}
    return {"type": kind, "key": key, "code": code, "windowsVirtualKeyCode": vk, "autoRepeat": repeat, **text}


def hold_space_with_repeats(devtools, session, repeats=10):
    """Space goes down, repeats as a held key does, and comes up again, within about half a
    second; the page must have seen every repeat as one."""
    devtools.evaluate(session, """(() => {
      if (window.repeatsSeen === undefined) {
        window.addEventListener('keydown', (e) => { if (e.repeat) ++window.repeatsSeen; }, true);
      }
      window.repeatsSeen = 0;
      return true;
    })()""")
    devtools.call("Input.dispatchKeyEvent", key_event("keyDown", "space"), session)
    time.sleep(0.15)
    for _ in range(repeats):
        devtools.call("Input.dispatchKeyEvent", key_event("keyDown", "space", repeat=True), session)
        time.sleep(0.03)
    devtools.call("Input.dispatchKeyEvent", key_event("keyUp", "space"), session)
    seen = devtools.evaluate(session, "window.repeatsSeen")
    if seen != repeats:
        fail(f"the page saw {seen} key repeats where {repeats} were sent")


def check_key_taps(devtools, base, velm, site, workdir):
    """keys.QRX as velm renders it with Space held once: the repeats of a held Space are no new
    presses, and a Space tapped while nothing plays counts neither in Play nor in the play
    that a load starts."""
    path = os.path.join(site, "keys.QRX")
    _, _, _, clean = velm_render(velm, workdir, path, [("seconds", "5"), ("key", "space:300-500")], [200])
    _, _, _, faulty = velm_render(velm, workdir, path, [("seconds", "5"), ("key", "space:0-3000")], [])
    if len({tuple(clean[200][2]), tuple(clean[END][2]), tuple(faulty[END][2])}) != 3:
        fail("keys.QRX does not show its start, its end and the presses it sees apart")
    target, session = devtools.open(f"{base}/index.html?file=keys.QRX")
    wait_for(devtools, session, "document.readyState === 'complete'", "the page")
    keep_picture(devtools, session, "start", clean[200])
    keep_picture(devtools, session, "end", clean[END])
    playing = "!document.getElementById('stop').disabled"
    # (how the play starts, what starts it after a tap of Space; the address starts the first)
    starts = [
        ("the load of the address", None),
        ("Play", lambda: devtools.evaluate(session, "document.getElementById('play').click()")),
        ("a load from the file picker", lambda: devtools.call(
            "DOM.setFileInputFiles", {"nodeId": file_input(devtools, session), "files": [path]}, session)),
    ]
    for how, start in starts:
        if start:
            for kind in ("keyDown", "keyUp"):  # a tap while nothing plays
                devtools.call("Input.dispatchKeyEvent", key_event(kind, "space"), session)
            start()
        # The first step has run when the start picture shows; a tap it saw shows a saucer.
        wait_for(devtools, session, f"{playing} && {canvas_shows('start')}",
                 f"the start of keys.QRX after {how} without a press seen", seconds=20)
        hold_space_with_repeats(devtools, session)
        wait_for(devtools, session, "document.getElementById('stop').disabled", f"the end of keys.QRX after {how}",
                 seconds=20)
        if not devtools.evaluate(session, canvas_shows("end")):
            fail(f"keys.QRX started by {how} saw a press after Space, held with key repeats, was let go")
    devtools.close(target)
    print("ok: key repeats of a held Space are no presses; a tap while nothing plays counts neither in "
          "Play nor in a load's play")


def file_input(devtools, session):
    document = devtools.call("DOM.getDocument", {}, session)
    return devtools.call("DOM.querySelector", {"nodeId": document["root"]["nodeId"], "selector": "#file"},
                         session)["nodeId"]


def check_failed_load_is_black(devtools, base, site):
    """A load that fails while a scenario plays leaves the canvas black at the window's client
    size, also after a play with Multitask off in the larger full-screen client area."""
    target, session = devtools.open(f"{base}/index.html")
    wait_for(devtools, session, "document.readyState === 'complete'", "the page")
    node = file_input(devtools, session)
    # (Reduce, Multitask, the client area after the failed load)
    for reduce, multitask, size in ((False, True, [640, 400]), (True, False, [320, 200])):
        devtools.evaluate(session, f"""(() => {{
          for (const [id, on] of [['reduce', {json.dumps(reduce)}], ['multitask', {json.dumps(multitask)}]]) {{
            if (document.getElementById(id).checked !== on) document.getElementById(id).click();
          }}
          return true;
        }})()""")
        devtools.call("DOM.setFileInputFiles", {"nodeId": node, "files": [os.path.join(site, "keys.QRX")]}, session)
        # keys.QRX waits for Space: it still plays when the next file comes.
        wait_for(devtools, session, "!document.getElementById('stop').disabled && "
                 "document.getElementById('picture').width === 640 && !" + CANVAS_BLACK,
                 f"keys.QRX playing (Reduce {reduce}, Multitask {multitask})")
        devtools.call("DOM.setFileInputFiles", {"nodeId": node, "files": [os.path.join(site, "not-a-scenario.QRX")]},
                      session)
        wait_for(devtools, session, "!document.getElementById('message').hidden", "the load failure")
        shown = wait_for(devtools, session, CANVAS_BLACK, "a black canvas after the failed load", seconds=5)
        if shown != size:
            fail(f"after a failed load (Reduce {reduce}, Multitask {multitask}) the canvas is {shown}, not {size}")
        devtools.evaluate(session, "document.getElementById('message-ok').click()")
    devtools.close(target)
    print("ok: a failed load leaves the canvas black at the window's client size")


# (device pixel ratio, window width and height in CSS pixels)
PIXEL_RATIOS = [(1.5, 700, 500), (1.25, 1100, 800)]


def check_device_pixel_blocks(chromium, base, temp):
    """On a screen of any pixel ratio each picture pixel is a square block of whole device
    pixels, the largest whole number of them that fits, as a screenshot of a browser started
    at that ratio shows."""
    query = "file=random.QRX&virtual=1&seed=7&seconds=5"
    for ratio, width, height in PIXEL_RATIOS:
        profile = tempfile.mkdtemp(dir=temp)
        process, endpoint = start_chromium(chromium, profile, [f"--force-device-scale-factor={ratio}",
                                                               f"--window-size={width},{height}"])
        try:
            devtools = DevTools(endpoint)
            target, session = devtools.open(f"{base}/index.html?{query}", None, None)
            wait_for(devtools, session, RESULT, f"the render at pixel ratio {ratio}")
            check_blocks_at(devtools, session, ratio)
            devtools.close(target)
        finally:
            process.kill()
            process.wait()


def check_blocks_at(devtools, session, ratio):
    dpr, left, top, css_width, css_height, stage_width, stage_height = devtools.evaluate(session, """(() => {
      const c = document.getElementById('picture'), s = document.getElementById('stage');
      const r = c.getBoundingClientRect();
      return [devicePixelRatio, r.left, r.top, r.width, r.height, s.clientWidth, s.clientHeight];
    })()""")
    block = round(css_width * dpr / 640)
    if dpr != ratio or abs(css_width * dpr - 640 * block) > 0.1 or abs(css_height * dpr - 400 * block) > 0.1:
        fail(f"at pixel ratio {dpr} the 640 x 400 canvas is {css_width} x {css_height} CSS pixels")
    if (block + 1) * 640 <= stage_width * dpr and (block + 1) * 400 <= stage_height * dpr:
        fail(f"at pixel ratio {ratio} blocks of {block} device pixels where {block + 1} fit")
    # The top 16 rows of the picture, in device pixels.
    rows = 16
    clip = {"x": round(left * dpr) / dpr, "y": round(top * dpr) / dpr, "width": 640 * block / dpr,
            "height": rows * block / dpr, "scale": 1}
    shot = devtools.call("Page.captureScreenshot", {"format": "png", "clip": clip}, session)
    shot_width, shot_height, shot_rows = png_pixels(base64.b64decode(shot["data"]))
    canvas = canvas_pixels(devtools, session)[2]
    if (shot_width, shot_height) != (640 * block, rows * block):
        fail(f"at pixel ratio {ratio} a screenshot of 640 x {rows} blocks is {shot_width} x {shot_height}")
    for y in range(shot_height):
        want = b"".join(canvas[y // block][3 * x:3 * x + 3] * block for x in range(640))
        if shot_rows[y] != want:
            x = next(i for i in range(len(want)) if want[i] != shot_rows[y][i]) // 3
            fail(f"at pixel ratio {ratio} device pixel {x},{y} of the picture is {shot_rows[y][3 * x:3 * x + 3].hex()}, "
                 f"not {want[3 * x:3 * x + 3].hex()} of picture pixel {x // block},{y // block}")
    print(f"ok: at pixel ratio {ratio} each picture pixel is {block} x {block} device pixels")


def check_open_and_demo(devtools, base, site):
    """Dropped files (the first of them), the demo button and the file picker each load a
    scenario and play it."""
    target, session = devtools.open(f"{base}/index.html")
    wait_for(devtools, session, "document.readyState === 'complete'", "the page")
    playing = lambda name: (f"document.getElementById('status').textContent === '{name}' && "
                            "!document.getElementById('stop').disabled")
    dropped = {"items": [], "dragOperationsMask": 1,
               "files": [os.path.join(site, "random.QRX"), os.path.join(site, "demo.QRX")]}
    for kind in ("dragEnter", "dragOver", "drop"):
        devtools.call("Input.dispatchDragEvent", {"type": kind, "x": 400, "y": 300, "data": dropped}, session)
    wait_for(devtools, session, playing("random.QRX"), "the first of two dropped files playing")
    devtools.evaluate(session, "document.getElementById('demo').click()")
    wait_for(devtools, session, playing("demo.QRX"), "the demo playing from its button")
    devtools.call("DOM.setFileInputFiles", {"nodeId": file_input(devtools, session),
                                            "files": [os.path.join(site, "random.QRX")]}, session)
    wait_for(devtools, session, playing("random.QRX"), "random.QRX playing from the file picker")
    devtools.close(target)
    print("ok: a drop (its first file), the demo button and the file picker play their scenarios")


def check_other_origins(devtools, base, site):
    """A file of another site is not fetched, even where that site would allow it: it loads as
    a file that is not there."""
    other = serve(site, OpenToAllHandler)
    url = f"http://127.0.0.1:{other.server_address[1]}/demo.QRX"  # another port: another origin
    target, session = devtools.open(f"{base}/index.html?virtual=1&seconds=1&file={urllib.parse.quote(url)}")
    result = json.loads(wait_for(devtools, session, RESULT, "the result for another site's file"))
    devtools.close(target)
    other.shutdown()
    if result["exit"] != 2:
        fail(f"another site's file was played: exit {result['exit']}")
    print(f"ok: another site's file is not fetched: {result['messages']}")


def check_dump_dom(chromium, base, profile, velm, site):
    """The contract for other tools: chromium --dump-dom with a virtual time budget reads the result."""
    params = [("seconds", "2"), ("seed", "3")]
    url = f"{base}/index.html?" + urllib.parse.urlencode([("file", "random.QRX"), ("virtual", "1"), *params])
    flags = [*chromium_flags(profile), "--virtual-time-budget=30000", "--dump-dom", url]
    run = subprocess.run([chromium, *flags], capture_output=True, text=True, timeout=120, env=browser_env())
    match = re.search(r'<pre id="velm-result">(.*?)</pre>', run.stdout, re.S)
    if not match:
        fail(f"--dump-dom shows no result: {run.stdout[-300:]!r}")
    result = json.loads(html.unescape(match.group(1)), object_pairs_hook=lambda pairs: pairs)
    code, _, state, _ = velm_render_state(velm, os.path.join(site, "random.QRX"), params)
    if dict(result)["exit"] != code or dict(result)["state"] != state:
        fail(f"--dump-dom gives {result}, velm render exit {code} and {state}")
    print("ok: chromium --dump-dom reads the same result as velm render")


def check_sound_wait(devtools, base, velm, site):
    """random.QRX waits for its chime to be heard out: on Web Audio's clock, the play takes as
    long as the virtual render says, give or take the frames around its start and end."""
    code, _, state, _ = velm_render_state(velm, os.path.join(site, "random.QRX"))
    expected = dict(state)["ms"]
    target, session = devtools.open(f"{base}/index.html?file=random.QRX")
    wait_for(devtools, session, "document.readyState === 'complete' && typeof audio === 'object'", "the page")
    for kind in ("mousePressed", "mouseReleased"):
        devtools.call("Input.dispatchMouseEvent", {"type": kind, "x": 500, "y": 300, "button": "left",
                                                   "clickCount": 1}, session)
    ended = float(wait_for(devtools, session,
                           "document.documentElement.dataset.firstPictureMs && "
                           "document.getElementById('stop').disabled && performance.now()",
                           "the end of random.QRX", seconds=30))
    running = devtools.evaluate(session, "audio.running")
    took = ended - float(devtools.evaluate(session, "document.documentElement.dataset.firstPictureMs"))
    devtools.close(target)
    # The first picture comes with the first step, 10 ms after the play starts.
    if not running or not expected - 200 <= took <= expected + 2000:
        fail(f"random.QRX played for {took:.0f} ms (sound running: {running}); the render says {expected} ms")
    print(f"ok: the wait for a sound ends on the audio clock: {took:.0f} ms against the render's {expected} ms")


def check_odd_rates(devtools, base):
    """Rates Web Audio does not take are resampled (1000 Hz) or stay silent (1 Hz); either way
    the play goes on to its end, on time."""
    target, session = devtools.open(f"{base}/index.html?file=rates.QRX")
    wait_for(devtools, session, "document.readyState === 'complete' && typeof audio === 'object'", "the page")
    for kind in ("mousePressed", "mouseReleased"):
        devtools.call("Input.dispatchMouseEvent", {"type": kind, "x": 500, "y": 300, "button": "left",
                                                   "clickCount": 1}, session)
    wait_for(devtools, session, "audio.running && audio.items.some((item) => item.rate === 1000 && item.node)",
             "the clip at 1000 Hz playing")
    wait_for(devtools, session, "audio.items.some((item) => item.rate === 1 && !item.node)",
             "the clip at 1 Hz kept silent")
    wait_for(devtools, session, "document.getElementById('stop').disabled", "the end of rates.QRX", seconds=10)
    devtools.close(target)
    print("ok: a clip at 1000 Hz plays resampled, one at 1 Hz stays silent, and the play ends")


def write_bad_container(source, path):
    """A copy of `source` whose picture container has the wrong signature: two messages."""
    with open(source, "rb") as f:
        data = bytearray(f.read())
    (script_length,) = struct.unpack("<H", data[8:10])
    signature = 10 + script_length + 4
    if data[signature:signature + 3] != b"AK5":
        fail("the fixture's picture container is not where expected")
    data[signature] = ord("X")
    with open(path, "wb") as f:
        f.write(data)


def check_load_failure(devtools, base, velm, site, file):
    """The page shows each of the loader's message boxes in turn; OK (or Enter) closes one."""
    target, session = devtools.open(f"{base}/index.html?file={file}")
    run = subprocess.run([velm, "render", os.path.join(site, file)], capture_output=True, text=True)
    expected = loader_lines(run.stderr)
    shown = []
    for i, line in enumerate(expected):
        caption = wait_for(devtools, session,
                           "!document.getElementById('message').hidden && "
                           "document.getElementById('message-caption').textContent", "the load failure")
        text = devtools.evaluate(session, "document.getElementById('message-text').textContent")
        shown.append(f"{caption}: {text}")
        if i % 2 == 0:
            devtools.evaluate(session, "document.getElementById('message-ok').click()")
        else:
            press(devtools, session, "enter")
        if i + 1 < len(expected):
            wait_for(devtools, session, f"document.getElementById('message-text').textContent !== {json.dumps(text)}",
                     "the next message")
    wait_for(devtools, session, "document.getElementById('message').hidden", "no message after the last OK")
    if shown != expected or not expected:
        fail(f"the page shows {shown}, velm says {expected}")
    devtools.close(target)
    print(f"ok: a load failure shows the loader's captions and texts in turn: {shown}")


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 64
    velm, build = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    if not (shutil.which("em++") and shutil.which("emcmake")):
        skip("Emscripten (em++, emcmake) is not installed; scripts/setup-debian.sh installs it")
    chromium = find_chromium()
    if not chromium:
        skip("Chromium is not installed; scripts/setup-debian.sh installs it")

    out = os.path.join(build, "web")
    env = {**os.environ, "VELM_BUILD_JOBS": os.environ.get("VELM_BUILD_JOBS", "4")}
    subprocess.run(["bash", os.path.join(ROOT, "scripts", "build-web.sh"), "--out", out, "--velm", velm],
                   check=True, env=env, stdout=subprocess.DEVNULL)
    weight = sum(os.path.getsize(os.path.join(out, "site", name)) for name in ("velm.js", "velm.wasm"))
    print(f"page weight: velm.js + velm.wasm = {weight} bytes")
    if weight >= PAGE_WEIGHT_LIMIT:
        fail(f"velm.js + velm.wasm weigh {weight} bytes, not under {PAGE_WEIGHT_LIMIT}")

    with tempfile.TemporaryDirectory() as temp:
        site = os.path.join(temp, "site")
        shutil.copytree(os.path.join(out, "site"), site)
        for name in ("random", "rates", "keys"):
            subprocess.run([velm, "pack", os.path.join(ROOT, "tests", "web", f"{name}.manifest"),
                            "-o", os.path.join(site, f"{name}.QRX"), "--quiet"], check=True)
        with open(os.path.join(site, "not-a-scenario.QRX"), "wb") as f:
            f.write(b"this is plain text, not a scenario\n")
        write_bad_container(os.path.join(site, "random.QRX"), os.path.join(site, "bad-container.QRX"))
        workdir = os.path.join(temp, "velm")
        os.mkdir(workdir)
        server = serve(site)
        base = f"http://127.0.0.1:{server.server_address[1]}"
        profile = os.path.join(temp, "profile")
        os.mkdir(profile)
        process, endpoint = start_chromium(chromium, profile)
        try:
            devtools = DevTools(endpoint)
            for case in CASES:
                check_case(devtools, base, velm, site, workdir, case)
            check_usage_error(devtools, base)
            check_other_origins(devtools, base, site)
            check_real_time(devtools, base, os.path.join(out, "web-player.png"))
            check_sound_wait(devtools, base, velm, site)
            check_odd_rates(devtools, base)
            check_load_failure(devtools, base, velm, site, "not-a-scenario.QRX")
            check_load_failure(devtools, base, velm, site, "bad-container.QRX")
            check_open_and_demo(devtools, base, site)
            check_key_taps(devtools, base, velm, site, workdir)
            check_failed_load_is_black(devtools, base, site)
            if devtools.page_errors:
                fail(f"the pages reported errors: {devtools.page_errors}")
        finally:
            process.kill()
            process.wait()
        check_device_pixel_blocks(chromium, base, temp)
        dump_profile = os.path.join(temp, "dump-profile")
        os.mkdir(dump_profile)
        check_dump_dom(chromium, base, dump_profile, velm, site)
        server.shutdown()
    print("all web player checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
