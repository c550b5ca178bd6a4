#!/usr/bin/env python3
"""GrolStandalone starts on a damaged settings file, or on one it must leave alone.

Run under an X display (ctest starts it through xvfb-run). For each damaged ~/.config/GROL.settings
below, in a temporary HOME of its own, the program must show its window, have moved the file aside
to GROL.settings.bad (as it was) and say so in one line on stderr. The files are ones JUCE's own
reader loops on or overflows its stack on, and ones the wrapper crashes on after reading them.
What is not a regular file it can read is left as it is, and stderr says so in one line, also
after the program closed: a FIFO, on which JUCE's file reading waits forever, and links it does
not write through (a link to "real.settings/.", which names nothing, and one to a null device),
whose settings file keeps the settings it held.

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
]

# The user's own settings, which a link may lead to.
REAL = (b'<?xml version="1.0" encoding="UTF-8"?>\n\n<PROPERTIES>\n  <VALUE name="windowX" val="40"/>\n'
        b'  <VALUE name="windowY" val="30"/>\n</PROPERTIES>\n')


def link_to_null_device(path):
    """A link to a null device node of the test's own, never to /dev/null: a fault that renamed
    or wrote through it would replace the computer's own. A FIFO where no device can be made."""
    node = os.path.join(os.path.dirname(path), "null")
    try:
        os.mknod(node, 0o666 | stat.S_IFCHR, os.makedev(1, 3))
    except OSError:
        os.mkfifo(node)
    os.symlink("null", path)


# What stands at GROL.settings, made by a function of the settings path: left as it is.
LEFT_ALONE = [
    ("a FIFO", os.mkfifo),
    ("a link to real.settings/.", lambda path: os.symlink("real.settings/.", path)),
    ("a link to a null device", link_to_null_device),
]


class Failure(Exception):
    pass


def visible_window(pid):
    result = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=20)
    return result.stdout.split()[:1]


def settings_lines(stderr_path):
    with open(stderr_path, "rb") as f:
        return [l for l in f.read().decode(errors="replace").splitlines() if "GROL.settings" in l]


def stop(process, sig):
    if process.poll() is None:
        process.send_signal(sig)
        try:
            process.wait(timeout=STOP_TIMEOUT)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def run_case(app, temp, name, make):
    """Starts the program on the settings file `make` made, returns once the window shows."""
    home = os.path.join(temp, "home")
    config = os.path.join(home, ".config")
    os.makedirs(config)
    settings = os.path.join(config, "GROL.settings")
    make(config, settings)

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
    except BaseException:
        stop(process, signal.SIGTERM)
        raise
    return process, settings, stderr_path


def run_damaged_case(app, temp, name, content):
    def make(config, settings):
        with open(settings, "wb") as f:
            f.write(content)

    process, settings, stderr_path = run_case(app, temp, name, make)
    try:
        aside = settings + ".bad"
        if not os.path.lexists(aside):
            raise Failure("the damaged file was not moved to %s" % aside)
        with open(aside, "rb") as f:
            if f.read() != content:
                raise Failure("the file moved aside is not the damaged file as it was")
        lines = settings_lines(stderr_path)
        if len(lines) != 1 or "GROL.settings.bad" not in lines[0]:
            raise Failure("stderr should say once where the file went; it said: %r" % lines)
        print("ok: %s: window shown, file moved aside; stderr: %s" % (name, lines[0]), flush=True)
    finally:
        stop(process, signal.SIGTERM)


def run_left_alone_case(app, temp, name, make_at):
    def make(config, settings):
        with open(os.path.join(config, "real.settings"), "wb") as f:
            f.write(REAL)
        make_at(settings)

    process, settings, stderr_path = run_case(app, temp, name, make)
    config = os.path.dirname(settings)
    before = os.lstat(settings)
    link = os.readlink(settings) if stat.S_ISLNK(before.st_mode) else None
    # Closed as a user closes it, so that it saves what it would save.
    stop(process, signal.SIGINT)

    after = os.lstat(settings)
    if stat.S_IFMT(after.st_mode) != stat.S_IFMT(before.st_mode) or (
            link is not None and os.readlink(settings) != link):
        raise Failure("GROL.settings is no longer what it was")
    with open(os.path.join(config, "real.settings"), "rb") as f:
        if f.read() != REAL:
            raise Failure("real.settings lost the settings it held")
    if sorted(n for n in os.listdir(config) if n != "null") != sorted(["GROL.settings", "real.settings"] + (
            ["GROL.settings.lock"] if os.path.exists(os.path.join(config, "GROL.settings.lock")) else [])):
        raise Failure("something was moved aside or written beside it: %r" % os.listdir(config))
    lines = settings_lines(stderr_path)
    if len(lines) != 1 or "neither read nor written" not in lines[0]:
        raise Failure("stderr should say once that it is left alone; it said: %r" % lines)
    print("ok: %s: window shown, left as it was; stderr: %s" % (name, lines[0]), flush=True)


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
    runs = [(name, run_damaged_case, content) for name, content in CASES]
    runs += [(name, run_left_alone_case, make) for name, make in LEFT_ALONE]
    for name, run, what in runs:
        temp = tempfile.mkdtemp(prefix="grol-settings-e2e-")
        try:
            run(args.app, temp, name, what)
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
