#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""How fast the browser player starts, in headless Chromium: the milliseconds from navigation
to the demo's first picture that is not black (median of RUNS fresh visits), and to the engine
taking input on a link throttled to 1.6 Mbit/s with 150 ms latency, on a first visit and on a
second one (the site kept by its service worker). The site's files are served uncompressed.

usage: page_timings.py VELM BUILD_DIR [RUNS]
Builds the page with scripts/build-web.sh into BUILD_DIR/web, as the web.player test does.
"""

import os
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "web"))
import web_player_test as web  # noqa: E402  (the test's server, browser and protocol helpers)

THROTTLED = {"offline": False, "latency": 150, "downloadThroughput": 200_000, "uploadThroughput": 200_000}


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
    server = web.serve(os.path.join(out, "site"))
    base = f"http://127.0.0.1:{server.server_address[1]}"
    with tempfile.TemporaryDirectory() as profile:
        process, endpoint = web.start_chromium(chromium, profile)
        try:
            devtools = web.DevTools(endpoint)
            pictures = [first_picture_ms(devtools, base) for _ in range(runs)]
            first, again = throttled_ready_ms(devtools, base)
        finally:
            web.stop_chromium(process)
    server.shutdown()
    print(f"first picture of the demo: median {statistics.median(pictures):.0f} ms "
          f"(min {min(pictures):.0f}, max {max(pictures):.0f}, {runs} visits)")
    print(f"engine ready on 1.6 Mbit/s, 150 ms: {first:.0f} ms on the first visit, {again:.0f} ms on the second")
    return 0


if __name__ == "__main__":
    sys.exit(main())
