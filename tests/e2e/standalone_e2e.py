#!/usr/bin/env python3
"""GrolStandalone driven as a user would, in a real window on a virtual display.

Run under an X display (ctest starts it through xvfb-run). Two runs of the program share one
temporary HOME:
  1. open (the window's title must be readable as desktops read it); drag the pattern out of DRAG
     MIDI OUT with the pointer into a window of another program, press Escape before releasing it
     there (the drag must leave that window and drop nothing), drag it again into the window, which
     takes it as a move, then into a Qt 5 window (each file received must be the pattern on
     screen, its URI percent-encoded); drag it out again and release it over GROL's own window
     (nothing may change; the types the window offers must not repeat); close: the program saves
     its first state (a random seed, the light theme, no reference file);
  2. open again, click GROL, press space twice (preview on, then off), open the settings, pick the
     other theme, close the settings, click the star, click DRUMS, drop a text file and then a MIDI
     file onto the pattern display (the second loads), let a drag's source die over the window
     (its veil goes when the pointer moves), drop a MIDI file from another program onto the window
     (the drop veil, then the reference card), close the window.
Each action must change the window where it should and nowhere else (crops of screenshots taken
before and after), and the state saved on exit must hold a new seed, the new theme, the drums on,
the dropped file and the starred roll in the saved-rolls file. Neither run may leave a dconf folder
behind (gsettings, which JUCE starts to read the system's dark mode, has its dconf write one into
the cache folder). Last, a third run with a relative HOME must leave the folder it started in empty.

Besides the Python standard library it uses python3-xlib (tests/e2e/xdnd.py: the other program's
side of drag and drop), python3-pyqt5 (tests/e2e/qt_drop_target.py: the Qt window), xdotool, xprop
and ImageMagick's `import`. Screenshots land in the folder given by --out as PNG files.
"""

import argparse
import colorsys
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import urllib.parse
import xml.etree.ElementTree as ET
import zlib

sys.dont_write_bytecode = True  # no cache of the helper in the source tree
try:
    import xdnd
except ImportError:  # reported in main()
    xdnd = None
import qt_drop_target

# The editor's content in logical pixels at 100% (its layout is fixed).
EDITOR_W, EDITOR_H = 760, 672
NEW_ROLL = (210, 316, 120, 54)
PREVIEW = (340, 316, 110, 54)
GEAR = (464, 34, 34, 34)
STAR = (677, 25, 24, 18)
SEED_CARD = (510, 20, 230, 74)
SEED_NUMBER = (522, 43, 206, 25)
SEED_TEXT = (522, 43, 206, 44)          # the seed number and the info line below it
SEED_LABEL = (514, 24, 60, 20)          # "SEED" on the card: fixed colours in both themes
PIANO_ROLL = (20, 124, 720, 176)
DRUMS = (460, 316, 96, 54)
DRAG_OUT = (566, 316, 174, 54)          # the DRAG MIDI OUT card
REFERENCE_CARD = (20, 272, 720, 28)     # below the shorter pattern display of the reference mode
KNOBS_MIDDLE = (370, 450, 20, 20)       # where a drag crosses the window
SETTINGS_CARD = (100, 131, 560, 410)    # the settings panel's card over a 760 x 672 content
LIGHT_BUTTON = (100 + 151, 131 + 115, 100, 38)
DARK_BUTTON = (100 + 259, 131 + 115, 100, 38)
SETTINGS_CLOSE = (100 + 521, 131 + 7, 32, 28)
MARGIN = (2, 200, 16, 100)              # plain background left of the pattern display
FRAME_COLOURS = {(0x8e, 0x89, 0x7f): "light", (0x41, 0x3f, 0x3d): "dark"}

# A partial repaint blends anti-aliased edges a few levels differently from a full one (seen: up to
# 15 of 255 along a button's edge), so colours count as changed only beyond this. Every change an
# action makes (text, a colour of the theme, a glyph) is far larger.
TOLERANCE = 32
# An action must change at least this many pixels where it should.
MIN_CHANGED = 20

START_TIMEOUT = 20.0
EXIT_TIMEOUT = 15.0


class Failure(Exception):
    pass


def log(message):
    print(message, flush=True)


# --- images -----------------------------------------------------------------------------------

class Image:
    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, rgb

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.rgb[i:i + 3])

    def row(self, x, y, w):
        i = (y * self.width + x) * 3
        return self.rgb[i:i + w * 3]

    def crop_bytes(self, rect):
        x, y, w, h = rect
        return b"".join(self.row(x, yy, w) for yy in range(y, y + h))

    def mean(self, rect):
        data = self.crop_bytes(rect)
        n = len(data) // 3
        return tuple(sum(data[c::3]) / n for c in range(3))

    def save_png(self, path):
        raw = b"".join(b"\x00" + self.row(0, y, self.width) for y in range(self.height))

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xffffffff)

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)
        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
                    + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def read_ppm(data):
    # Binary PPM (P6) with 8-bit samples, as ImageMagick writes it.
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    if fields[0] != b"P6" or int(fields[3]) != 255:
        raise Failure("screenshot is not an 8-bit binary PPM")
    width, height = int(fields[1]), int(fields[2])
    pos += 1
    rgb = data[pos:pos + width * height * 3]
    if len(rgb) != width * height * 3:
        raise Failure("screenshot is truncated")
    return Image(width, height, rgb)


