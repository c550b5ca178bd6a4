#!/usr/bin/env python3
"""GrolStandalone starts on a damaged settings file.

Run under an X display (ctest starts it through xvfb-run). For each damaged ~/.config/GROL.settings
below, in a temporary HOME of its own, the program must show its window, have moved the file aside
to GROL.settings.bad (as it was) and say so in one line on stderr. The files are ones JUCE's own
reader loops on or overflows its stack on, ones the wrapper crashes on after reading them, and a
FIFO, on which JUCE's file reading waits forever.

Only the Python standard library and xdotool are used.
"""

import argparse
import os
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

START_TIMEOUT = 60.0
STOP_TIMEOUT = 15.0


def nested(levels):
    return b"<PROPERTIES>" + b"<a>" * levels + b"</a>" * levels + b"</PROPERTIES>"


HANGING = b'<?xml version="1.0" encoding="UTF-8"?>\n\n<PROPERTIES><b="<?x?>y"/></PROPERTIES>'
assert len(HANGING) == 78

CASES = [
    ("a file JUCE's reader loops on", HANGING),
    ("26,000 levels of nesting", nested(26000)),
    ("an element after text, which JUCE's writer crashes on",
     b'<PROPERTIES><VALUE name="audioSetup"><DEVICESETUP>x<MIDIINPUT name="' + b"a" * 60
     + b'" identifier="1"/></DEVICESETUP></VALUE></PROPERTIES>'),
    ("a saved state whose length JUCE allocates",
     b'<?xml version="1.0" encoding="UTF-8"?>\n\n<PROPERTIES>\n  <VALUE name="filterState" val="-1."/>\n</PROPERTIES>\n'),
    ("a FIFO", None),
]


class Failure(Exception):
    pass


def visible_window(pid):
    result = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=20)
    return result.stdout.split()[:1]


def run_case(app, temp, name, content):
    home = os.path.join(temp, "home")
    config = os.path.join(home, ".config")
    os.makedirs(config)
    settings = os.path.join(config, "GROL.settings")
    aside = settings + ".bad"
    if content is None:
        os.mkfifo(settings)
    else:
        with open(settings, "wb") as f:
            f.write(content)

    env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
    env.update(HOME=home, TMPDIR=temp)
    stderr_path = os.path.join(temp, "stderr.txt")
    with open(stderr_path, "wb") as err, open(os.devnull, "wb") as out:
        process = subprocess.Popen([app], env=env, stdout=out, stderr=err)
    try:
        deadline = time.monotonic() + START_TIMEOUT
        while not visible_window(process.pid):
            if process.poll() is not None:
                raise Failure("it exited at start with code %d" % process.returncode)
            if time.monotonic() > deadline:
                raise Failure("no window within %.0f s (it hangs)" % START_TIMEOUT)
            time.sleep(0.2)

        if not os.path.lexists(aside):
            raise Failure("the damaged file was not moved to %s" % aside)
        if content is None:
            if not stat.S_ISFIFO(os.lstat(aside).st_mode):
                raise Failure("what was moved aside is not the FIFO")
        else:
            with open(aside, "rb") as f:
                if f.read() != content:
                    raise Failure("the file moved aside is not the damaged file as it was")

        with open(stderr_path, "rb") as f:
            lines = [l for l in f.read().decode(errors="replace").splitlines() if "GROL.settings" in l]
        if len(lines) != 1 or "GROL.settings.bad" not in lines[0]:
            raise Failure("stderr should say once where the file went; it said: %r" % lines)
        print("ok: %s: window shown, file moved aside; stderr: %s" % (name, lines[0]), flush=True)
    finally:
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
            try:
                process.wait(timeout=STOP_TIMEOUT)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True, help="the GrolStandalone program")
    args = parser.parse_args()
    if shutil.which("xdotool") is None:
        print("FAIL: xdotool is not installed (run scripts/setup.sh)")
        return 1
    if not os.environ.get("DISPLAY"):
        print("FAIL: no X display; run this under xvfb-run")
        return 1

    failed = 0
    for name, content in CASES:
        temp = tempfile.mkdtemp(prefix="grol-settings-e2e-")
        try:
            run_case(args.app, temp, name, content)
        except Failure as failure:
            failed += 1
            print("FAIL: %s: %s" % (name, failure), flush=True)
        finally:
            shutil.rmtree(temp, ignore_errors=True)
    if failed:
        return 1
    print("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
