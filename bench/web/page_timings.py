#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""How fast the browser player starts, in headless Chromium: the milliseconds from navigation
to the demo's first picture that is not black (median of RUNS fresh visits), and to the engine
taking input on a link throttled to 1.6 Mbit/s with 150 ms latency, on a first visit and on a
second one (the site kept by its service worker), with the files served uncompressed and
with gzip, as most web servers send them.

usage: page_timings.py VELM BUILD_DIR [RUNS]
Builds the page with scripts/build-web.sh into BUILD_DIR/web, as the web.player test does.
"""

import gzip
import os
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "web"))
import web_player_test as web  # noqa: E402  (the test's server, browser and protocol helpers)

THROTTLED = {"offline": False, "latency": 150, "downloadThroughput": 200_000, "uploadThroughput": 200_000}


class GzipHandler(web.QuietHandler):
    """Sends every file with gzip."""

    def do_GET(self):
        path = self.translate_path(self.path.split("?", 1)[0])
        if os.path.isdir(path):
            path = os.path.join(path, "index.html")
        if not os.path.isfile(path):
            self.send_error(404)
            return
        with open(path, "rb") as f:
            body = gzip.compress(f.read(), 6)
        self.send_response(200)
        self.send_header("Content-Type", self.guess_type(path))
        self.send_header("Content-Encoding", "gzip")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


def first_picture_ms(devtools, base):
    target, session = devtools.open(f"{base}/index.html?file=demo.QRX", 900, 520)
    ms = float(web.wait_for(devtools, session, "document.documentElement.dataset.firstPictureMs",
                            "the demo's first picture"))
    devtools.close(target)
    return ms


def throttled_ready_ms(devtools, base):
    def throttle(session):
        devtools.call("Network.enable", {}, session)
        devtools.call("Network.emulateNetworkConditions", THROTTLED, session)
    target, session = devtools.open(f"{base}/index.html", setup=throttle)
    first = float(web.wait_for(devtools, session, "document.documentElement.dataset.readyMs",
                               "the engine", seconds=120))
    web.wait_for(devtools, session, "!!navigator.serviceWorker.controller", "the site kept", seconds=120)
    devtools.call("Page.reload", {}, session)
    again = float(web.wait_for(devtools, session, "document.documentElement.dataset.readyMs", "the engine again"))
    devtools.close(target)
    return first, again


def main():
    if len(sys.argv) not in (3, 4):
        print(__doc__)
        return 64
    velm, build = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    runs = int(sys.argv[3]) if len(sys.argv) == 4 else 15
    chromium = web.find_chromium()
    if not chromium:
        print("Chromium is not installed")
        return 77
    out = os.path.join(build, "web")
    subprocess.run(["bash", os.path.join(ROOT, "scripts", "build-web.sh"), "--out", out, "--velm", velm],
                   check=True, stdout=subprocess.DEVNULL)
    site = os.path.join(out, "site")
    server = web.serve(site)
    packed = web.serve(site, GzipHandler)
    base = f"http://127.0.0.1:{server.server_address[1]}"
    packed_base = f"http://127.0.0.1:{packed.server_address[1]}"
    with tempfile.TemporaryDirectory() as profile:
        process, endpoint = web.start_chromium(chromium, profile)
        try:
            devtools = web.DevTools(endpoint)
            pictures = [first_picture_ms(devtools, base) for _ in range(runs)]
            plain = throttled_ready_ms(devtools, base)
            compressed = throttled_ready_ms(devtools, packed_base)
        finally:
            web.stop_chromium(process)
    server.shutdown()
    packed.shutdown()
    print(f"first picture of the demo: median {statistics.median(pictures):.0f} ms "
          f"(min {min(pictures):.0f}, max {max(pictures):.0f}, {runs} visits)")
    for how, (first, again) in (("uncompressed", plain), ("with gzip", compressed)):
        print(f"engine ready on 1.6 Mbit/s, 150 ms, {how}: {first:.0f} ms on the first visit, "
              f"{again:.0f} ms on the second")
    return 0


if __name__ == "__main__":
    sys.exit(main())
