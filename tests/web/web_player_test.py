#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The browser player in real headless Chromium.

Builds the page (scripts/build-web.sh), serves it on 127.0.0.1, and drives Chromium through
its DevTools protocol: every case of the deterministic mode must give the state, exit status
and snapshot pixels that `velm render` gives for the same scenario and options, and the canvas
must show the render's last picture. Then the page plays the demo in real time: the
"click to start sound" notice until a click, the first picture, a screenshot kept in the
build tree (web-player.png), and a load failure shown with the loader's caption and text.
Then the page as people use it: a phone's taps and key bar (its screenshot, web-phone.png),
the keyboard alone, a gamepad, clicks while the engine loads on a slow link, the scales,
links and the embedded page, Pause, sound level, screenshot and kept options, the site
offline after one visit, and the single-file page opened from file://. The page's weight is
checked, uncompressed and with gzip.

usage: web_player_test.py VELM BUILD_DIR
Exit status 77 (skipped) when Emscripten or Chromium is missing.
"""

import base64
import gzip
import html
import http.server
import json
import os
import re
import shutil
import signal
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
# What the served page fetches before it plays, in bytes, uncompressed and with gzip; and the
# page that needs no server, without the demo inside it.
PAGE_FILES = ("index.html", "player.js", "velm.js", "velm.wasm")
PAGE_WEIGHT_LIMIT = 400 * 1024
PAGE_GZIP_LIMIT = 150 * 1024
SINGLE_FILE_LIMIT = 600 * 1024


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
        self.contexts = {}  # target to its browser context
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

    def open(self, url, width=1000, height=640, ratio=1, mobile=False, setup=None):
        """A new tab with a viewport of `width` x `height` CSS pixels at the device pixel
        `ratio`; None: the browser window's. Each tab has a browser context of its own: no
        stored options, cache or service worker of an earlier one. `setup(session)` runs
        before the page is opened."""
        context = self.call("Target.createBrowserContext", {"disposeOnDetach": True})["browserContextId"]
        target = self.call("Target.createTarget", {"url": "about:blank", "browserContextId": context})["targetId"]
        self.contexts[target] = context
        session = self.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        if width is not None:
            self.call("Emulation.setDeviceMetricsOverride",
                      {"width": width, "height": height, "deviceScaleFactor": ratio, "mobile": mobile}, session)
        self.call("Page.enable", {}, session)
        self.call("Runtime.enable", {}, session)
        if setup:
            setup(session)
        self.call("Page.navigate", {"url": url}, session)
        return target, session

    def close(self, target):
        self.call("Target.closeTarget", {"targetId": target})
        self.call("Target.disposeBrowserContext", {"browserContextId": self.contexts.pop(target)})


def wait_for(devtools, session, condition, what, seconds=60):
    """Waits until the page expression `condition` is truthy (or a promise of a truthy value)
    and returns its value."""
    script = f"""new Promise((resolve) => {{
        const start = performance.now();
        const poll = async () => {{
          let value = null;
          try {{ value = await ({condition}); }} catch (e) {{}}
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


class QuietServer(http.server.ThreadingHTTPServer):
    """Pages that close while a file still comes (a tab closed, a reload) are no error."""

    def handle_error(self, request, client_address):
        if not isinstance(sys.exc_info()[1], ConnectionError):
            super().handle_error(request, client_address)


def serve(folder, handler_class=QuietHandler):
    handler = lambda *args, **kwargs: handler_class(*args, directory=folder, **kwargs)
    server = QuietServer(("127.0.0.1", 0), handler)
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
                               env=browser_env(), start_new_session=True)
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
    stop_chromium(process)
    fail("Chromium did not start its DevTools endpoint")


def stop_chromium(process):
    """Ends the browser with the helper processes it started (its own process group)."""
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    process.wait()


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


# name: (key, code, virtual key code, the text a press types)
KEYS = {"space": (" ", "Space", 32, " "), "enter": ("Enter", "Enter", 13, "\r"),
        "escape": ("Escape", "Escape", 27, None), "f": ("f", "KeyF", 70, "f"), "tab": ("Tab", "Tab", 9, None)}


def press(devtools, session, name):
    for kind in ("keyDown", "keyUp"):
        devtools.call("Input.dispatchKeyEvent", key_event(kind, name), session)


def check_keys_and_views(devtools, session):
    playing = "!document.getElementById('stop').disabled"
    press(devtools, session, "f")
    wait_for(devtools, session, "document.fullscreenElement && document.fullscreenElement.id", "full screen after F")
    press(devtools, session, "f")
    wait_for(devtools, session, "document.fullscreenElement === null", "the window again after F")
    # A click on the picture gives it the focus: Space and Enter go to the scenario then, not to
    # the button that had the focus.
    devtools.evaluate(session, "document.getElementById('stop').focus()")
    for kind in ("mousePressed", "mouseReleased"):
        devtools.call("Input.dispatchMouseEvent", {"type": kind, "x": 450, "y": 300, "button": "left",
                                                   "clickCount": 1}, session)
    wait_for(devtools, session, "document.activeElement === document.getElementById('picture')",
             "the picture with the focus after a click on it")
    press(devtools, session, "space")
    press(devtools, session, "enter")
    wait_frames(devtools, session, 10)
    if not devtools.evaluate(session, playing):
        fail("Space or Enter on the picture pressed the Stop button instead of going to the scenario")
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
    print(f"ok: F toggles full screen; Space and Enter on the picture leave the buttons alone; Escape ends "
          f"the play; Reduce shows {size}, 4:3 {shape}; Multitask off plays at 640 x 400")


def key_event(kind, name, repeat=False):
    key, code, vk, typed = KEYS[name]
    text = {"text": typed} if kind == "keyDown" and typed else {}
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
PIXEL_RATIOS = [(1.5, 700, 500), (1.25, 1100, 800), (1, 1000, 700), (2, 1010, 690), (3, 700, 530)]


def check_device_pixel_blocks(chromium, base, temp):
    """On a screen of any pixel ratio each picture pixel is a square block of whole device
    pixels, the largest whole number of them that fits, as a screenshot of a browser started
    at that ratio shows: the screen holds exactly the picture's 16 colours."""
    query = "file=demo.QRX&virtual=1&seconds=2.5"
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
            stop_chromium(process)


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
    rows = 400
    clip = {"x": round(left * dpr) / dpr, "y": round(top * dpr) / dpr, "width": 640 * block / dpr,
            "height": rows * block / dpr, "scale": 1}
    shot = devtools.call("Page.captureScreenshot", {"format": "png", "clip": clip}, session)
    shot_width, shot_height, shot_rows = png_pixels(base64.b64decode(shot["data"]))
    canvas = canvas_pixels(devtools, session)[2]
    colours = {row[i:i + 3] for row in shot_rows for i in range(0, len(row), 3)}
    if len(colours) != 16:
        fail(f"at pixel ratio {ratio} the picture on the screen has {len(colours)} colours, not 16")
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
    highlighted = []
    for kind in ("dragEnter", "dragOver", "drop"):
        devtools.call("Input.dispatchDragEvent", {"type": kind, "x": 400, "y": 300, "data": dropped}, session)
        highlighted.append(devtools.evaluate(session, "document.documentElement.classList.contains('dropping')"))
    if highlighted != [True, True, False]:
        fail(f"the drop zone's highlight during dragEnter, dragOver and drop: {highlighted}")
    wait_for(devtools, session, playing("random.QRX"), "the first of two dropped files playing")
    devtools.evaluate(session, "document.getElementById('demo').click()")
    wait_for(devtools, session, playing("demo.QRX"), "the demo playing from its button")
    devtools.call("DOM.setFileInputFiles", {"nodeId": file_input(devtools, session),
                                            "files": [os.path.join(site, "random.QRX")]}, session)
    wait_for(devtools, session, playing("random.QRX"), "random.QRX playing from the file picker")
    devtools.close(target)
    print("ok: a drop (its first file, highlighted while dragged), the demo button and the file picker "
          "play their scenarios")


def check_other_origins(devtools, base, velm, site):
    """A file of another site plays when that site lets other sites read it; when it does not,
    the page says so, and the message stays (no load of a missing file follows it)."""
    shared = serve(site, OpenToAllHandler)
    url = f"http://127.0.0.1:{shared.server_address[1]}/demo.QRX"  # another port: another origin
    target, session = devtools.open(f"{base}/index.html?virtual=1&seconds=1&file={urllib.parse.quote(url)}")
    result = json.loads(wait_for(devtools, session, RESULT, "the result for another site's file"),
                        object_pairs_hook=lambda pairs: pairs)
    devtools.close(target)
    shared.shutdown()
    code, _, state, _ = velm_render_state(velm, os.path.join(site, "demo.QRX"), [("seconds", "1")])
    if dict(result)["exit"] != code or dict(result)["state"] != state:
        fail(f"another site's shared file gives {result}, velm render exit {code}")

    closed = serve(site)
    url = f"http://127.0.0.1:{closed.server_address[1]}/demo.QRX"
    target, session = devtools.open(f"{base}/index.html?file={urllib.parse.quote(url)}")
    said = wait_for(devtools, session, "document.getElementById('status').textContent.includes("
                    "'does not let other sites read its files') && !document.getElementById('bar')"
                    ".classList.contains('loading') && document.getElementById('status').textContent",
                    "why another site's file cannot be opened")
    wait_frames(devtools, session, 10)
    after = devtools.evaluate(session, "[document.getElementById('status').textContent, "
                                       "document.getElementById('message').hidden]")
    devtools.close(target)
    closed.shutdown()
    if after != [said, True]:
        fail(f"the message about another site's file became {after}")
    print(f"ok: another site's file plays where it is shared; where not, the page says: {said}")


def wait_frames(devtools, session, count):
    """Waits until the page has drawn `count` more animation frames."""
    devtools.evaluate(session, f"""new Promise((resolve) => {{
      let left = {count};
      const next = () => (--left > 0 ? requestAnimationFrame(next) : resolve(true));
      requestAnimationFrame(next);
    }})""")


PLAYING = "!document.getElementById('stop').disabled"


def playing_file(name):
    return f"document.getElementById('status').textContent === {json.dumps(name)} && {PLAYING}"


def touch_pictures(velm, workdir, site):
    """keys pressed in touch.QRX: its pictures at the start, after Space and after Enter."""
    path = os.path.join(site, "touch.QRX")
    keys = [[], [("key", "space:100-200")], [("key", "space:100-200"), ("key", "enter:300-400")]]
    pictures = [velm_render(velm, workdir, path, [("seconds", "1"), *k], [])[3][END] for k in keys]
    if len({tuple(rows) for _, _, rows in pictures}) != 3:
        fail("touch.QRX does not show Space and Enter apart")
    return dict(zip(("start", "space", "enter"), pictures))


def keep_touch_pictures(devtools, session, pictures):
    for name, picture in pictures.items():
        keep_picture(devtools, session, name, picture)


def tap(devtools, session, x, y):
    for kind, points in (("touchStart", [{"x": x, "y": y}]), ("touchEnd", [])):
        devtools.call("Input.dispatchTouchEvent", {"type": kind, "touchPoints": points}, session)


def centre_of(devtools, session, selector):
    return devtools.evaluate(session, f"""(() => {{
      const r = document.querySelector({json.dumps(selector)}).getBoundingClientRect();
      return [r.left + r.width / 2, r.top + r.height / 2, r.width, r.height];
    }})()""")


def check_phone(devtools, base, velm, site, workdir, artefact):
    """On a phone (390 x 844, touch, pixel ratio 3) touch.QRX plays to its end by taps alone:
    on the picture (Space), then on the key bar's Enter and Esc; the first tap starts the sound;
    "Fill" makes the picture as wide as the screen."""
    pictures = touch_pictures(velm, workdir, site)
    setup = lambda session: devtools.call("Emulation.setTouchEmulationEnabled",
                                          {"enabled": True, "maxTouchPoints": 5}, session)
    target, session = devtools.open(f"{base}/index.html?file=touch.QRX", 390, 844, ratio=3, mobile=True,
                                    setup=setup)
    keep_touch_pictures(devtools, session, pictures)
    wait_for(devtools, session, f"{PLAYING} && {canvas_shows('start')}", "touch.QRX waiting for Space")
    keys = {}
    for name in ("Space", "Enter", "Esc"):
        x, y, width, height = centre_of(devtools, session, f"#keys button:nth-child({len(keys) + 1})")
        if width < 44 or height < 44:
            fail(f"the key {name} of the key bar is {width} x {height} CSS pixels, too small for a thumb")
        keys[name] = (x, y)
    notice = devtools.evaluate(session, "document.getElementById('sound').textContent")
    x, y, _, _ = centre_of(devtools, session, "#picture")
    tap(devtools, session, x, y)
    wait_for(devtools, session, canvas_shows("space"), "the saucer of Space after a tap on the picture")
    wait_for(devtools, session, "audio.ctx && audio.ctx.state === 'running'", "sound running after the first tap")
    tap(devtools, session, *keys["Enter"])
    wait_for(devtools, session, canvas_shows("enter"), "the saucer of Enter after a tap on the key bar")
    tap(devtools, session, *keys["Esc"])
    wait_for(devtools, session, "document.getElementById('stop').disabled", "the end of touch.QRX after Esc")
    if notice != "tap to start sound":
        fail(f"on a phone the sound notice says {notice!r}")
    bar_height = devtools.evaluate(session, "document.getElementById('bar').getBoundingClientRect().height")
    if bar_height > 110:
        fail(f"on a phone the toolbar is {bar_height} CSS pixels high")
    devtools.evaluate(session, "document.getElementById('demo').click()")
    wait_for(devtools, session, playing_file("demo.QRX"), "the demo playing on the phone")
    set_scale(devtools, session, "fill")
    width = wait_for(devtools, session, "(() => { const w = document.getElementById('picture')"
                     ".getBoundingClientRect().width; return Math.abs(w - 390) < 0.5 && w; })()",
                     "the picture as wide as the phone in Fill")
    wait_for(devtools, session, "document.documentElement.dataset.firstPictureMs", "the demo's first picture")
    wait_frames(devtools, session, 60)
    shot = devtools.call("Page.captureScreenshot", {"format": "png"}, session)
    with open(artefact, "wb") as f:
        f.write(base64.b64decode(shot["data"]))
    devtools.close(target)
    print(f"ok: on a phone taps on the picture and the key bar play touch.QRX to its end, the first tap "
          f"starts sound, Fill shows the picture {width:.1f} CSS pixels wide; screenshot {artefact}")


def set_scale(devtools, session, value):
    devtools.evaluate(session, f"""(() => {{
      const scale = document.getElementById('scale');
      scale.value = {json.dumps(value)};
      scale.dispatchEvent(new Event('change'));
      return true;
    }})()""")


def check_keyboard_only(devtools, base, velm, site, workdir):
    """With the keyboard alone: Tab reaches "Play the demo" and Enter plays it, the picture
    then has the focus; Space on the focused Reduce box ticks it; Space on the picture reaches
    the scenario. The message box keeps the focus until it is closed."""
    target, session = devtools.open(f"{base}/index.html")
    wait_for(devtools, session, "!document.getElementById('bar').classList.contains('loading')", "the engine")
    for _ in range(30):
        if devtools.evaluate(session, "document.activeElement && document.activeElement.id") == "demo":
            break
        press(devtools, session, "tab")
    else:
        fail("Tab never reaches Play the demo")
    press(devtools, session, "enter")
    wait_for(devtools, session, playing_file("demo.QRX"), "the demo playing after Enter on its button")
    wait_for(devtools, session, "document.activeElement === document.getElementById('picture')",
             "the picture with the focus once the play started")
    devtools.evaluate(session, "document.getElementById('reduce').focus()")
    press(devtools, session, "space")
    wait_for(devtools, session, "document.getElementById('reduce').checked", "Reduce ticked by Space")
    if not devtools.evaluate(session, PLAYING):
        fail("Space on the Reduce box reached the scenario")
    pictures = touch_pictures(velm, workdir, site)
    keep_touch_pictures(devtools, session, pictures)
    devtools.evaluate(session, "document.getElementById('reduce').click()")
    devtools.call("DOM.setFileInputFiles", {"nodeId": file_input(devtools, session),
                                            "files": [os.path.join(site, "touch.QRX")]}, session)
    wait_for(devtools, session, f"{playing_file('touch.QRX')} && {canvas_shows('start')}", "touch.QRX playing")
    devtools.evaluate(session, "document.getElementById('picture').focus()")
    press(devtools, session, "space")
    wait_for(devtools, session, canvas_shows("space"), "Space on the picture reaching the scenario")
    devtools.close(target)

    target, session = devtools.open(f"{base}/index.html?file=not-a-scenario.QRX")
    wait_for(devtools, session, "document.readyState === 'complete' && "
             "document.activeElement === document.getElementById('message-ok') && (window.testMark = 1)",
             "the focus on the message box's OK")
    press(devtools, session, "tab")
    focus = devtools.evaluate(session, "[document.activeElement.tagName, document.activeElement.id, "
                                       "document.getElementById('message').hidden, window.testMark]")
    if focus != ["BUTTON", "message-ok", False, 1]:
        fail(f"Tab took the focus out of the open message box: {focus}")
    devtools.close(target)
    print("ok: Tab and Enter play the demo; Space ticks the focused Reduce box and reaches the scenario "
          "from the picture; the message box keeps the focus")


def check_gamepad(devtools, base, velm, site, workdir):
    """A gamepad's A is Space, Start Enter and B Escape."""
    pictures = touch_pictures(velm, workdir, site)
    # A pad in the standard mapping, whose buttons the test presses.
    fake_pad = """(() => {
      const pad = { index: 0, mapping: 'standard', connected: true,
                    buttons: Array.from({ length: 17 }, () => ({ pressed: false, value: 0 })) };
      window.testPad = pad;
      navigator.getGamepads = () => [pad];
      Document.prototype.hasFocus = () => true;
    })();"""
    setup = lambda session: devtools.call("Page.addScriptToEvaluateOnNewDocument", {"source": fake_pad}, session)
    target, session = devtools.open(f"{base}/index.html?file=touch.QRX", setup=setup)
    keep_touch_pictures(devtools, session, pictures)
    wait_for(devtools, session, f"{PLAYING} && {canvas_shows('start')}", "touch.QRX waiting for Space")
    for button, name, shows in ((0, "A", canvas_shows("space")), (9, "Start", canvas_shows("enter")),
                                (1, "B", "document.getElementById('stop').disabled")):
        devtools.evaluate(session, f"window.testPad.buttons[{button}].pressed = true")
        wait_for(devtools, session, shows, f"the scenario after the gamepad's {name}")
        devtools.evaluate(session, f"window.testPad.buttons[{button}].pressed = false")
        wait_frames(devtools, session, 3)
    devtools.close(target)
    print("ok: a gamepad's A, Start and B reach the scenario as Space, Enter and Escape")


def check_loading_clicks(devtools, base):
    """On a slow link (1.6 Mbit/s, 150 ms latency) the controls show that the engine loads, and
    "Play the demo" clicked meanwhile plays once it is there."""
    def throttle(session):
        devtools.call("Network.enable", {}, session)
        devtools.call("Network.emulateNetworkConditions",
                      {"offline": False, "latency": 150, "downloadThroughput": 200_000,
                       "uploadThroughput": 200_000}, session)
    target, session = devtools.open(f"{base}/index.html", setup=throttle)
    status = wait_for(devtools, session, "document.getElementById('status') && document.getElementById('bar')"
                      ".classList.contains('loading') && document.getElementById('status').textContent",
                      "the page loading its engine")
    devtools.evaluate(session, "document.getElementById('demo').click()")
    wait_for(devtools, session, playing_file("demo.QRX"), "the demo clicked during the load playing", seconds=90)
    ready = devtools.evaluate(session, "document.documentElement.dataset.readyMs")
    # The second visit, with the engine kept by the service worker.
    wait_for(devtools, session, "!!navigator.serviceWorker.controller", "the page kept", seconds=90)
    devtools.call("Page.reload", {}, session)
    again = wait_for(devtools, session, "document.documentElement.dataset.readyMs", "the engine again")
    devtools.close(target)
    if status != "Loading…":
        fail(f"while the engine loads the status says {status!r}")
    print(f"ok: a click during the load plays the demo once the engine is there; on a 1.6 Mbit/s link "
          f"with 150 ms latency the engine takes input {float(ready):.0f} ms after navigation, "
          f"{float(again):.0f} ms on the second visit")


def check_scaling(devtools, base):
    """At 1280 x 800: "Fill" is at least 1.8 times as wide as "Whole pixels", and Reduce shows
    the picture at half the width of the normal one."""
    target, session = devtools.open(f"{base}/index.html?file=demo.QRX", 1280, 800)
    wait_for(devtools, session, playing_file("demo.QRX"), "the demo playing")
    width = "document.getElementById('picture').getBoundingClientRect().width"
    whole = devtools.evaluate(session, width)
    set_scale(devtools, session, "fill")
    filled = wait_for(devtools, session, f"{width} !== {whole} && {width}", "the picture in Fill")
    set_scale(devtools, session, "whole")
    devtools.evaluate(session, "document.getElementById('reduce').click()")
    reduced = wait_for(devtools, session, f"document.getElementById('picture').width === 320 && {width}",
                       "the reduced picture")
    devtools.close(target)
    if filled < 1.8 * whole or reduced * 2 != whole:
        fail(f"at 1280 x 800 the picture is {whole} wide, {filled} in Fill and {reduced} reduced")
    # Where Fill is more than twice the picture, the canvas holds it magnified by 2, each
    # picture pixel a block of 2 x 2, for the browser's smoothing to do only the rest.
    target, session = devtools.open(f"{base}/index.html?file=keys.QRX", 1920, 1080)
    wait_for(devtools, session, playing_file("keys.QRX"), "keys.QRX playing")
    set_scale(devtools, session, "fill")
    blocks = wait_for(devtools, session, """(() => {
      const c = document.getElementById('picture');
      if (c.width !== 1280 || !picture.image) return false;
      const shown = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      const own = picture.image.data;
      for (let y = 0; y < c.height; ++y) {
        for (let x = 0; x < c.width; ++x) {
          const i = 4 * (y * c.width + x), j = 4 * ((y >> 1) * picture.width + (x >> 1));
          if (shown[i] !== own[j] || shown[i + 1] !== own[j + 1] || shown[i + 2] !== own[j + 2]) return `at ${x},${y}`;
        }
      }
      return [c.width, c.height, c.getBoundingClientRect().width];
    })()""", "the picture magnified by 2 in Fill")
    devtools.close(target)
    if not isinstance(blocks, list) or blocks[2] < 1280:
        fail(f"Fill at 1920 x 1080 holds the picture as {blocks}")
    print(f"ok: at 1280 x 800 the picture is {whole} CSS pixels wide, {filled} in Fill, {reduced} reduced; "
          f"at 1920 x 1080 Fill draws the picture magnified by 2 and shows it {blocks[2]:.0f} wide")


def check_single_file(devtools, out, site):
    """The page that needs no server plays the demo from file://; the served page opened so
    says that it must be served, or that the single file is the one to open."""
    errors = len(devtools.page_errors)
    target, session = devtools.open(f"file://{site}/winvelm.html")
    wait_for(devtools, session, "!document.getElementById('bar').classList.contains('loading')",
             "the single-file page ready")
    devtools.evaluate(session, "document.getElementById('demo').click()")
    wait_for(devtools, session, f"{playing_file('demo.QRX')} && document.documentElement.dataset.firstPictureMs",
             "the demo playing in the single-file page")
    devtools.close(target)
    target, session = devtools.open(f"file://{site}/index.html")
    text = wait_for(devtools, session, "!document.getElementById('message').hidden && "
                    "document.getElementById('message-text').textContent", "why the page does not play")
    devtools.close(target)
    # The browser's own complaints about the engine that a file may not fetch.
    del devtools.page_errors[errors:]
    if "python3 -m http.server" not in text or "winvelm.html" not in text:
        fail(f"the served page opened from a file says {text!r}")
    print("ok: winvelm.html plays the demo from file://; index.html opened so says it must be served")


def check_offline(devtools, site):
    """After one visit the page plays the demo with the network off."""
    server = serve(site)
    base = f"http://127.0.0.1:{server.server_address[1]}"
    target, session = devtools.open(f"{base}/index.html")
    wait_for(devtools, session, """(async () => {
      if (!navigator.serviceWorker.controller) return false;
      const names = await caches.keys();
      if (names.length !== 1) return false;
      const kept = await (await caches.open(names[0])).keys();
      return kept.length >= 12 && kept.length;
    })()""", "the page kept for offline use")
    server.shutdown()
    server.server_close()
    devtools.call("Network.enable", {}, session)
    devtools.call("Network.emulateNetworkConditions", {"offline": True, "latency": 0, "downloadThroughput": -1,
                                                       "uploadThroughput": -1}, session)
    devtools.call("Page.reload", {"ignoreCache": False}, session)
    wait_for(devtools, session, "document.readyState === 'complete' && "
             "!document.getElementById('bar').classList.contains('loading')", "the page again, offline")
    devtools.evaluate(session, "document.getElementById('demo').click()")
    wait_for(devtools, session, f"{playing_file('demo.QRX')} && document.documentElement.dataset.firstPictureMs",
             "the demo playing offline")
    devtools.close(target)
    print("ok: after one visit the page plays the demo with the network off")


def check_links(devtools, base):
    """The demo's button puts it into the address, Copy link copies that address, and the link
    plays; embed.html shows the picture alone."""
    focused = lambda session: devtools.call("Emulation.setFocusEmulationEnabled", {"enabled": True}, session)
    target, session = devtools.open(f"{base}/index.html", setup=focused)
    context = devtools.contexts[target]
    wait_for(devtools, session, "!document.getElementById('bar').classList.contains('loading')", "the engine")
    devtools.call("Browser.grantPermissions", {"permissions": ["clipboardReadWrite", "clipboardSanitizedWrite"],
                                               "origin": base, "browserContextId": context})
    devtools.evaluate(session, "document.getElementById('demo').click()")
    wait_for(devtools, session, playing_file("demo.QRX"), "the demo playing")
    address = devtools.evaluate(session, "location.href")
    if address != f"{base}/index.html?file=demo.QRX":
        fail(f"the demo plays at the address {address}")
    devtools.evaluate(session, "document.getElementById('copy-link').click()")
    wait_for(devtools, session, "document.getElementById('status').textContent.startsWith('Link copied')",
             "the link copied")
    copied = devtools.evaluate(session, "navigator.clipboard.readText()")
    title = devtools.evaluate(session, "document.title")
    devtools.close(target)
    if copied != address or title != "demo.QRX – WinVELM":
        fail(f"Copy link copied {copied!r} of {address}; the title is {title!r}")
    target, session = devtools.open(copied)
    wait_for(devtools, session, playing_file("demo.QRX"), "the demo playing from the copied link")
    devtools.close(target)
    for page in ("embed.html?file=keys.QRX", "index.html?embed=1&file=keys.QRX"):
        target, session = devtools.open(f"{base}/{page}")
        wait_for(devtools, session, "document.documentElement.dataset.firstPictureMs", f"the picture of {page}")
        shown = devtools.evaluate(session, """[getComputedStyle(document.getElementById('bar')).display,
          getComputedStyle(document.getElementById('overlay')).display,
          document.getElementById('picture').getBoundingClientRect().width]""")
        devtools.close(target)
        if shown[:2] != ["none", "flex"] or shown[2] < 640:
            fail(f"{page} shows the toolbar as {shown[0]}, the overlay as {shown[1]}, the picture {shown[2]} wide")
    print(f"ok: the address names the demo, Copy link copies it and it plays; the title is {title!r}; "
          "embed.html and ?embed=1 show the picture with its overlay alone")


def check_desktop_parity(devtools, base, velm, site, workdir, temp):
    """Pause holds the scenario's clock and its sound; Mute and the volume set the sound's
    level; the screenshot is the picture at its native size, as velm render's snapshot; the
    options are there again after a reload; a file too large for the page gets a message and
    the page goes on."""
    path = os.path.join(site, "keys.QRX")
    _, _, _, clean = velm_render(velm, workdir, path, [("seconds", "1")], [200])
    downloads = tempfile.mkdtemp(dir=temp)
    target, session = devtools.open(f"{base}/index.html?file=keys.QRX")
    devtools.call("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads,
                                                  "browserContextId": devtools.contexts[target]})
    keep_picture(devtools, session, "start", clean[200])
    wait_for(devtools, session, f"{playing_file('keys.QRX')} && {canvas_shows('start')}", "keys.QRX waiting for Space")
    devtools.evaluate(session, "document.getElementById('screenshot').click()")
    shot = os.path.join(downloads, "keys.png")
    for _ in range(600):
        if os.path.exists(shot) and png_is_complete(shot):
            break
        wait_frames(devtools, session, 5)
    else:
        fail("the screenshot button saved no keys.png")
    with open(shot, "rb") as f:
        difference = first_difference(png_pixels(f.read()), clean[200])
    if difference:
        fail(f"the screenshot differs from velm render's snapshot: {difference}")

    devtools.evaluate(session, "document.getElementById('demo').click()")
    wait_for(devtools, session, playing_file("demo.QRX"), "the demo playing")
    devtools.call("Input.dispatchMouseEvent", {"type": "mousePressed", "x": 500, "y": 300, "button": "left",
                                               "clickCount": 1}, session)
    devtools.call("Input.dispatchMouseEvent", {"type": "mouseReleased", "x": 500, "y": 300, "button": "left",
                                               "clickCount": 1}, session)
    wait_for(devtools, session, "audio.running && audio.items.some((item) => item.node)", "the demo's music playing")
    devtools.evaluate(session, "document.getElementById('pause').click()")
    wait_for(devtools, session, "audio.paused", "the pause")
    clocks = "[pageClock.nowMs(), audio.clockMs(), audio.items.filter((item) => item.node).length]"
    held = devtools.evaluate(session, clocks)
    wait_frames(devtools, session, 30)
    still = devtools.evaluate(session, clocks)
    if held != still or held[2] != 0:
        fail(f"paused, the clocks and the sounds playing went from {held} to {still}")
    devtools.evaluate(session, "document.getElementById('pause').click()")
    wait_for(devtools, session, f"pageClock.nowMs() > {held[0]} && audio.clockMs() > {held[1]} && "
             "audio.items.some((item) => item.node)", "the clocks and the music going on after the pause")

    devtools.evaluate(session, "document.getElementById('mute').click()")
    muted = devtools.evaluate(session, "audio.output.gain.value")
    devtools.evaluate(session, """(() => {
      document.getElementById('mute').click();
      const volume = document.getElementById('volume');
      volume.value = '40';
      volume.dispatchEvent(new Event('input'));
      for (const id of ['reduce', 'aspect']) document.getElementById(id).click();
      return true;
    })()""")
    set_scale(devtools, session, "fill")
    level = devtools.evaluate(session, "audio.output.gain.value")
    if muted != 0 or abs(level - 0.4) > 1e-6:
        fail(f"the sound's level is {muted} muted and {level} at volume 40")

    set_scale(devtools, session, "whole")
    devtools.evaluate(session, "document.getElementById('reduce').click()")

    devtools.call("Page.reload", {}, session)
    wait_for(devtools, session, "!document.getElementById('bar').classList.contains('loading')", "the page again")
    kept = devtools.evaluate(session, """[document.getElementById('reduce').checked,
      document.getElementById('aspect').checked, document.getElementById('multitask').checked,
      document.getElementById('scale').value, document.getElementById('volume').value]""")
    if kept != [False, True, True, "whole", "40"]:
        fail(f"after a reload the options are {kept}")

    large = os.path.join(temp, "large.QRX")
    with open(large, "wb") as f:
        f.truncate(300 * 1024 * 1024)  # sparse: nothing is written
    devtools.call("DOM.setFileInputFiles", {"nodeId": file_input(devtools, session), "files": [large]}, session)
    text = wait_for(devtools, session, "!document.getElementById('message').hidden && "
                    "document.getElementById('message-text').textContent", "the message about a large file")
    os.remove(large)
    if "too large" not in text:
        fail(f"a file of 300 MB gives the message {text!r}")
    devtools.evaluate(session, "document.getElementById('message-ok').click(); document.getElementById('demo').click()")
    wait_for(devtools, session, playing_file("demo.QRX"), "the demo playing after the large file")
    devtools.close(target)
    print(f"ok: Pause holds the clocks and the sound; Mute and volume set the level; the screenshot is "
          f"velm's snapshot; options kept over a reload; a large file says: {text}")


def png_is_complete(path):
    with open(path, "rb") as f:
        return f.read().endswith(b"IEND\xaeB`\x82")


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


def check_weights(site):
    sizes = {name: os.path.getsize(os.path.join(site, name)) for name in PAGE_FILES}
    weight = sum(sizes.values())
    packed = 0
    for name in PAGE_FILES:
        with open(os.path.join(site, name), "rb") as f:
            packed += len(gzip.compress(f.read(), 9))
    with open(os.path.join(site, "winvelm.html"), encoding="utf-8") as f:
        single = f.read()
    demo = re.search(r"const velmEmbeddedDemo = '([A-Za-z0-9+/=]*)';", single)
    if not demo:
        fail("winvelm.html holds no demo")
    single_weight = len(single.encode()) - len(demo.group(1))
    print(f"page weight: {' + '.join(f'{n} {b}' for n, b in sizes.items())} = {weight} bytes, "
          f"{packed} with gzip; winvelm.html {single_weight} bytes without the demo")
    if weight >= PAGE_WEIGHT_LIMIT or packed >= PAGE_GZIP_LIMIT or single_weight >= SINGLE_FILE_LIMIT:
        fail(f"the page weighs {weight} bytes ({packed} with gzip), the single file {single_weight}: "
             f"not under {PAGE_WEIGHT_LIMIT} ({PAGE_GZIP_LIMIT}) and {SINGLE_FILE_LIMIT}")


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
    subprocess.run(["bash", os.path.join(ROOT, "scripts", "build-web.sh"), "--out", out, "--velm", velm,
                    "--single-file"], check=True, env=env, stdout=subprocess.DEVNULL)
    check_weights(os.path.join(out, "site"))

    with tempfile.TemporaryDirectory() as temp:
        site = os.path.join(temp, "site")
        shutil.copytree(os.path.join(out, "site"), site)
        for name in ("random", "rates", "keys", "touch"):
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
            check_other_origins(devtools, base, velm, site)
            check_real_time(devtools, base, os.path.join(out, "web-player.png"))
            check_sound_wait(devtools, base, velm, site)
            check_odd_rates(devtools, base)
            check_load_failure(devtools, base, velm, site, "not-a-scenario.QRX")
            check_load_failure(devtools, base, velm, site, "bad-container.QRX")
            check_open_and_demo(devtools, base, site)
            check_key_taps(devtools, base, velm, site, workdir)
            check_failed_load_is_black(devtools, base, site)
            check_keyboard_only(devtools, base, velm, site, workdir)
            check_phone(devtools, base, velm, site, workdir, os.path.join(out, "web-phone.png"))
            check_gamepad(devtools, base, velm, site, workdir)
            check_loading_clicks(devtools, base)
            check_scaling(devtools, base)
            check_links(devtools, base)
            check_desktop_parity(devtools, base, velm, site, workdir, temp)
            check_offline(devtools, site)
            check_single_file(devtools, out, site)
            if devtools.page_errors:
                fail(f"the pages reported errors: {devtools.page_errors}")
        finally:
            stop_chromium(process)
        check_device_pixel_blocks(chromium, base, temp)
        dump_profile = os.path.join(temp, "dump-profile")
        os.mkdir(dump_profile)
        check_dump_dom(chromium, base, dump_profile, velm, site)
        server.shutdown()
    print("all web player checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