def changed_pixels(a, b, area, tolerance=TOLERANCE):
    """Points (x, y) inside area (in image coordinates) whose colour differs."""
    x0, y0, w, h = area
    points = []
    for y in range(y0, y0 + h):
        ra, rb = a.row(x0, y, w), b.row(x0, y, w)
        if ra == rb:
            continue
        for i in range(0, w * 3, 3):
            if max(abs(ra[i] - rb[i]), abs(ra[i + 1] - rb[i + 1]), abs(ra[i + 2] - rb[i + 2])) > tolerance:
                points.append((x0 + i // 3, y))
    return points


def inside(point, rect):
    x, y = point
    return rect[0] <= x < rect[0] + rect[2] and rect[1] <= y < rect[1] + rect[3]


def bounds(points):
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    return (min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1)


# --- the program and its window ---------------------------------------------------------------

def run(*args, check=True):
    result = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=20)
    if check and result.returncode != 0:
        raise Failure("%s failed: %s" % (" ".join(args), result.stderr.decode(errors="replace").strip()))
    return result.stdout.decode(errors="replace")


class Standalone:
    def __init__(self, app, env, log_path, cwd=None):
        self.log_path = log_path
        self.log_file = open(log_path, "wb")
        self.process = subprocess.Popen([app], env=env, cwd=cwd, stdout=self.log_file, stderr=subprocess.STDOUT)
        self.window = self.find_window()
        self.origin = None

    def find_window(self):
        deadline = time.monotonic() + START_TIMEOUT
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise Failure("GrolStandalone exited at start with code %d" % self.process.returncode)
            out = run("xdotool", "search", "--onlyvisible", "--pid", str(self.process.pid), check=False)
            ids = out.split()
            if ids:
                return ids[0]
            time.sleep(0.1)
        raise Failure("no visible window of GrolStandalone within %.0f s" % START_TIMEOUT)

    def geometry(self):
        values = {}
        for line in run("xdotool", "getwindowgeometry", "--shell", self.window).splitlines():
            key, _, value = line.partition("=")
            values[key] = int(value) if value.lstrip("-").isdigit() else value
        return values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]

    def screenshot(self):
        data = subprocess.run(["import", "-silent", "-window", self.window, "-depth", "8", "ppm:-"],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=20).stdout
        if not data:
            raise Failure("could not take a screenshot of the window")
        return read_ppm(data)

    def settled_screenshot(self, timeout=5.0):
        """A screenshot once two in a row agree: the window has finished painting."""
        previous = self.screenshot()
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            time.sleep(0.15)
            current = self.screenshot()
            if current.rgb == previous.rgb:
                return current
            previous = current
        raise Failure("the window kept changing for %.0f s" % timeout)

    def screenshot_when_changed(self, before, rect, timeout=5.0):
        """The first screenshot in which rect (editor pixels) differs from before."""
        area = self.to_window(rect)
        deadline = time.monotonic() + timeout
        while True:
            shot = self.screenshot()
            if shot.crop_bytes(area) != before.crop_bytes(area) or time.monotonic() > deadline:
                return shot
            time.sleep(0.1)

    def wait_for_editor(self):
        """A settled screenshot once the editor shows in the window; its theme by its frame."""
        deadline = time.monotonic() + START_TIMEOUT
        while True:
            shot = self.screenshot()
            theme = self.locate_editor(shot)
            if theme is not None:
                return self.settled_screenshot(), theme
            if time.monotonic() > deadline:
                _, _, width, height = self.geometry()
                raise Failure("the editor's frame (%d x %d) did not show in the %d x %d window within "
                              "%.0f s; see the screenshot" % (EDITOR_W, EDITOR_H, width, height, START_TIMEOUT))
            time.sleep(0.1)

    def locate_editor(self, shot):
        """The editor's top-left corner inside the window: where the content's one-pixel frame lies.

        The standalone wrapper puts its title bar (with the Options button) above the editor and a
        thin border around it; the frame is searched for near where the geometry puts it."""
        _, _, width, height = self.geometry()
        if width < EDITOR_W or height < EDITOR_H:
            raise Failure("window is %d x %d, smaller than the editor's %d x %d at 100%%"
                          % (width, height, EDITOR_W, EDITOR_H))
        border = (width - EDITOR_W) // 2
        guess = (border, height - EDITOR_H - border)
        candidates = sorted(((x, y) for x in range(0, width - EDITOR_W + 1)
                             for y in range(0, height - EDITOR_H + 1)),
                            key=lambda p: abs(p[0] - guess[0]) + abs(p[1] - guess[1]))
        for x, y in candidates:
            colour = shot.pixel(x, y)
            if colour not in FRAME_COLOURS:
                continue
            top = shot.row(x, y, EDITOR_W)
            bottom = shot.row(x, y + EDITOR_H - 1, EDITOR_W)
            if top == bytes(colour) * EDITOR_W and bottom == top \
                    and all(shot.pixel(x, yy) == colour and shot.pixel(x + EDITOR_W - 1, yy) == colour
                            for yy in range(y, y + EDITOR_H)):
                self.origin = (x, y)
                return FRAME_COLOURS[colour]
        return None

    def to_window(self, rect):
        return (self.origin[0] + rect[0], self.origin[1] + rect[1], rect[2], rect[3])

    def click_window_point(self, x, y):
        wx, wy, _, _ = self.geometry()
        run("xdotool", "mousemove", str(wx + x), str(wy + y))
        time.sleep(0.1)
        # Held as long as a hand holds it: a press and release in the same instant is sometimes
        # lost by JUCE's buttons when the machine is busy.
        run("xdotool", "mousedown", "1")
        time.sleep(0.1)
        run("xdotool", "mouseup", "1")
        time.sleep(0.1)
        self.nudge()

    def click(self, rect):
        x, y, w, h = self.to_window(rect)
        self.click_window_point(x + w // 2, y + h // 2)

    def hover_editor(self):
        # A point of the window's own margin: keys go where the pointer is when no window manager
        # gives the focus.
        x, y, _, _ = self.to_window(MARGIN)
        wx, wy, _, _ = self.geometry()
        run("xdotool", "mousemove", str(wx + x + 4), str(wy + y + 4))
        time.sleep(0.08)

    def nudge(self):
        """Wakes the program's event loop up once more.

        JUCE 7.0.5 reads X events when its connection turns readable; events that Xlib has already
        taken off the connection during some other call wait in Xlib's queue until the next one
        arrives. A busy machine then loses a click or a pointer leaving the window until the user
        moves the mouse again. A property change on the window is one more harmless event."""
        self.nudges = getattr(self, "nudges", 0) + 1
        run("xprop", "-id", self.window, "-f", "_GROL_E2E_NUDGE", "32c", "-set", "_GROL_E2E_NUDGE",
            str(self.nudges), check=False)  # the window is gone once a click has closed it
        time.sleep(0.05)

    def park_mouse(self):
        """Off the window, so no hover highlight shows in a screenshot.

        By way of the margin: when a click hides an overlay, JUCE later sends a mouse move at the
        last position it saw inside the window, which would light up whatever lies under the
        clicked point (seen: the pattern display under the settings' close button)."""
        if self.origin is not None:
            self.hover_editor()
            time.sleep(0.2)
        run("xdotool", "mousemove", "1", "1")
        time.sleep(0.1)
        self.nudge()

    def key(self, name):
        run("xdotool", "key", name)
        time.sleep(0.08)
        self.nudge()

    def close_through_title_bar(self):
        """The wrapper's close button, right end of its title bar: the program saves and quits.

        A SIGTERM would end it without saving anything. JUCE's look and feel makes the title bar's
        buttons 1.2 title-bar heights wide, the close button rightmost. On a busy machine the
        first click into a fresh window is now and then not seen by JUCE; a window still open after
        a few seconds gets one more click (said in the output)."""
        _, _, width, _ = self.geometry()
        border = self.origin[0]
        title_height = self.origin[1] - border
        button_width = int(title_height * 1.2)
        point = (width - border - button_width // 2, border + title_height // 2)
        self.click_window_point(*point)
        try:
            code = self.process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            log("note: the window was still open 5 s after its close button; clicked it again")
            self.click_window_point(*point)
            try:
                code = self.process.wait(timeout=EXIT_TIMEOUT)
            except subprocess.TimeoutExpired:
                shown = run("xdotool", "search", "--onlyvisible", "--pid", str(self.process.pid),
                            check=False).split()
                self.kill()
                raise Failure("GrolStandalone did not quit within %.0f s of its close button (its window is %s)"
                              % (EXIT_TIMEOUT, "still shown" if shown else "gone"))
        self.log_file.close()
        if code != 0:
            raise Failure("GrolStandalone exited with code %d" % code)

    def focus_click(self):
        """A click on the window's own margin, as a user clicks into a window before using it: the
        editor takes the keyboard focus, and nothing else changes."""
        x, y, _, _ = self.to_window(MARGIN)
        self.click_window_point(x + 4, y + 4)

    def screen_point(self, rect):
        """The middle of rect (editor pixels) on the screen."""
        wx, wy, _, _ = self.geometry()
        x, y, w, h = self.to_window(rect)
        return wx + x + w // 2, wy + y + h // 2

    def drag_through(self, points, condition=lambda: True, what="", pump=None, timeout=10.0):
        """With the button held, moves the pointer through points, then a pixel to and fro at the
        last one until condition() holds. JUCE starts its drag on a move past its threshold and
        talks to a drop target only on moves, and may miss one on a busy machine (see nudge)."""
        deadline = time.monotonic() + timeout
        step = 0
        while step < len(points) or not condition():
            if time.monotonic() > deadline:
                raise Failure("dragging with the pointer: no %s within %.0f s" % (what, timeout))
            x, y = points[min(step, len(points) - 1)]
            jitter = 1 - (step - len(points)) % 2 if step >= len(points) else 0
            run("xdotool", "mousemove", str(x + jitter), str(y))
            self.nudge()
            if pump is not None:
                pump()
            step += 1

    def press(self, x, y):
        run("xdotool", "mousemove", str(x), str(y))
        time.sleep(0.1)
        self.nudge()
        run("xdotool", "mousedown", "1")
        time.sleep(0.1)
        self.nudge()

    def release(self):
        run("xdotool", "mouseup", "1")
        time.sleep(0.1)
        self.nudge()

    def terminate(self):
        """SIGTERM, on which the program quits without saving."""
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(timeout=EXIT_TIMEOUT)
        except subprocess.TimeoutExpired:
            self.kill()
            raise Failure("GrolStandalone did not quit within %.0f s of SIGTERM" % EXIT_TIMEOUT)
        self.log_file.close()

    def kill(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGKILL)
            self.process.wait()
        if not self.log_file.closed:
            self.log_file.close()

    def log_text(self):
        with open(self.log_path, "rb") as f:
            lines = f.read().decode(errors="replace").splitlines()
        # Without a window manager X reports unknown atoms of JUCE's window hints: noise.
        return "\n".join(line for line in lines if "BadAtom" not in line)


# --- saved state ------------------------------------------------------------------------------

JUCE_BASE64 = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"


def decode_juce_base64(text):
    """JUCE's MemoryBlock::toBase64Encoding: "<size>.<chars>", six bits per char, low bits first."""
    size_text, _, chars = text.partition(".")
    if not size_text.isdigit():
        raise Failure("filterState is not in JUCE's base64 form")
    size = int(size_text)
    value = 0
    for i, c in enumerate(chars):
        digit = JUCE_BASE64.find(c)
        if digit < 0:
            raise Failure("filterState holds a character outside JUCE's base64 alphabet")
        value |= digit << (6 * i)
    if value >> (8 * size):
        raise Failure("filterState holds more data than its size says")
    return value.to_bytes(size, "little")


def read_saved_state(home):
    """The plug-in state the standalone saved on exit, as a dict of the root element's attributes."""
    settings = os.path.join(home, ".config", "GROL.settings")
    if not os.path.isfile(settings):
        raise Failure("the standalone saved no settings file (%s)" % settings)
    root = ET.parse(settings).getroot()
    values = {v.get("name"): v.get("val") for v in root.iter("VALUE")}
    if not values.get("filterState"):
        raise Failure("the settings file holds no plug-in state (filterState)")
    block = decode_juce_base64(values["filterState"])
    # AudioProcessor::copyXmlToBinary: magic, length, UTF-8 XML, NUL.
    if len(block) < 9 or struct.unpack("<I", block[:4])[0] != 0x21324356:
        raise Failure("the plug-in state is not an XML state block")
    length = struct.unpack("<I", block[4:8])[0]
    state = ET.fromstring(block[8:8 + length].decode("utf-8"))
    return dict(state.attrib)


def read_saved_rolls(home):
    path = os.path.join(home, ".config", "Quellbrook", "GROL", "rolls.xml")
    if not os.path.isfile(path):
        raise Failure("no saved-rolls file at %s" % path)
    root = ET.parse(path).getroot()
    return [dict(e.attrib) for e in root.iter("Roll")]


# --- MIDI files and drag and drop -------------------------------------------------------------

REFERENCE_NAME = "e2e groove"


def write_reference_midi(path):
    """One bar in A minor at 480 ticks per quarter: A, C, E, G on the beats (the reference file of
    the processor's tests)."""
    def varlen(value):
        out = [value & 0x7f]
        value >>= 7
        while value:
            out.insert(0, 0x80 | (value & 0x7f))
            value >>= 7
        return bytes(out)

    events, now = b"", 0
    for i, pitch in enumerate((45, 48, 52, 55)):
        for tick, message in ((i * 480, bytes((0x90, pitch, 100))), (i * 480 + 200, bytes((0x80, pitch, 0)))):
            events += varlen(tick - now) + message
            now = tick
    events += varlen(1920 - now) + b"\xff\x2f\x00"
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 1, 1, 480) + b"MTrk" + struct.pack(">I", len(events)) + events)


def read_varlen(data, i):
    """A MIDI variable-length number at i: (value, index after it)."""
    value = 0
    while True:
        value = (value << 7) | (data[i] & 0x7f)
        i += 1
        if not data[i - 1] & 0x80:
            return value, i


def read_midi(data):
    """A standard MIDI file as (format, ticks per quarter, tracks); a track is a list of events
    (tick, status, data bytes), meta events with status 0xff and their type as the first byte."""
    try:
        if data[:4] != b"MThd":
            raise Failure("the dragged file is no standard MIDI file")
        length, fmt, count, division = struct.unpack(">IHHH", data[4:14])
        pos, tracks = 8 + length, []
        while len(tracks) < count:
            kind, size = data[pos:pos + 4], struct.unpack(">I", data[pos + 4:pos + 8])[0]
            body, pos = data[pos + 8:pos + 8 + size], pos + 8 + size
            if kind != b"MTrk":
                continue
            events, i, tick, running = [], 0, 0, 0
            while i < len(body):
                delta, i = read_varlen(body, i)
                tick += delta
                status = body[i]
                if status == 0xff:
                    size, start = read_varlen(body, i + 2)
                    events.append((tick, 0xff, body[i + 1:i + 2] + body[start:start + size]))
                    i = start + size
                elif status in (0xf0, 0xf7):
                    size, start = read_varlen(body, i + 1)
                    i = start + size
                else:
                    if status & 0x80:
                        running = status
                        i += 1
                    n = 1 if running & 0xf0 in (0xc0, 0xd0) else 2
                    events.append((tick, running, body[i:i + n]))
                    i += n
            tracks.append(events)
        return fmt, division, tracks
    except (IndexError, struct.error):
        raise Failure("the dragged MIDI file ends in the middle of a chunk or an event")


def visible_pitch_range(pitches):
    """The rows the pattern display shows, as the editor's visiblePitchRange computes them."""
    lo, hi = min(pitches), max(pitches)
    if hi - lo < 8:
        pad = 8 - (hi - lo)
        lo -= pad // 2
        hi += pad - pad // 2
    return lo - 1, max(lo - 1, hi + 1)


def is_note_colour(rgb):
    """The accent's hue, lighter or darker with the velocity; the grid and rows are greys."""
    h, s, v = colorsys.rgb_to_hsv(*(c / 255.0 for c in rgb))
    return 20.0 <= h * 360.0 <= 45.0 and s >= 0.45 and v >= 0.3


def check_dragged_pattern(path, shot, program):
    """The dragged file must be the pattern the display shows in shot; returns its seed (from its
    name, "GROL <key> <scale> <n>bar(s) <seed>.mid")."""
    name = os.path.basename(path)
    parts = re.fullmatch(r"GROL \S+ \S+ (\d+)bars? (\d+)\.mid", name)
    if parts is None:
        raise Failure("the dragged file's name %r is not \"GROL <key> <scale> <n>bars <seed>.mid\"" % name)
    bars, seed = int(parts.group(1)), int(parts.group(2))
    with open(path, "rb") as f:
        fmt, division, tracks = read_midi(f.read())
    if fmt != 1 or division != 960:
        raise Failure("the dragged file is a type-%d file at %d ticks per quarter, not type 1 at 960" % (fmt, division))
    events = [e for track in tracks for e in track]
    names = [e[2][1:].decode(errors="replace") for e in events if e[1] == 0xff and e[2][0] == 0x03]
    tempos = [int.from_bytes(e[2][1:4], "big") for e in events if e[1] == 0xff and e[2][0] == 0x51]
    ends = [e[0] for e in events if e[1] == 0xff and e[2][0] == 0x2f]
    if names != ["GROL bassline"]:
        raise Failure("the dragged file's track names are %s, not \"GROL bassline\"" % names)
    # The standalone program has no host tempo: GROL writes its own, 126 BPM.
    if len(tempos) != 1 or abs(60e6 / tempos[0] - 126.0) > 0.01:
        raise Failure("the dragged file's tempo events are %s (microseconds a quarter), not one of 126 BPM" % tempos)
    length = bars * 4 * 960
    if ends != [length]:
        raise Failure("the dragged file's track ends at %s, not at the end of %d bars (%d)" % (ends, bars, length))

    notes, sounding = [], {}
    for tick, status, data in sorted((e for e in events if e[1] & 0xe0 == 0x80), key=lambda e: e[0]):
        if status & 0x0f != 0:
            raise Failure("the dragged file has a note on channel %d, not 1" % ((status & 0x0f) + 1))
        if status & 0xf0 == 0x90 and data[1] > 0:
            sounding[data[0]] = (tick, data[1])
        elif data[0] in sounding:
            start, velocity = sounding.pop(data[0])
            notes.append((start, tick - start, data[0], velocity))
    if not notes or sounding:
        raise Failure("the dragged file holds %d whole notes and %d unfinished ones" % (len(notes), len(sounding)))

    # Where the display draws each note (the editor's PianoRoll::paint, at 100 %).
    x0, y0, w, h = PIANO_ROLL
    gx, gw, ih = 8 + min(w - 16, 42.0), (w - 16) - min(w - 16, 42.0), h - 16.0
    low, high = visible_pitch_range([n[2] for n in notes])
    rh = ih / (high - low + 1)

    def colour_at(x, pitch):
        y = (high - pitch) * rh + 8 + rh / 2
        wx, wy, _, _ = program.to_window((x0 + int(x), y0 + int(y), 1, 1))
        return shot.pixel(wx, wy)

    def extent(start, duration):
        sx = start / length * gw
        ex = min(start + duration, length) / length * gw
        return gx + sx, gx + sx + max(ex - sx - 1.0, 2.5)

    for start, duration, pitch, _ in notes:
        left, right = extent(start, duration)
        if not is_note_colour(colour_at(min(left + 3.0, (left + right) / 2), pitch)):
            raise Failure("the dragged file has a note (tick %d, pitch %d) that the pattern display does not show"
                          % (start, pitch))
    # Every sixteenth of every row away from the file's notes must be empty. A note the file
    # shortened (so that it ends before the next one of its pitch starts) may be drawn longer.
    covered = []
    for start, duration, pitch, _ in notes:
        later = [n for n in notes if n[2] == pitch and n[0] > start]
        if later and start + duration >= min(later)[0] - 1:
            duration = max(n[0] + n[1] for n in later) - start
        covered.append((pitch,) + extent(start, duration))
    for step in range(bars * 16):
        x = gx + (step + 0.5) * 240 / length * gw
        for pitch in range(low, high + 1):
            if any(p == pitch and left - 3 <= x <= right + 3 for p, left, right in covered):
                continue
            if is_note_colour(colour_at(x, pitch)):
                raise Failure("the pattern display shows a note (sixteenth %d, pitch %d) that the dragged file "
                              "does not hold" % (step, pitch))
    log("ok: the dragged file %r is the pattern on screen: type 1 at 960 ticks, \"GROL bassline\", 126 BPM, "
        "%d bars, %d notes" % (name, bars, len(notes)))
    return seed


def drop_target_beside(program, make=None):
    """A drop target of our own on the free side of GROL's window (there is no window manager),
    made by make(x, y, w, h) (an xdnd.DropTarget unless given)."""
    screen_w, screen_h = (int(v) for v in run("xdotool", "getdisplaygeometry").split())
    wx, wy, ww, wh = program.geometry()
    left, right = wx, screen_w - (wx + ww)
    room = max(left, right)
    if room < 80:
        raise Failure("no room beside GROL's window (%d x %d at %d, %d) for a drop target" % (ww, wh, wx, wy))
    size = min(200, room - 20)
    x = wx + ww + 10 if right >= left else wx - 10 - size
    return (make or xdnd.DropTarget)(x, max(0, min(wy + wh // 2 - size // 2, screen_h - size)), size, size)


def press_and_drag_into(program, target):
    """Presses on DRAG MIDI OUT and drags the pattern into the target until a release there would
    drop it; the button stays held."""
    sx, sy = program.screen_point(DRAG_OUT)
    tx, ty = target.centre()
    path = [(sx + dx, sy) for dx in (2, 5, 8, 12)] + [(sx + (tx - sx) * i // 6, sy + (ty - sy) * i // 6)
                                                     for i in range(1, 7)]
    program.press(sx, sy)
    program.drag_through(path, lambda: target.positions >= 1, "drag entering the drop target", target.pump)
    # A second position means GROL has read the answer to the first one: the release drops.
    seen = target.positions
    program.drag_through([(tx, ty)], lambda: target.positions > seen, "second position over the drop target",
                         target.pump)


def drag_out_to(program, target):
    """Drags the pattern from DRAG MIDI OUT with the pointer into the target; the received path."""
    try:
        press_and_drag_into(program, target)
    finally:
        program.release()
    try:
        target.wait_for(lambda: target.received, 10.0, "drop")
    except (xdnd.XdndError, qt_drop_target.QtDropTargetError) as error:
        raise Failure("dragging the pattern out: %s" % error)
    paths = target.received[-1]
    if len(paths) != 1 or not os.path.isfile(paths[0]):
        raise Failure("the drop target received %s, not one existing file" % paths)
    return paths[0]


# A path in a URI: RFC 3986's unreserved characters, sub-delimiters, ':' and '@' as they are, any
# other byte percent-encoded.
URI_PATH = re.compile(r"(?:/(?:[A-Za-z0-9._~!$&'()*+,;=:@-]|%[0-9A-Fa-f]{2})*)+")


def check_file_uri(uri_list, path, folder, who):
    """uri_list (a text/uri-list as received) must name one file, path, inside folder, as a
    file:// URI with its path percent-encoded."""
    uris = [line for line in uri_list.split("\r\n") if line]
    if len(uris) != 1 or not uris[0].startswith("file://") or not URI_PATH.fullmatch(uris[0][len("file://"):]):
        raise Failure("%s received the text/uri-list %r, not one file URI with a percent-encoded path" % (who, uri_list))
    if urllib.parse.unquote(uris[0][len("file://"):]) != path or os.path.dirname(path) != folder:
        raise Failure("%s received the URI %r for the file %r, expected a file in %r" % (who, uris[0], path, folder))
    log("ok: %s received the file as %s" % (who, uris[0]))


def drag_out_cancelled_by_escape(program, target, steps, before):
    """Drags the pattern from DRAG MIDI OUT into the target until a release would drop it there,
    presses Escape with the button still held, then releases over the target: the target must be
    told that the drag left and receive nothing, and the window must look as before."""
    drops, leaves = len(target.received), target.leaves
    try:
        press_and_drag_into(program, target)
        run("xdotool", "key", "Escape")
        program.nudge()
        try:
            target.wait_for(lambda: target.leaves > leaves, 5.0, "leave after Escape")
        except xdnd.XdndError as error:
            raise Failure("Escape while dragging the pattern out: %s" % error)
    finally:
        program.release()
    # Time for a drop that should not come.
    deadline = time.monotonic() + 1.5
    while time.monotonic() < deadline:
        target.pump(0.05)
    if len(target.received) != drops:
        raise Failure("a drag cancelled with Escape still dropped %s on the target" % target.received[drops:])
    program.park_mouse()
    after = program.settled_screenshot()
    steps.save(after, "drag-cancelled")
    steps.expect_same(program, before, after, (0, 0, EDITOR_W, EDITOR_H), "a drag out cancelled with Escape")
    log("ok: Escape ended the drag out with a leave to the target and no drop")


def check_window_title(program):
    """Taskbars and window lists read the title from _NET_WM_NAME (UTF-8); older readers take
    WM_NAME only as text (STRING), as wmctrl does. The icon names alike."""
    expected = ['WM_NAME(STRING) = "GROL"', '_NET_WM_NAME(UTF8_STRING) = "GROL"',
                'WM_ICON_NAME(STRING) = "GROL"', '_NET_WM_ICON_NAME(UTF8_STRING) = "GROL"']
    names = [e.partition("(")[0] for e in expected]
    shown = [line.strip() for line in run("xprop", "-id", program.window, *names).splitlines()]
    if shown != expected:
        raise Failure("the window's title properties are %s, expected %s" % (shown, expected))
    log("ok: the window's title reads \"GROL\" in WM_NAME, _NET_WM_NAME and the icon names")


def check_no_dconf(folder):
    """No dconf folder anywhere under folder: nothing of GROL's asks gsettings."""
    found = [os.path.join(d, name) for d, names, _ in os.walk(folder) for name in names if name == "dconf"]
    if found:
        raise Failure("a dconf folder appeared during the runs (JUCE started gsettings): %s" % found)
    log("ok: no dconf folder appeared")


def relative_home_leaves_nothing(app, env, temp, out):
    """GrolStandalone started with HOME=foo in an empty folder, shown, then ended: the folder stays
    empty (GROL keeps nothing on disk with a relative HOME, and starts no gsettings, whose dconf
    would write foo/.cache/dconf/user there)."""
    folder = os.path.join(temp, "started-here")
    os.mkdir(folder)
    env = {k: v for k, v in env.items() if k != "XDG_CACHE_HOME"}
    env["HOME"] = "foo"
    program = Standalone(app, env, os.path.join(out, "run3.log"), cwd=folder)
    try:
        program.wait_for_editor()
    finally:
        program.terminate()
    # Its log is not checked for assertions: JUCE's Debug build asserts on the relative HOME where
    # it lists the font folders (fonts.conf's "~/.fonts"), which only reads.
    left = [os.path.relpath(os.path.join(d, name), folder) for d, dirs, files in os.walk(folder)
            for name in dirs + files]
    if left:
        raise Failure("GrolStandalone with HOME=foo left %s in the folder it was started from" % sorted(left))
    log("ok: GrolStandalone with HOME=foo left the folder it was started from empty")


def drag_out_to_qt(program, env, shot, folder):
    """Drags the pattern out into a Qt 5 window, which takes drops with acceptProposedAction(): it
    must be offered a copy and receive the pattern. Returns the seed of the received file."""
    try:
        target = drop_target_beside(program, lambda *rect: qt_drop_target.QtDropTarget(*rect, env=env))
    except qt_drop_target.QtDropTargetError as error:
        raise Failure("%s (is python3-pyqt5 installed? run scripts/setup.sh)" % error)
    try:
        path = drag_out_to(program, target)
    except Failure as failure:
        raise Failure("%s; the Qt window saw %d leaves and was proposed the actions %s"
                      % (failure, target.leaves, sorted(set(target.actions))))
    finally:
        target.close()
    if set(target.actions) != {"copy"}:
        raise Failure("the Qt window was proposed the actions %s, expected a copy only" % sorted(set(target.actions)))
    check_file_uri(target.uris[-1], path, folder, "the Qt window")
    return check_dragged_pattern(path, shot, program)


def check_offered_types(program):
    """The types GROL's window offers in a drag (its XdndTypeList) must not repeat after drags."""
    types = [t.strip() for t in run("xprop", "-id", program.window, "XdndTypeList").partition("=")[2].split(",")]
    if len(types) != len(set(types)):
        raise Failure("after three drags GROL's window offers the types %s" % types)
    log("ok: after three drags GROL's window offers the types %s" % types)


def drag_out_over_itself(program, steps, before):
    """Drags the pattern from DRAG MIDI OUT across GROL's own window and releases it there: no veil
    while it is over the window, and nothing changes after the release."""
    sx, sy = program.screen_point(DRAG_OUT)
    kx, ky = program.screen_point(KNOBS_MIDDLE)
    drag_area = program.to_window(DRAG_OUT)
    program.press(sx, sy)
    try:
        pressed = program.settled_screenshot()

        def drag_started():
            # The card says so while the system's drag runs.
            return program.screenshot().crop_bytes(drag_area) != pressed.crop_bytes(drag_area)

        program.drag_through([(sx + dx, sy) for dx in (2, 5, 8, 12)], drag_started, "drag start on DRAG MIDI OUT")
        program.drag_through([(sx + (kx - sx) * i // 4, sy + (ky - sy) * i // 4) for i in range(1, 5)])
        over = program.settled_screenshot()
        steps.save(over, "own-drag-over-window")
        steps.expect_same(program, before, over, MARGIN, "GROL's own drag over its window (the drop veil)")
    finally:
        program.release()
    program.park_mouse()
    after = program.settled_screenshot()
    steps.save(after, "own-drag-released")
    steps.expect_same(program, before, after, (0, 0, EDITOR_W, EDITOR_H), "GROL's own drag released over its window")
    log("ok: the pattern dragged out and released over GROL's own window showed no veil and changed nothing")


def drop_from_another_program(program, path, rect, while_over=None, abandon=False):
    """Another program's drag of the file, straight onto the middle of rect (editor pixels)."""
    source = xdnd.DropSource()
    try:
        return source.drop(int(program.window), [program.screen_point(rect)], [path], while_over=while_over,
                           abandon=abandon)
    except xdnd.XdndError as error:
        raise Failure("dragging %s onto the window: %s" % (os.path.basename(path), error))
    finally:
        source.close()  # for an abandoned drag: its source is gone, as a program that died


def drop_after_unused_drag(program, steps, before, folder):
    """A text file dropped on the pattern display changes nothing; a MIDI file dragged straight
    onto the pattern display next shows the veil and loads (the reference card). The screenshot
    after it."""
    text = os.path.join(folder, "notes.txt")
    with open(text, "w") as f:
        f.write("not a MIDI file\n")
    drop_from_another_program(program, text, PIANO_ROLL)
    program.park_mouse()
    steps.expect_same(program, before, program.settled_screenshot(), (0, 0, EDITOR_W, EDITOR_H),
                      "a text file dropped on the pattern display")

    midi = os.path.join(folder, "first try.mid")
    write_reference_midi(midi)
    veiled = []
    drop_from_another_program(program, midi, PIANO_ROLL,
                              lambda: veiled.append(program.screenshot_when_changed(before, MARGIN)))
    steps.save(veiled[0], "drop-veil-after-text-file")
    steps.expect_change(program, before, veiled[0], "a MIDI file dragged onto the pattern display after a text "
                        "file (the drop veil)", MARGIN, [(0, 0, EDITOR_W, EDITOR_H)])
    program.park_mouse()
    dropped = program.settled_screenshot()
    steps.save(dropped, "dropped-after-text-file")
    steps.expect_change(program, before, dropped, "a MIDI file dropped on the pattern display after a text file",
                        REFERENCE_CARD, [(0, 0, EDITOR_W, EDITOR_H)])
    return dropped


def drag_dies_over_window(program, steps, before, midi):
    """Another program's drag of a MIDI file stops over the window with no leave and no drop (its
    source died): the veil goes once the pointer moves over the window."""
    veiled = []
    drop_from_another_program(program, midi, PIANO_ROLL,
                              lambda: veiled.append(program.screenshot_when_changed(before, MARGIN)), abandon=True)
    steps.save(veiled[0], "dead-drag-veil")
    steps.expect_change(program, before, veiled[0], "a drag whose source then dies (the drop veil)", MARGIN,
                        [(0, 0, EDITOR_W, EDITOR_H)])
    x, y = program.screen_point(PIANO_ROLL)
    run("xdotool", "mousemove", str(x), str(y))
    program.nudge()
    program.park_mouse()
    after = program.settled_screenshot()
    steps.save(after, "dead-drag-pointer-moved")
    steps.expect_same(program, before, after, (0, 0, EDITOR_W, EDITOR_H),
                      "the pointer moving over the window after a drag's source died (the drop veil)")
    log("ok: the drop veil of a drag whose source died went when the pointer moved over the window")


# --- the test ---------------------------------------------------------------------------------

class Steps:
    def __init__(self, out):
        self.out = out
        self.count = 0

    def save(self, shot, name):
        self.count += 1
        path = os.path.join(self.out, "%02d-%s.png" % (self.count, name))
        shot.save_png(path)
        return path

    def expect_change(self, program, before, after, step, required, allowed):
        """required: a rect that must change; allowed: rects where change may happen (editor pixels)."""
        editor = program.to_window((0, 0, EDITOR_W, EDITOR_H))
        whole = (0, 0, after.width, after.height)
        changed = changed_pixels(before, after, whole)
        allowed_window = [program.to_window(r) for r in allowed]
        stray = [p for p in changed if not any(inside(p, r) for r in allowed_window)]
        if stray:
            box = bounds(stray)
            where = "outside the editor" if not all(inside(p, editor) for p in stray) else "in the editor"
            raise Failure("%s changed the window %s where it should not: %d pixels in (x %d, y %d, "
                          "%d x %d) of the window, editor origin %s" % (step, where, len(stray), *box,
                                                                       program.origin))
        needed = program.to_window(required)
        if sum(1 for p in changed if inside(p, needed)) < MIN_CHANGED:
            raise Failure("%s did not change the window at %s (editor pixels)" % (step, required))
        log("ok: %s changed %d pixels, all where it should" % (step, len(changed)))

    def expect_same(self, program, before, after, rect, step):
        changed = changed_pixels(before, after, program.to_window(rect))
        if changed:
            raise Failure("%s changed %d pixels in %s (editor pixels), which should have stayed"
                          % (step, len(changed), rect))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True, help="the GrolStandalone program")
    parser.add_argument("--out", required=True, help="folder for the screenshots")
    args = parser.parse_args()

    for tool in ("xdotool", "xprop", "import"):
        if shutil.which(tool) is None:
            print("FAIL: %s is not installed (run scripts/setup.sh)" % tool)
            return 1
    if xdnd is None:
        print("FAIL: %s cannot import python3-xlib (run scripts/setup.sh)" % sys.executable)
        return 1
    if not os.environ.get("DISPLAY"):
        print("FAIL: no X display; run this under xvfb-run")
        return 1
    if not os.access(args.app, os.X_OK):
        print("FAIL: %s is not a program" % args.app)
        return 1
    os.makedirs(args.out, exist_ok=True)
    for name in os.listdir(args.out):
        if name.endswith((".png", ".log")):
            os.remove(os.path.join(args.out, name))

    temp = tempfile.mkdtemp(prefix="grol-e2e-")
    home = os.path.join(temp, "home")
    os.makedirs(home)
    env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
    # The dragged files land in the cache folder: a name that a URI must percent-encode.
    drag_folder = os.path.join(temp, "cache #1 ü%", "GROL", "drag")
    env.update(HOME=home, TMPDIR=temp, XDG_CACHE_HOME=os.path.dirname(os.path.dirname(drag_folder)))
    # The preview's transport is advanced by the audio callback: with no sound card there is none,
    # and the space bar would change nothing on screen. ALSA's null device gives the program one
    # (it takes samples as fast as they come, so the audio thread keeps one core busy meanwhile).
    with open(os.path.join(home, ".asoundrc"), "w") as f:
        f.write("pcm.!default { type null }\n")

    reference = os.path.join(temp, REFERENCE_NAME + ".mid")
    write_reference_midi(reference)

    steps = Steps(args.out)
    program = None
    target = None
    try:
        # Run 1: open, drag the pattern out twice, close. The state saved on exit is where run 2
        # starts.
        program = Standalone(args.app, env, os.path.join(args.out, "run1.log"))
        first, theme0 = program.wait_for_editor()
        steps.save(first, "first-start")
        check_window_title(program)
        program.focus_click()
        program.park_mouse()
        parked = program.settled_screenshot()

        # A target that takes the file as a move, as Qt programs may answer.
        target = drop_target_beside(program, lambda *rect: xdnd.DropTarget(*rect, action="XdndActionMove"))
        drag_out_cancelled_by_escape(program, target, steps, parked)
        dragged = drag_out_to(program, target)
        program.park_mouse()
        steps.save(program.settled_screenshot(), "dragged-out")
        dragged_seed = check_dragged_pattern(dragged, parked, program)
        check_file_uri(target.uris[-1], dragged, drag_folder, "the drop target")
        target.close()
        target = None
        qt_runtime = os.path.join(temp, "qt-runtime")
        os.mkdir(qt_runtime, 0o700)
        if drag_out_to_qt(program, dict(env, XDG_RUNTIME_DIR=qt_runtime), parked, drag_folder) != dragged_seed:
            raise Failure("the Qt window received a pattern of another seed than the first drag")

        drag_out_over_itself(program, steps, parked)
        check_offered_types(program)
        program.close_through_title_bar()
        check_log(program)
        state0 = read_saved_state(home)
        log("ok: run 1 saved seed %s, grolDark %s (%s frame)" % (state0.get("grolSeed"),
                                                                  state0.get("grolDark"), theme0))
        if str(dragged_seed) != state0.get("grolSeed"):
            raise Failure("the dragged file is of seed %d, the program's seed was %s" % (dragged_seed, state0.get("grolSeed")))
        if "grolSource" in state0 or "grolSourceName" in state0:
            raise Failure("GROL's own drag released over its window left a reference file in the state: %s"
                          % state0.get("grolSourceName"))
        log("ok: the dragged file is of the saved seed, and the state holds no reference file")

        # Run 2: the actions.
        program = Standalone(args.app, env, os.path.join(args.out, "run2.log"))
        program.park_mouse()
        start, _ = program.wait_for_editor()
        steps.save(start, "restored")
        program.focus_click()
        program.park_mouse()
        steps.expect_same(program, start, program.settled_screenshot(), (0, 0, EDITOR_W, EDITOR_H),
                          "a click on the window's margin")
        for rect in (SEED_TEXT, PIANO_ROLL):
            steps.expect_same(program, first, start, rect, "restarting with the saved state")
        log("ok: the restarted program shows the saved seed and pattern")

        program.click(NEW_ROLL)
        program.park_mouse()
        rolled = program.settled_screenshot()
        steps.save(rolled, "after-grol")
        steps.expect_change(program, start, rolled, "GROL", SEED_NUMBER, [SEED_CARD, PIANO_ROLL])

        program.hover_editor()
        program.key("space")
        program.park_mouse()
        playing = program.screenshot_when_changed(rolled, PREVIEW)
        steps.save(playing, "preview-on")
        steps.expect_change(program, rolled, playing, "space (preview on)", PREVIEW, [PREVIEW, PIANO_ROLL])

        program.hover_editor()
        program.key("space")
        program.park_mouse()
        stopped = program.settled_screenshot()
        steps.save(stopped, "preview-off")
        steps.expect_same(program, rolled, stopped, PREVIEW, "space again (preview off)")
        steps.expect_same(program, rolled, stopped, PIANO_ROLL, "space again (preview off)")
        log("ok: space again stopped the preview and the window is as before")

        program.click(GEAR)
        program.park_mouse()
        settings = program.settled_screenshot()
        steps.save(settings, "settings-open")
        steps.expect_change(program, stopped, settings, "the gear", SETTINGS_CARD, [(0, 0, EDITOR_W, EDITOR_H)])

        dark = state0.get("grolDark") not in ("1", "true")
        program.click(DARK_BUTTON if dark else LIGHT_BUTTON)
        program.park_mouse()
        themed = program.settled_screenshot()
        steps.save(themed, "theme-" + ("dark" if dark else "light"))
        card_x, card_y, card_w, card_h = SETTINGS_CARD
        veil = [(0, 0, card_x, EDITOR_H), (card_x + card_w, 0, EDITOR_W - card_x - card_w, EDITOR_H),
                (card_x, 0, card_w, card_y), (card_x, card_y + card_h, card_w, EDITOR_H - card_y - card_h)]
        buttons = (LIGHT_BUTTON[0], LIGHT_BUTTON[1], DARK_BUTTON[0] + DARK_BUTTON[2] - LIGHT_BUTTON[0],
                   LIGHT_BUTTON[3])
        steps.expect_change(program, settings, themed, "the theme button (the buttons)", buttons, veil + [buttons])
        steps.expect_change(program, settings, themed, "the theme button (behind the veil)", MARGIN,
                            veil + [buttons])

        program.click(SETTINGS_CLOSE)
        program.park_mouse()
        closed = program.settled_screenshot()
        steps.save(closed, "settings-closed")
        steps.expect_change(program, stopped, closed, "the theme (settings closed)", MARGIN,
                            [(0, 0, EDITOR_W, EDITOR_H)])
        for rect in (SEED_LABEL, (NEW_ROLL[0] + 6, NEW_ROLL[1] + 6, NEW_ROLL[2] - 12, NEW_ROLL[3] - 12)):
            steps.expect_same(program, stopped, closed, rect, "the theme (fixed colours)")
        before_level = sum(stopped.mean(program.to_window(MARGIN)))
        after_level = sum(closed.mean(program.to_window(MARGIN)))
        if (after_level < before_level) != dark:
            raise Failure("the background did not turn %s (mean level %.0f -> %.0f)"
                          % ("dark" if dark else "light", before_level, after_level))
        log("ok: the background turned %s, the cards kept their colours" % ("dark" if dark else "light"))

        program.click(STAR)
        program.park_mouse()
        starred = program.settled_screenshot()
        steps.save(starred, "starred")
        steps.expect_change(program, closed, starred, "the star", STAR, [STAR])

        program.click(DRUMS)
        program.park_mouse()
        drums = program.settled_screenshot()
        steps.save(drums, "drums-on")
        steps.expect_change(program, starred, drums, "DRUMS", DRUMS, [DRUMS])

        # A MIDI file loads where an unused drag was released, and a dead drag's veil goes; the
        # drop below then loads another file over that one.
        drums = drop_after_unused_drag(program, steps, drums, temp)
        drag_dies_over_window(program, steps, drums, reference)

        # Another program's drag of a MIDI file: the veil while it is over the window, then the
        # reference card.
        source = xdnd.DropSource()
        try:
            veiled = []

            def over_window():
                veiled.append(program.screenshot_when_changed(drums, MARGIN))

            points = [program.screen_point(KNOBS_MIDDLE), program.screen_point(MARGIN)]
            accepted = source.drop(int(program.window), points, [reference], while_over=over_window)
        except xdnd.XdndError as error:
            raise Failure("dropping a MIDI file onto the window: %s" % error)
        finally:
            source.close()
        steps.save(veiled[0], "drop-veil")
        steps.expect_change(program, drums, veiled[0], "a MIDI file dragged over the window (the drop veil)", MARGIN,
                            [(0, 0, EDITOR_W, EDITOR_H)])
        if not accepted:
            raise Failure("the window did not accept the dropped MIDI file")
        program.park_mouse()
        dropped = program.settled_screenshot()
        steps.save(dropped, "reference-dropped")
        steps.expect_change(program, drums, dropped, "dropping a MIDI file", REFERENCE_CARD,
                            [(0, 0, EDITOR_W, EDITOR_H)])

        program.close_through_title_bar()
        check_log(program)
        program = None

        state1 = read_saved_state(home)
        seed0, seed1 = state0.get("grolSeed"), state1.get("grolSeed")
        if not seed1 or seed1 == seed0:
            raise Failure("the saved seed did not change after GROL (%s -> %s)" % (seed0, seed1))
        saved_dark = state1.get("grolDark") in ("1", "true")
        if saved_dark != dark:
            raise Failure("the saved theme flag grolDark is %s, expected %s" % (state1.get("grolDark"), dark))
        if state1.get("grolDrums") not in ("1", "true"):
            raise Failure("the saved drums flag grolDrums is %s after clicking DRUMS" % state1.get("grolDrums"))
        if not state1.get("grolSource") or state1.get("grolSourceName") != REFERENCE_NAME:
            raise Failure("the state holds reference %r named %r, expected the dropped %r"
                          % (state1.get("grolSource"), state1.get("grolSourceName"), REFERENCE_NAME))
        rolls = read_saved_rolls(home)
        if [r.get("seed") for r in rolls] != [seed1]:
            raise Failure("the rolls file holds seeds %s, expected only the starred %s"
                          % ([r.get("seed") for r in rolls], seed1))
        log("ok: saved on exit: seed %s -> %s, grolDark %s, grolDrums %s, reference %r, one starred roll of seed %s"
            % (seed0, seed1, state1.get("grolDark"), state1.get("grolDrums"), state1.get("grolSourceName"), seed1))
        check_no_dconf(temp)

        relative_home_leaves_nothing(args.app, env, temp, args.out)
        log("PASS (screenshots in %s)" % args.out)
        return 0
    except Failure as failure:
        print("FAIL: %s" % failure)
        if program is not None:
            try:
                steps.save(program.screenshot(), "at-failure")
            except Exception:  # the window may be gone
                pass
            program.kill()
            print("--- program output ---\n" + program.log_text())
        print("(screenshots in %s)" % args.out)
        return 1
    finally:
        if target is not None:
            target.close()
        if program is not None:
            program.kill()
        shutil.rmtree(temp, ignore_errors=True)


def check_log(program):
    text = program.log_text()
    if "JUCE Assertion failure" in text:
        raise Failure("the program logged a JUCE assertion:\n" + text)


if __name__ == "__main__":
    sys.exit(main())
